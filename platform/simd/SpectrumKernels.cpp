/*
 * Implements the convolvers' array sums and split-complex products at three levels, and packs each
 * level's functions into a constexpr SpectrumKernels table that spectrumKernels(level) picks. Each
 * vector loop handles whole groups of four (SSE) or eight (AVX) bins and hands what is left to the
 * next lower level, AVX to SSE to scalar. The bins a group does not cover still get the same
 * arithmetic. The many-product kernels keep each group's running sum in registers and add the
 * pairs in order j = 0, 1, ..., the same order the scalar code gives each bin.
 */
#include "SpectrumKernels.hpp"

#include "ComplexProduct.hpp"

namespace simd
{

namespace
{

// Plain loops: the scalar level, and the other levels' remainders.

void sumScalar(float* out, const float* a, const float* b, size_t n)
{
    // Also serves as the tail of sumSse with 0 to 3 elements; n = 0 writes nothing.
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

void sumThreeScalar(float* out, const float* a, const float* b, const float* c, size_t n)
{
    // The parentheses fix the order: a + b is rounded first and then c is added, as the SSE path
    // does in each lane.
    for (size_t i = 0; i < n; ++i)
        out[i] = (a[i] + b[i]) + c[i];
}

// acc +/- a*b; Sign is +1 or -1.
template <int Sign>
void multiplyScalar(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                    const float* bIm, size_t m)
{
    for (size_t k = 0; k < m; ++k)
    {
        // Both parts are formed and rounded before they touch the accumulator, so acc receives
        // each product as one addend.
        const float re = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        const float im = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        // Sign is a template constant, so this branch is settled at compile time and the loop
        // carries no test.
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

void multiplyAddManyScalar(float* accRe, float* accIm, const SpectrumPair* pairs, size_t count, size_t m)
{
    // Each pair runs over all m bins before the next one, so every bin still receives its products
    // in order j = 0 to count - 1.
    for (size_t j = 0; j < count; ++j)
    {
        const SpectrumPair& p = pairs[j];
        multiplyScalar<1>(accRe, accIm, p.aRe, p.aIm, p.bRe, p.bIm, m);
    }
}

#ifdef TESSARO_SIMD_X86

// SSE: four bins per step.

void sumSse(float* out, const float* a, const float* b, size_t n)
{
    size_t i = 0;
    // Written as i + 4 <= n so that an n below 4 skips the loop without n - 4 wrapping. For n = 10
    // the loop covers elements 0 to 7 and i ends at 8.
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    // The tail of n - i elements, 0 to 3 (2 for n = 10), goes through the plain loop.
    sumScalar(out + i, a + i, b + i, n - i);
}

void sumThreeSse(float* out, const float* a, const float* b, const float* c, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i,
                      _mm_add_ps(_mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)), _mm_loadu_ps(c + i)));
    sumThreeScalar(out + i, a + i, b + i, c + i, n - i);
}

template <int Sign>
void multiplySse(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                 size_t m)
{
    size_t k = 0;
    for (; k + 4 <= m; k += 4)
    {
        const __m128 ar = _mm_loadu_ps(aRe + k);
        const __m128 ai = _mm_loadu_ps(aIm + k);
        const __m128 br = _mm_loadu_ps(bRe + k);
        const __m128 bi = _mm_loadu_ps(bIm + k);
        const __m128 re = product::real(ar, ai, br, bi);
        const __m128 im = product::imaginary(ar, ai, br, bi);
        // As in the scalar loop, the compile-time Sign picks add or subtract, and both product
        // parts are complete before acc is loaded.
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
    // The last m - k bins, 0 to 3 of them, keep the same Sign.
    multiplyScalar<Sign>(accRe + k, accIm + k, aRe + k, aIm + k, bRe + k, bIm + k, m - k);
}

// The products added in order j = 0, 1, ... bin by bin, the running sum kept
// in registers.
void multiplyAddManySse(float* accRe, float* accIm, const SpectrumPair* pairs, size_t count, size_t m)
{
    size_t k = 0;
    for (; k + 4 <= m; k += 4)
    {
        // acc is read once per group of four bins and written once after all count products, not
        // once per pair.
        __m128 sumRe = _mm_loadu_ps(accRe + k);
        __m128 sumIm = _mm_loadu_ps(accIm + k);
        for (size_t j = 0; j < count; ++j)
        {
            const SpectrumPair& p = pairs[j];
            const __m128 ar = _mm_loadu_ps(p.aRe + k);
            const __m128 ai = _mm_loadu_ps(p.aIm + k);
            const __m128 br = _mm_loadu_ps(p.bRe + k);
            const __m128 bi = _mm_loadu_ps(p.bIm + k);
            sumRe = _mm_add_ps(sumRe, product::real(ar, ai, br, bi));
            sumIm = _mm_add_ps(sumIm, product::imaginary(ar, ai, br, bi));
        }
        _mm_storeu_ps(accRe + k, sumRe);
        _mm_storeu_ps(accIm + k, sumIm);
    }
    // Fewer than four bins remain. The pairs go over them one by one, which gives each bin the
    // same order j = 0, 1, ...
    for (size_t j = 0; j < count; ++j)
    {
        const SpectrumPair& p = pairs[j];
        multiplyScalar<1>(accRe + k, accIm + k, p.aRe + k, p.aIm + k, p.bRe + k, p.bIm + k, m - k);
    }
}

// AVX: eight bins per step, compiled for AVX alone. Each function ends with
// _mm256_zeroupper() before it hands its remainder to the SSE code: GCC adds
// none to such functions, and SSE code after 256-bit work runs far slower
// while the upper halves of the registers are left dirty.

template <int Sign>
TESSARO_AVX void multiplyAvx(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                             const float* bIm, size_t m)
{
    size_t k = 0;
    // For m = 21 this loop covers bins 0 to 15. multiplySse then does bins 16 to 19, and its
    // scalar tail does bin 20.
    for (; k + 8 <= m; k += 8)
    {
        const __m256 ar = _mm256_loadu_ps(aRe + k);
        const __m256 ai = _mm256_loadu_ps(aIm + k);
        const __m256 br = _mm256_loadu_ps(bRe + k);
        const __m256 bi = _mm256_loadu_ps(bIm + k);
        const __m256 re = product::real(ar, ai, br, bi);
        const __m256 im = product::imaginary(ar, ai, br, bi);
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
    multiplySse<Sign>(accRe + k, accIm + k, aRe + k, aIm + k, bRe + k, bIm + k, m - k);
}

// Count known at compile time: the spectra's pointers stay in registers, and
// each of them is fetched ahead (spectra come from memory, not the cache, and
// more streams run at once than the processor follows on its own). Returns the
// bins done.
template <size_t Count>
TESSARO_AVX size_t multiplyAddFixedAvx(float* accRe, float* accIm, const SpectrumPair* pairs, size_t m)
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
        // k % 16 == 0 holds on every second step. 16 floats are one of the four cache lines in
        // ahead, so each stream gets one line fetched per 16 bins. The test k + ahead < m keeps
        // the fetched address inside the arrays: for m = 100, prefetches happen at k = 0, 16 and
        // 32 but not at 48, since 112 >= 100.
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
        // The per-bin order matches multiplyAddManySse: acc first, then pairs j = 0 up to Count -
        // 1, so the results match count separate multiplyAdd calls.
        __m256 sumRe = _mm256_loadu_ps(accRe + k);
        __m256 sumIm = _mm256_loadu_ps(accIm + k);
        for (size_t j = 0; j < Count; ++j)
        {
            const __m256 ar = _mm256_loadu_ps(aRe[j] + k);
            const __m256 ai = _mm256_loadu_ps(aIm[j] + k);
            const __m256 br = _mm256_loadu_ps(bRe[j] + k);
            const __m256 bi = _mm256_loadu_ps(bIm[j] + k);
            sumRe = _mm256_add_ps(sumRe, product::real(ar, ai, br, bi));
            sumIm = _mm256_add_ps(sumIm, product::imaginary(ar, ai, br, bi));
        }
        _mm256_storeu_ps(accRe + k, sumRe);
        _mm256_storeu_ps(accIm + k, sumIm);
    }
    // k is a multiple of 8, and the caller handles the remaining m - k bins, fewer than 8.
    return k;
}

// Raising maxFused without adding a case to the switch below stops the build here.
static_assert(maxFused == 4, "multiplyAddManyAvx has a case per count");

TESSARO_AVX void multiplyAddManyAvx(float* accRe, float* accIm, const SpectrumPair* pairs, size_t count, size_t m)
{
    size_t k = 0;
    // The switch turns count into a template argument, so the fixed-count loop with its pointers
    // held in local arrays can be chosen.
    switch (count)
    {
    case 1: k = multiplyAddFixedAvx<1>(accRe, accIm, pairs, m); break;
    case 2: k = multiplyAddFixedAvx<2>(accRe, accIm, pairs, m); break;
    case 3: k = multiplyAddFixedAvx<3>(accRe, accIm, pairs, m); break;
    case 4: k = multiplyAddFixedAvx<4>(accRe, accIm, pairs, m); break;
    default: break;
    }
    _mm256_zeroupper();
    // Holds each pair's pointers advanced by k, so the SSE call starts where the AVX loop stopped;
    // it has room for up to maxFused entries.
    SpectrumPair rest[maxFused];
    for (size_t j = 0; j < count; ++j)
        rest[j] = {pairs[j].aRe + k, pairs[j].aIm + k, pairs[j].bRe + k, pairs[j].bIm + k};
    // Handles the remaining bins, fewer than eight: one SSE group of four when at least four
    // remain, then the scalar tail.
    multiplyAddManySse(accRe + k, accIm + k, rest, count, m - k);
}

#undef TESSARO_AVX

#endif // TESSARO_SIMD_X86

// The members follow the struct's order: sum, sumThree, multiplyAdd, multiplySubtract,
// multiplyAddMany. Sign 1 and Sign -1 fill the add and subtract entries.
constexpr SpectrumKernels scalarKernels{sumScalar, sumThreeScalar, multiplyScalar<1>, multiplyScalar<-1>,
                                        multiplyAddManyScalar};
#ifdef TESSARO_SIMD_X86
constexpr SpectrumKernels sseKernels{sumSse, sumThreeSse, multiplySse<1>, multiplySse<-1>, multiplyAddManySse};
// The sums have no AVX loops; the SSE ones serve.
constexpr SpectrumKernels avxKernels{sumSse, sumThreeSse, multiplyAvx<1>, multiplyAvx<-1>, multiplyAddManyAvx};
#else
// Only the scalar loops exist here.
constexpr const SpectrumKernels& sseKernels = scalarKernels;
constexpr const SpectrumKernels& avxKernels = scalarKernels;
#endif

} // namespace

const SpectrumKernels& spectrumKernels(Level level)
{
    // ofLevel caps level at detected(). Asking for avx on a processor without AVX returns
    // sseKernels, and off x86 all three names refer to scalarKernels.
    return ofLevel(level, scalarKernels, sseKernels, avxKernels);
}

} // namespace simd
