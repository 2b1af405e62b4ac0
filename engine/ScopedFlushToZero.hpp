#pragma once

// Flushes denormal floats to zero on the calling thread for the lifetime of the
// object, and restores the caller's floating-point mode on destruction. The
// audio path holds one for every block so that decaying tails never slow it.

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>

class ScopedFlushToZero
{
public:
    ScopedFlushToZero() noexcept : saved(_mm_getcsr())
    {
        // FTZ (bit 15) flushes results, DAZ (bit 6) treats denormal inputs as zero.
        _mm_setcsr(saved | 0x8040u);
    }
    ~ScopedFlushToZero() { _mm_setcsr(saved); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    unsigned int saved; // the caller's MXCSR
};
#else
class ScopedFlushToZero
{
public:
    ScopedFlushToZero() noexcept = default;
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;
};
#endif
