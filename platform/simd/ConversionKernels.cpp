/*
 * Converts between float and double arrays and between split (separate real and imaginary arrays)
 * and interleaved (re, im pairs) complex bins, at three levels: plain loops, SSE2 and AVX. Each
 * SIMD function runs whole steps of four or eight values and hands the rest to the level below it
 * (AVX to SSE to scalar), so any count works and the tail costs at most one pass of each smaller
 * loop. The product and shaping kernels form their float arithmetic with the same operations in
 * the same order at every level. The functions are gathered into one ConversionKernels table per
 * level, and conversionKernels hands out the table for a level.
 */
#include "ConversionKernels.hpp"

#include "ComplexProduct.hpp"

namespace simd
{

namespace
{

// Plain loops: the scalar level, and the other levels' remainders.

void widenScalar(const float* in, double* out, size_t n)
{
    // Each float widens into a double exactly, so no rounding happens here.
    for (size_t i = 0; i < n; ++i)
        out[i] = in[i];
}

// bins is interleaved: bin k's real part is at bins[2k] and its imaginary part at bins[2k + 1].
// Narrowing to float rounds each value.
void narrowSplitScalar(const double* bins, float* re, float* im, size_t count)
{
    for (size_t k = 0; k < count; ++k)
    {
        re[k] = static_cast<float>(bins[2 * k]);
        im[k] = static_cast<float>(bins[2 * k + 1]);
    }
}

// The inverse layout of narrowSplitScalar; widening is exact, so the split floats come back
// unchanged.
void widenSplitScalar(const float* re, const float* im, double* bins, size_t count)
{
    for (size_t k = 0; k < count; ++k)
    {
        bins[2 * k] = re[k];
        bins[2 * k + 1] = im[k];
    }
}

// The product is formed in float first and the sum added after, then the result is widened.
// Example: a = 1 + 2i, b = 3 + 4i, sum = 0 gives r = 3 - 8 = -5 and i = 4 + 6 = 10.
void widenProductScalar(const float* sumRe, const float* sumIm, const float* aRe, const float* aIm, const float* bRe,
                        const float* bIm, double* bins, size_t count)
{
    for (size_t k = 0; k < count; ++k)
    {
        const float r = sumRe[k] + (aRe[k] * bRe[k] - aIm[k] * bIm[k]);
        const float i = sumIm[k] + (aRe[k] * bIm[k] + aIm[k] * bRe[k]);
        bins[2 * k] = r;
        bins[2 * k + 1] = i;
    }
}

// One real gain scales both parts of a bin, in float, before widening. Example: (2, -1) with gain
// 0.5 gives (1, -0.5).
void widenShapedScalar(const float* re, const float* im, const float* gains, double* bins, size_t count)
{
    for (size_t k = 0; k < count; ++k)
    {
        const float r = re[k] * gains[k];
        const float i = im[k] * gains[k];
        bins[2 * k] = r;
        bins[2 * k + 1] = i;
    }
}

// Pairs bin k with bin half - k. For k = 0 that is bin half, so x must hold half + 1 bins, while
// only z's first half bins are written. Each bin reads four twiddles.
void halfSpectrumScalar(const double* x, const double* twiddles, double* z, size_t half)
{
    for (size_t k = 0; k < half; ++k)
    {
        const double* t = twiddles + 4 * k;
        const double* a = x + 2 * k;
        const double* b = x + 2 * (half - k);
        // differenceRe and differenceIm form a minus the conjugate of b; the first bracket in each
        // z line is a plus the conjugate of b.
        const double differenceRe = a[0] - b[0];
        const double differenceIm = a[1] + b[1];
        // The four twiddles act as a 2×2 matrix: (t[0], t[1]) scales the difference's real part,
        // (t[2], t[3]) its imaginary part, and the two products are summed per component.
        z[2 * k] = (a[0] + b[0]) + (differenceRe * t[0] + differenceIm * t[2]);
        z[2 * k + 1] = (a[1] - b[1]) + (differenceRe * t[1] + differenceIm * t[3]);
    }
}

// Scales in double and narrows once. With add the value accumulates onto out, otherwise it
// overwrites it. Example: in = 2.0, scale = 0.25, out = 1 gives 1.5 with add and 0.5 without.
void narrowScaledScalar(const double* in, double scale, float* out, size_t n, bool add)
{
    for (size_t i = 0; i < n; ++i)
    {
        const float v = static_cast<float>(in[i] * scale);
        out[i] = add ? out[i] + v : v;
    }
}

// Like narrowScaled with add, but the addend comes from its own array, so out does not need to
// hold it beforehand.
void narrowScaledSumScalar(const double* in, double scale, const float* addend, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(in[i] * scale) + addend[i];
}

#ifdef TESSARO_SIMD_X86

// SSE2: four values per step.

void widenSse(const float* in, double* out, size_t n)
{
    // Steps of four. The at most three values left go to the scalar loop at offset i.
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 f = _mm_loadu_ps(in + i);
        // _mm_cvtps_pd widens only the low two floats; movehl brings the high two down for the
        // second store.
        _mm_storeu_pd(out + i, _mm_cvtps_pd(f));
        _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    }
    widenScalar(in + i, out + i, n - i);
}

void narrowSplitSse(const double* bins, float* re, float* im, size_t count)
{
    size_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        // Four bins are eight doubles, so c0 to c3 each hold one bin as (re, im).
        const double* d = bins + 2 * k;
        const __m128d c0 = _mm_loadu_pd(d);
        const __m128d c1 = _mm_loadu_pd(d + 2);
        const __m128d c2 = _mm_loadu_pd(d + 4);
        const __m128d c3 = _mm_loadu_pd(d + 6);
        // unpacklo gathers two bins' real parts and unpackhi their imaginary parts. Each cvtpd_ps
        // leaves two floats in the low half, and movelh joins the pairs into four floats in bin
        // order.
        const __m128 re01 = _mm_cvtpd_ps(_mm_unpacklo_pd(c0, c1));
        const __m128 re23 = _mm_cvtpd_ps(_mm_unpacklo_pd(c2, c3));
        const __m128 im01 = _mm_cvtpd_ps(_mm_unpackhi_pd(c0, c1));
        const __m128 im23 = _mm_cvtpd_ps(_mm_unpackhi_pd(c2, c3));
        _mm_storeu_ps(re + k, _mm_movelh_ps(re01, re23));
        _mm_storeu_ps(im + k, _mm_movelh_ps(im01, im23));
    }
    narrowSplitScalar(bins + 2 * k, re + k, im + k, count - k);
}

