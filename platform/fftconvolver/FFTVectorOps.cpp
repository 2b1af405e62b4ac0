#include "FFTVectorOps.hpp"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define TESSARO_HAVE_SSE 1
#endif
#include "AvxPaths.hpp"

namespace fftconvolver
{

void Sum(float* out, const float* a, const float* b, size_t n)
{
    size_t i = 0;
#ifdef TESSARO_HAVE_SSE
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
#endif
    for (; i < n; ++i)
        out[i] = a[i] + b[i];
}

namespace
{

// acc +/- a*b; Sign is +1 or -1.
template <int Sign>
void complexMultiply(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                     const float* bIm, size_t m)
{
    size_t k = 0;
#ifdef TESSARO_HAVE_SSE
    for (; k + 4 <= m; k += 4)
    {
        const __m128 ar = _mm_loadu_ps(aRe + k);
        const __m128 ai = _mm_loadu_ps(aIm + k);
        const __m128 br = _mm_loadu_ps(bRe + k);
        const __m128 bi = _mm_loadu_ps(bIm + k);
        const __m128 re = _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
        const __m128 im = _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br));
        if (Sign > 0)
        {
            _mm_storeu_ps(accRe + k, _mm_add_ps(_mm_loadu_ps(accRe + k), re));
            _mm_storeu_ps(accIm + k, _mm_add_ps(_mm_loadu_ps(accIm + k), im));
        }
        else
        {
            _mm_storeu_ps(accRe + k, _mm_sub_ps(_mm_loadu_ps(accRe + k), re));
            _mm_storeu_ps(accIm + k, _mm_sub_ps(_mm_loadu_ps(accIm + k), im));
        }
    }
#endif
    for (; k < m; ++k)
    {
        const float re = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        const float im = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        if (Sign > 0)
        {
            accRe[k] += re;
            accIm[k] += im;
        }
        else
        {
            accRe[k] -= re;
            accIm[k] -= im;
        }
    }
}

#ifdef TESSARO_HAVE_AVX_PATH
// Eight bins per step where the processor has AVX; the same operations in the
// same order as the four-wide path (no fused multiply-add), so the same results.
template <int Sign>
__attribute__((target("avx"))) void complexMultiplyAvx(float* accRe, float* accIm, const float* aRe,
                                                       const float* aIm, const float* bRe, const float* bIm, size_t m)
{
    size_t k = 0;
    for (; k + 8 <= m; k += 8)
    {
        const __m256 ar = _mm256_loadu_ps(aRe + k);
        const __m256 ai = _mm256_loadu_ps(aIm + k);
        const __m256 br = _mm256_loadu_ps(bRe + k);
        const __m256 bi = _mm256_loadu_ps(bIm + k);
        const __m256 re = _mm256_sub_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi));
        const __m256 im = _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br));
        if (Sign > 0)
        {
            _mm256_storeu_ps(accRe + k, _mm256_add_ps(_mm256_loadu_ps(accRe + k), re));
            _mm256_storeu_ps(accIm + k, _mm256_add_ps(_mm256_loadu_ps(accIm + k), im));
        }
        else
        {
            _mm256_storeu_ps(accRe + k, _mm256_sub_ps(_mm256_loadu_ps(accRe + k), re));
            _mm256_storeu_ps(accIm + k, _mm256_sub_ps(_mm256_loadu_ps(accIm + k), im));
        }
    }
    _mm256_zeroupper();
    complexMultiply<Sign>(accRe + k, accIm + k, aRe + k, aIm + k, bRe + k, bIm + k, m - k);
}

using audiofft::haveAvx;
#endif

template <int Sign>
void complexMultiplyBest(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                         const float* bIm, size_t m)
{
#ifdef TESSARO_HAVE_AVX_PATH
    if (haveAvx())
    {
        complexMultiplyAvx<Sign>(accRe, accIm, aRe, aIm, bRe, bIm, m);
        return;
    }
#endif
    complexMultiply<Sign>(accRe, accIm, aRe, aIm, bRe, bIm, m);
}

// acc += a_j * b_j for j < count (at most maxFused), the products added in
// order j = 0, 1, ... bin by bin: the same operations, in the same order, as
// count calls of complexMultiply<1>, with the running sum kept in registers.
void complexMultiplyMany(float* accRe, float* accIm, const SpectrumPair* pairs, size_t count, size_t m)
{
    size_t k = 0;
#ifdef TESSARO_HAVE_SSE
    for (; k + 4 <= m; k += 4)
    {
        __m128 sumRe = _mm_loadu_ps(accRe + k);
        __m128 sumIm = _mm_loadu_ps(accIm + k);
        for (size_t j = 0; j < count; ++j)
        {
            const SpectrumPair& p = pairs[j];
            const __m128 ar = _mm_loadu_ps(p.aRe + k);
            const __m128 ai = _mm_loadu_ps(p.aIm + k);
            const __m128 br = _mm_loadu_ps(p.bRe + k);
            const __m128 bi = _mm_loadu_ps(p.bIm + k);
            sumRe = _mm_add_ps(sumRe, _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi)));
            sumIm = _mm_add_ps(sumIm, _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br)));
        }
        _mm_storeu_ps(accRe + k, sumRe);
        _mm_storeu_ps(accIm + k, sumIm);
    }
