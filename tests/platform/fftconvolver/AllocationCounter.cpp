/*
 * Replaces the global operator new and delete to count allocations per thread and, when
 * failAllocations(true) is set, to make them throw std::bad_alloc. Under address, thread or memory
 * sanitizers the replacements are left out and allocationCountAvailable returns false, so tests
 * can skip count checks.
 */
#include "AllocationCounter.hpp"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TESSARO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARO_SANITIZED 1
#endif

namespace
{
// Per thread, so allocations on other threads never change a test's count.
thread_local size_t allocations = 0;
thread_local bool failing = false;
}

namespace testsupport
{

size_t allocationCount()
{
    return allocations;
}

void failAllocations(bool fail)
{
    failing = fail;
}

bool allocationCountAvailable()
{
#ifdef TESSARO_SANITIZED
    return false;
#else
    return true;
#endif
}

} // namespace testsupport

#ifndef TESSARO_SANITIZED

namespace
{

void* allocate(std::size_t size)
{
    ++allocations;
    // The count rises even for an allocation made to fail.
    if (failing)
        throw std::bad_alloc();
    // malloc(0) may return null, so at least one byte is asked for and null means failure.
    if (void* p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    ++allocations;
    if (failing)
        throw std::bad_alloc();
    const std::size_t a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 becomes 128, and 0 becomes
    // 64.
    const std::size_t rounded = size > 0 ? (size + a - 1) / a * a : a;
    if (void* p = std::aligned_alloc(a, rounded))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#endif