// Four bins' real and imaginary parts, widened and interleaved into d.
inline void storeWidened(double* d, __m128 r, __m128 i)
{
    const __m128d r01 = _mm_cvtps_pd(r), r23 = _mm_cvtps_pd(_mm_movehl_ps(r, r));
    const __m128d i01 = _mm_cvtps_pd(i), i23 = _mm_cvtps_pd(_mm_movehl_ps(i, i));
    // Pairs each real part with its imaginary part, storing bins 0 and 1, then bins 2 and 3, in
    // memory order.
    _mm_storeu_pd(d, _mm_unpacklo_pd(r01, i01));
    _mm_storeu_pd(d + 2, _mm_unpackhi_pd(r01, i01));
    _mm_storeu_pd(d + 4, _mm_unpacklo_pd(r23, i23));
    _mm_storeu_pd(d + 6, _mm_unpackhi_pd(r23, i23));
}

void widenSplitSse(const float* re, const float* im, double* bins, size_t count)
{
    size_t k = 0;
    for (; k + 4 <= count; k += 4)
        storeWidened(bins + 2 * k, _mm_loadu_ps(re + k), _mm_loadu_ps(im + k));
    widenSplitScalar(re + k, im + k, bins + 2 * k, count - k);
}

// Four bins of sum + a * b, in float.
inline void productSse(const float* sumRe, const float* sumIm, const float* aRe, const float* aIm, const float* bRe,
                       const float* bIm, __m128& r, __m128& i)
{
    const __m128 ar = _mm_loadu_ps(aRe);
    const __m128 ai = _mm_loadu_ps(aIm);
    const __m128 br = _mm_loadu_ps(bRe);
    const __m128 bi = _mm_loadu_ps(bIm);
    // The sum is added after the complex product, the same grouping as widenProductScalar.
    r = _mm_add_ps(_mm_loadu_ps(sumRe), product::real(ar, ai, br, bi));
    i = _mm_add_ps(_mm_loadu_ps(sumIm), product::imaginary(ar, ai, br, bi));
}

void widenProductSse(const float* sumRe, const float* sumIm, const float* aRe, const float* aIm, const float* bRe,
                     const float* bIm, double* bins, size_t count)
{
    size_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        __m128 r;
        __m128 i;
        productSse(sumRe + k, sumIm + k, aRe + k, aIm + k, bRe + k, bIm + k, r, i);
        storeWidened(bins + 2 * k, r, i);
    }
    widenProductScalar(sumRe + k, sumIm + k, aRe + k, aIm + k, bRe + k, bIm + k, bins + 2 * k, count - k);
}

