#pragma once

// Memory that runs out on demand, for tests of what a plug-in module does when
// an allocation fails. The test binary replaces malloc and its kin (calloc,
// realloc, the aligned forms; free goes on as before) for the whole process,
// the modules it loads included; C++'s operator new asks malloc, so it throws
// std::bad_alloc. The replacements pass every request on to the C library
// until a FailingMemory is armed.
//
//   {
//       FailingMemory failing(64 * 1024);   // from here on this thread's
//       answer = plugin->call(...);         // allocations of 64 KB and more fail
//   }                                       // and from here they succeed again
//
// Only allocations made on the arming thread fail. Between arming and
// disarming the test itself must allocate nothing it needs (no assertion
// messages, no strings): arm around exactly one call into the module.
//
// Sanitizer builds keep their own allocator, which cannot be replaced:
// failingMemoryAvailable() is false there, and the tests skip.

#include <cstddef>

namespace TestHost
{

// False in sanitizer builds, where FailingMemory fails nothing.
bool failingMemoryAvailable();

class FailingMemory
{
public:
    // Every allocation of at least minimumBytes on this thread fails from now
    // on (1: every allocation).
    explicit FailingMemory(size_t minimumBytes);
    // Allocations succeed again.
    ~FailingMemory();
    FailingMemory(const FailingMemory&) = delete;
    FailingMemory& operator=(const FailingMemory&) = delete;

    // Allocations that failed since arming.
    size_t failures() const;
};

} // namespace TestHost
