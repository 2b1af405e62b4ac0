#pragma once

// Counts the C++ heap allocations made on the calling thread, so that a test can
// check that a real-time path allocates nothing, and makes them fail on demand. The count comes from replacing
// the global operator new in this test binary; sanitizer builds keep their own
// operator new (and its checks), and there counting is not available.

#include <cstddef>

namespace testsupport
{

// False in sanitizer builds: allocationCount() then stays 0.
bool allocationCountAvailable();

// Allocations made on this thread so far.
size_t allocationCount();

// While set, every allocation on this thread throws std::bad_alloc, as when
// memory runs out (not in sanitizer builds: allocationCountAvailable()).
void failAllocations(bool fail);

} // namespace testsupport