#endif
    for (size_t j = 0; j < count; ++j)
    {
        const SpectrumPair& p = pairs[j];
        complexMultiply<1>(accRe + k, accIm + k, p.aRe + k, p.aIm + k, p.bRe + k, p.bIm + k, m - k);
    }
}

#ifdef TESSARO_HAVE_AVX_PATH
// Count known at compile time: the spectra's pointers stay in registers, and
// each of them is fetched ahead (spectra come from memory, not the cache, and
// more streams run at once than the processor follows on its own).
template <size_t Count>
__attribute__((target("avx"))) size_t complexMultiplyFixedAvx(float* accRe, float* accIm, const SpectrumPair* pairs,
                                                              size_t m)
{
    constexpr size_t ahead = 64;  // floats: four cache lines
    const float* aRe[Count];
    const float* aIm[Count];
    const float* bRe[Count];
    const float* bIm[Count];
    for (size_t j = 0; j < Count; ++j)
    {
        aRe[j] = pairs[j].aRe;
        aIm[j] = pairs[j].aIm;
        bRe[j] = pairs[j].bRe;
        bIm[j] = pairs[j].bIm;
    }
    size_t k = 0;
    for (; k + 8 <= m; k += 8)
    {
        if (k % 16 == 0 && k + ahead < m)
        {
            for (size_t j = 0; j < Count; ++j)
            {
                _mm_prefetch(reinterpret_cast<const char*>(aRe[j] + k + ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(aIm[j] + k + ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(bRe[j] + k + ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(bIm[j] + k + ahead), _MM_HINT_T0);
            }
        }
        __m256 sumRe = _mm256_loadu_ps(accRe + k);
        __m256 sumIm = _mm256_loadu_ps(accIm + k);
        for (size_t j = 0; j < Count; ++j)
        {
            const __m256 ar = _mm256_loadu_ps(aRe[j] + k);
            const __m256 ai = _mm256_loadu_ps(aIm[j] + k);
            const __m256 br = _mm256_loadu_ps(bRe[j] + k);
            const __m256 bi = _mm256_loadu_ps(bIm[j] + k);
            sumRe = _mm256_add_ps(sumRe, _mm256_sub_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi)));
            sumIm = _mm256_add_ps(sumIm, _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br)));
        }
        _mm256_storeu_ps(accRe + k, sumRe);
        _mm256_storeu_ps(accIm + k, sumIm);
    }
    return k;
}

static_assert(maxFused == 4, "complexMultiplyManyAvx has a case per count");

__attribute__((target("avx"))) void complexMultiplyManyAvx(float* accRe, float* accIm, const SpectrumPair* pairs,
                                                          size_t count, size_t m)
{
    size_t k = 0;
    switch (count)
    {
    case 1: k = complexMultiplyFixedAvx<1>(accRe, accIm, pairs, m); break;
    case 2: k = complexMultiplyFixedAvx<2>(accRe, accIm, pairs, m); break;
    case 3: k = complexMultiplyFixedAvx<3>(accRe, accIm, pairs, m); break;
    case 4: k = complexMultiplyFixedAvx<4>(accRe, accIm, pairs, m); break;
    default: break;
    }
    _mm256_zeroupper();
    SpectrumPair rest[maxFused];
    for (size_t j = 0; j < count; ++j)
        rest[j] = {pairs[j].aRe + k, pairs[j].aIm + k, pairs[j].bRe + k, pairs[j].bIm + k};
    complexMultiplyMany(accRe + k, accIm + k, rest, count, m - k);
}
#endif

} // namespace

void ComplexMultiplyAccumulateMany(float* accRe, float* accIm, const SpectrumPair* pairs, size_t count, size_t m)
{
    while (count > 0)
    {
        const size_t n = count < maxFused ? count : maxFused;
#ifdef TESSARO_HAVE_AVX_PATH
        if (haveAvx())
            complexMultiplyManyAvx(accRe, accIm, pairs, n, m);
        else
#endif
            complexMultiplyMany(accRe, accIm, pairs, n, m);
        pairs += n;
        count -= n;
    }
}

void ComplexMultiplyAccumulate(float* accRe, float* accIm, const float* aRe, const float* aIm,
                               const float* bRe, const float* bIm, size_t m)
{
    complexMultiplyBest<1>(accRe, accIm, aRe, aIm, bRe, bIm, m);
}

void ComplexMultiplyAccumulate(SplitSpectrum& acc, const SplitSpectrum& a, const SplitSpectrum& b)
{
    complexMultiplyBest<1>(acc.re.data(), acc.im.data(), a.re.data(), a.im.data(), b.re.data(), b.im.data(),
                           acc.size);
}

void ComplexMultiplySubtract(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                             const float* bIm, size_t m)
{
    complexMultiplyBest<-1>(accRe, accIm, aRe, aIm, bRe, bIm, m);
}

void ComplexMultiplySubtract(SplitSpectrum& acc, const SplitSpectrum& a, const SplitSpectrum& b)
{
    complexMultiplyBest<-1>(acc.re.data(), acc.im.data(), a.re.data(), a.im.data(), b.re.data(), b.im.data(),
                            acc.size);
}

} // namespace fftconvolver
