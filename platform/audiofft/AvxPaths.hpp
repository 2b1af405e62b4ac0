#pragma once

// Loops written twice, for SSE2 (every x86-64 processor) and for AVX: the AVX
// ones are compiled with the target("avx") attribute and chosen at run time by
// haveAvx(), or by TESSARO_FASTEST(sse, avx), which names the function to call.
// Each AVX loop ends with _mm256_zeroupper() before it returns or hands on to
// SSE code: GCC adds none to such functions, and SSE code after 256-bit work,
// ours and the libraries', runs far slower while the upper halves of the
// registers are left dirty.

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define TESSARO_HAVE_AVX_PATH 1

namespace audiofft
{

inline bool haveAvx()
{
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx") != 0);
    return have;
}

} // namespace audiofft

#define TESSARO_FASTEST(sse, avx) (::audiofft::haveAvx() ? (avx) : (sse))
#else
#define TESSARO_FASTEST(sse, avx) (sse)
#endif
