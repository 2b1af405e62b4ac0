/*
 * Replaces the process's malloc family with wrappers that pass each request to glibc's __libc_
 * functions, but fail any request of failFrom bytes or more on the thread that armed a
 * FailingMemory. The constructor resets the failure count and sets the threshold, and the
 * destructor puts it back to SIZE_MAX. free always forwards unchanged. In TESSARO_SANITIZED builds
 * the wrappers are not compiled and failingMemoryAvailable reports false.
 */
#include "FailingMemory.hpp"

#include <cerrno>
#include <cstdint>

#include <unistd.h>

namespace
{
// thread_local, so arming on one thread leaves every other thread's allocations alone.
thread_local size_t failFrom = SIZE_MAX;  // bytes from which this thread's allocations fail
thread_local size_t failed = 0;           // allocations failed since arming
} // namespace

namespace TestHost
{

bool failingMemoryAvailable()
{
#ifdef TESSARO_SANITIZED
    return false;
#else
    return true;
#endif
}

FailingMemory::FailingMemory(size_t minimumBytes)
{
    failed = 0;
    failFrom = minimumBytes;
}

FailingMemory::~FailingMemory()
{
    failFrom = SIZE_MAX;
}

size_t FailingMemory::failures() const
{
    return failed;
}

} // namespace TestHost

#ifndef TESSARO_SANITIZED

namespace
{
// True when an allocation of size bytes is to fail (errno says why).
bool fails(size_t size)
{
    // The threshold is inclusive: with failFrom 4096, a 4095-byte request passes and a 4096-byte
    // one fails and is counted.
    if (size < failFrom)
        return false;
    ++failed;
    errno = ENOMEM;
    return true;
}
} // namespace

// The C library's own allocator, under the names glibc exports for allocators
// that wrap it.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    return fails(size) ? nullptr : __libc_malloc(size);
}

void free(void* pointer)
{
    __libc_free(pointer);
}

void* calloc(size_t count, size_t size)
{
    // Checked before multiplying, because count * size could wrap to a small size that passes the
    // threshold. With size 16, any count above SIZE_MAX / 16 gets ENOMEM here and is not counted
    // in failures().
    if (size != 0 && count > SIZE_MAX / size)
    {
        errno = ENOMEM;
        return nullptr;
    }
    return fails(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    // A failed realloc never reaches __libc_realloc, so the caller's old block stays valid.
    return fails(size) ? nullptr : __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size)
{
    return fails(size) ? nullptr : __libc_memalign(alignment, size);
}

// Goes through memalign so the same threshold and counting apply.
void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    // Rejects an alignment that is not a power of two or is smaller than a pointer, as
    // posix_memalign requires. *result is left untouched on any failure.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* pointer = memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

void* valloc(size_t size)
{
    return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

void* pvalloc(size_t size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the size up to whole pages before the threshold check: with 4096-byte pages, 5000
    // becomes 8192.
    return memalign(page, (size + page - 1) / page * page);
}
}

#endif