void widenShapedSse(const float* re, const float* im, const float* gains, double* bins, size_t count)
{
    size_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m128 g = _mm_loadu_ps(gains + k);
        storeWidened(bins + 2 * k, _mm_mul_ps(_mm_loadu_ps(re + k), g), _mm_mul_ps(_mm_loadu_ps(im + k), g));
    }
    widenShapedScalar(re + k, im + k, gains + k, bins + 2 * k, count - k);
}

// halfSpectrum from bin `from` on, one bin per step.
void halfSpectrumSseFrom(const double* x, const double* twiddles, double* z, size_t half, size_t from)
{
    for (size_t k = from; k < half; ++k)
    {
        const double* t = twiddles + 4 * k;
        const __m128d a = _mm_loadu_pd(x + 2 * k);
        // The XOR with -0.0 flips the sign of the upper lane only, because _mm_set_pd lists the
        // high lane first. Only b's imaginary part changes sign, which conjugates b; sum and
        // difference then match the scalar a + conj(b) and a - conj(b).
        const __m128d b = _mm_xor_pd(_mm_loadu_pd(x + 2 * (half - k)), _mm_set_pd(-0.0, 0.0)); // conjugated
        const __m128d sum = _mm_add_pd(a, b);
        const __m128d difference = _mm_sub_pd(a, b);
        // unpacklo copies the difference's real part into both lanes and unpackhi its imaginary
        // part, so each multiplies one twiddle pair, as in the scalar loop.
        const __m128d turned = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(difference, difference), _mm_loadu_pd(t)),
                                          _mm_mul_pd(_mm_unpackhi_pd(difference, difference), _mm_loadu_pd(t + 2)));
        _mm_storeu_pd(z + 2 * k, _mm_add_pd(sum, turned));
    }
}

void halfSpectrumSse(const double* x, const double* twiddles, double* z, size_t half)
{
    // The SSE level works one bin per step from bin 0; the AVX level reuses the From form for an
    // odd last bin.
    halfSpectrumSseFrom(x, twiddles, z, half, 0);
}

// Four values from in, scaled and narrowed.
inline __m128 narrowScaledSse4(const double* in, __m128d s)
{
    // Scales in double before narrowing, as the scalar loop does, so both levels round the same
    // value.
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(in), s));
    const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(in + 2), s));
    return _mm_movelh_ps(lo, hi);
}

void narrowScaledSse(const double* in, double scale, float* out, size_t n, bool add)
{
    size_t i = 0;
    const __m128d s = _mm_set1_pd(scale);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = narrowScaledSse4(in + i, s);
        _mm_storeu_ps(out + i, add ? _mm_add_ps(_mm_loadu_ps(out + i), v) : v);
    }
    narrowScaledScalar(in + i, scale, out + i, n - i, add);
}

void narrowScaledSumSse(const double* in, double scale, const float* addend, float* out, size_t n)
{
    size_t i = 0;
    const __m128d s = _mm_set1_pd(scale);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(narrowScaledSse4(in + i, s), _mm_loadu_ps(addend + i)));
    narrowScaledSumScalar(in + i, scale, addend + i, out + i, n - i);
}

// AVX: eight values per step (two bins per step for halfSpectrum), compiled
// for AVX alone. Each function ends with _mm256_zeroupper() before it hands
// its remainder to the SSE code: GCC adds none to such functions, and SSE code
// after 256-bit work, ours and the libraries', runs far slower while the upper
// halves of the registers are left dirty.

// Four bins' real and imaginary parts, widened and interleaved into d.
TESSARO_AVX inline void storeWidenedAvx(double* d, __m128 r, __m128 i)
{
    const __m256d rd = _mm256_cvtps_pd(r);
    const __m256d id = _mm256_cvtps_pd(i);
    const __m256d even = _mm256_unpacklo_pd(rd, id);  // bins 0 and 2
    const __m256d odd = _mm256_unpackhi_pd(rd, id);   // bins 1 and 3
    // Lane selector 0x20 joins the low lanes (bins 0 and 1) and 0x31 joins the high lanes (bins 2
    // and 3), restoring memory order after the per-lane unpacks.
    _mm256_storeu_pd(d, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(d + 4, _mm256_permute2f128_pd(even, odd, 0x31));
}

TESSARO_AVX void widenAvx(const float* in, double* out, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 f = _mm256_loadu_ps(in + i);
        _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm256_castps256_ps128(f)));
        _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
    }
    _mm256_zeroupper();
    widenSse(in + i, out + i, n - i);
}

