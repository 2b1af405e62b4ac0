#pragma once

// The complex product a * b of four (SSE) or eight (AVX) bins held as split
// real and imaginary parts, for the kernels' own files: every kernel forms it
// with these operations in this order (no fused multiply-add), so the levels
// agree bit for bit with the scalar loops' (ar br - ai bi, ar bi + ai br).

#include "SimdLevel.hpp"

#ifdef TESSARO_SIMD_X86
#include <immintrin.h>

// Functions compiled for AVX alone, in a build for every x86-64 processor.
#define TESSARO_AVX __attribute__((target("avx")))

namespace simd::product
{

inline __m128 real(__m128 ar, __m128 ai, __m128 br, __m128 bi)
{
    return _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
}

inline __m128 imaginary(__m128 ar, __m128 ai, __m128 br, __m128 bi)
{
    return _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br));
}

TESSARO_AVX inline __m256 real(__m256 ar, __m256 ai, __m256 br, __m256 bi)
{
    return _mm256_sub_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi));
}

TESSARO_AVX inline __m256 imaginary(__m256 ar, __m256 ai, __m256 br, __m256 bi)
{
    return _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br));
}

} // namespace simd::product

#endif