// Four bins from d, their real parts narrowed into re and imaginary ones into im.
TESSARO_AVX inline void narrowSplitAvx4(const double* d, float* re, float* im)
{
    const __m256d c01 = _mm256_loadu_pd(d);
    const __m256d c23 = _mm256_loadu_pd(d + 4);
    // The reverse of storeWidenedAvx: c01 holds bins 0 and 1, c23 bins 2 and 3. Regrouping lanes
    // makes the per-lane unpacks yield re0, re1, re2, re3 (and likewise the imaginary parts) in
    // order.
    const __m256d even = _mm256_permute2f128_pd(c01, c23, 0x20);  // bins 0 and 2
    const __m256d odd = _mm256_permute2f128_pd(c01, c23, 0x31);   // bins 1 and 3
    _mm_storeu_ps(re, _mm256_cvtpd_ps(_mm256_unpacklo_pd(even, odd)));
    _mm_storeu_ps(im, _mm256_cvtpd_ps(_mm256_unpackhi_pd(even, odd)));
}

TESSARO_AVX void narrowSplitAvx(const double* bins, float* re, float* im, size_t count)
{
    size_t k = 0;
    // Eight bins per step as two four-bin halves. A remainder of up to seven goes to the SSE loop,
    // which takes fours and leaves up to three to the scalar loop.
    for (; k + 8 <= count; k += 8)
    {
        narrowSplitAvx4(bins + 2 * k, re + k, im + k);
        narrowSplitAvx4(bins + 2 * k + 8, re + k + 4, im + k + 4);
    }
    _mm256_zeroupper();
    narrowSplitSse(bins + 2 * k, re + k, im + k, count - k);
}

TESSARO_AVX void widenSplitAvx(const float* re, const float* im, double* bins, size_t count)
{
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256 r = _mm256_loadu_ps(re + k);
        const __m256 i = _mm256_loadu_ps(im + k);
        // The low four bins come from the cast and the high four from extractf128. The high four
        // go to bins + 2k + 8, the doubles of bins k + 4 to k + 7.
        storeWidenedAvx(bins + 2 * k, _mm256_castps256_ps128(r), _mm256_castps256_ps128(i));
        storeWidenedAvx(bins + 2 * k + 8, _mm256_extractf128_ps(r, 1), _mm256_extractf128_ps(i, 1));
    }
    _mm256_zeroupper();
    widenSplitSse(re + k, im + k, bins + 2 * k, count - k);
}

TESSARO_AVX void widenProductAvx(const float* sumRe, const float* sumIm, const float* aRe, const float* aIm,
                                 const float* bRe, const float* bIm, double* bins, size_t count)
{
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256 ar = _mm256_loadu_ps(aRe + k);
        const __m256 ai = _mm256_loadu_ps(aIm + k);
        const __m256 br = _mm256_loadu_ps(bRe + k);
        const __m256 bi = _mm256_loadu_ps(bIm + k);
        // The same operations as productSse, applied to eight bins at once.
        const __m256 r = _mm256_add_ps(_mm256_loadu_ps(sumRe + k), product::real(ar, ai, br, bi));
        const __m256 i = _mm256_add_ps(_mm256_loadu_ps(sumIm + k), product::imaginary(ar, ai, br, bi));
        storeWidenedAvx(bins + 2 * k, _mm256_castps256_ps128(r), _mm256_castps256_ps128(i));
        storeWidenedAvx(bins + 2 * k + 8, _mm256_extractf128_ps(r, 1), _mm256_extractf128_ps(i, 1));
    }
    _mm256_zeroupper();
    widenProductSse(sumRe + k, sumIm + k, aRe + k, aIm + k, bRe + k, bIm + k, bins + 2 * k, count - k);
}

TESSARO_AVX void widenShapedAvx(const float* re, const float* im, const float* gains, double* bins, size_t count)
{
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256 g = _mm256_loadu_ps(gains + k);
        const __m256 r = _mm256_mul_ps(_mm256_loadu_ps(re + k), g);
        const __m256 i = _mm256_mul_ps(_mm256_loadu_ps(im + k), g);
        storeWidenedAvx(bins + 2 * k, _mm256_castps256_ps128(r), _mm256_castps256_ps128(i));
        storeWidenedAvx(bins + 2 * k + 8, _mm256_extractf128_ps(r, 1), _mm256_extractf128_ps(i, 1));
    }
    _mm256_zeroupper();
    widenShapedSse(re + k, im + k, gains + k, bins + 2 * k, count - k);
}

TESSARO_AVX void halfSpectrumAvx(const double* x, const double* twiddles, double* z, size_t half)
{
    const __m256d conjugate = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    size_t k = 0;
    for (; k + 2 <= half; k += 2)
    {
        // Bins k and k + 1 pair with j = half - k and j - 1. For k = 0 the load reaches bin half,
        // so x needs half + 1 bins here too.
        const size_t j = half - k;
        const __m256d a = _mm256_loadu_pd(x + 2 * k);
        // x[j] and x[j - 1], in that order, conjugated.
        const __m256d mirrored = _mm256_loadu_pd(x + 2 * (j - 1));
        const __m256d b = _mm256_xor_pd(_mm256_permute2f128_pd(mirrored, mirrored, 0x01), conjugate);
        const __m256d sum = _mm256_add_pd(a, b);
        const __m256d difference = _mm256_sub_pd(a, b);
        // The twiddles of both bins: the first two of each, then the last two.
        const __m256d t0 = _mm256_loadu_pd(twiddles + 4 * k);
        const __m256d t1 = _mm256_loadu_pd(twiddles + 4 * k + 4);
        const __m256d ofRe = _mm256_permute2f128_pd(t0, t1, 0x20);
        const __m256d ofIm = _mm256_permute2f128_pd(t0, t1, 0x31);
        const __m256d turned = _mm256_add_pd(_mm256_mul_pd(_mm256_unpacklo_pd(difference, difference), ofRe),
                                             _mm256_mul_pd(_mm256_unpackhi_pd(difference, difference), ofIm));
        _mm256_storeu_pd(z + 2 * k, _mm256_add_pd(sum, turned));
    }
    _mm256_zeroupper();
    // With an odd half one bin remains, finished by the SSE form from k. Example: half = 5 gives
    // bins 0 to 3 in AVX and bin 4 in SSE.
    halfSpectrumSseFrom(x, twiddles, z, half, k);
}

// Eight values from in, scaled and narrowed.
TESSARO_AVX inline __m256 narrowScaledAvx8(const double* in, __m256d s)
{
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(in), s));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(in + 4), s));
    // lo fills the low lane and hi is inserted as the upper lane, keeping the eight values in
    // input order.
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

TESSARO_AVX void narrowScaledAvx(const double* in, double scale, float* out, size_t n, bool add)
{
    size_t i = 0;
    const __m256d s = _mm256_set1_pd(scale);
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = narrowScaledAvx8(in + i, s);
        _mm256_storeu_ps(out + i, add ? _mm256_add_ps(_mm256_loadu_ps(out + i), v) : v);
    }
    _mm256_zeroupper();
    narrowScaledSse(in + i, scale, out + i, n - i, add);
}

TESSARO_AVX void narrowScaledSumAvx(const double* in, double scale, const float* addend, float* out, size_t n)
{
    size_t i = 0;
    const __m256d s = _mm256_set1_pd(scale);
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_add_ps(narrowScaledAvx8(in + i, s), _mm256_loadu_ps(addend + i)));
    _mm256_zeroupper();
    narrowScaledSumSse(in + i, scale, addend + i, out + i, n - i);
}

#undef TESSARO_AVX

#endif // TESSARO_SIMD_X86

// Positional aggregate initialisation, so each table must list its functions in the order of
// ConversionKernels' members. All three tables use the same order.
constexpr ConversionKernels scalarKernels{widenScalar,        narrowSplitScalar,    widenSplitScalar,
                                          widenProductScalar, widenShapedScalar,    halfSpectrumScalar,
                                          narrowScaledScalar, narrowScaledSumScalar};
#ifdef TESSARO_SIMD_X86
constexpr ConversionKernels sseKernels{widenSse,        narrowSplitSse,    widenSplitSse,  widenProductSse,
                                       widenShapedSse,  halfSpectrumSse,   narrowScaledSse, narrowScaledSumSse};
constexpr ConversionKernels avxKernels{widenAvx,        narrowSplitAvx,    widenSplitAvx,  widenProductAvx,
                                       widenShapedAvx,  halfSpectrumAvx,   narrowScaledAvx, narrowScaledSumAvx};
#else
// Only the scalar loops exist here.
constexpr const ConversionKernels& sseKernels = scalarKernels;
constexpr const ConversionKernels& avxKernels = scalarKernels;
#endif

} // namespace

const ConversionKernels& conversionKernels(Level level)
{
    // ofLevel picks one of the three tables by level. Without x86 SIMD all three name the scalar
    // table, so every level gets the plain loops.
    return ofLevel(level, scalarKernels, sseKernels, avxKernels);
}

} // namespace simd
