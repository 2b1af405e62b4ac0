#include "OouraFFT.hpp"

#include "AudioFFTPlans.hpp"
#include "AvxPaths.hpp"

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace audiofft
{

namespace
{

// The conversions between the callers' floats and the transform's doubles, and
// the half-size spectrum of the grains' inverse: SSE2 loops, AVX ones where the
// processor has it (AvxPaths.hpp). Each value is converted exactly as a scalar
// cast would (rounding to nearest) and every sum and product is the scalar
// one, so the results are the same on every path.

void widenSse(const float* in, double* out, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
    {
        const __m128 f = _mm_loadu_ps(in + i);
        _mm_storeu_pd(out + i, _mm_cvtps_pd(f));
        _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    }
#endif
    for (; i < n; ++i)
        out[i] = in[i];
}

void narrowSplitSse(const fftw_complex* bins, float* re, float* im, size_t count)
{
    size_t k = 0;
#if defined(__SSE2__)
    const double* d = &bins[0][0];
    for (; k + 4 <= count; k += 4)
    {
        const __m128d c0 = _mm_loadu_pd(d + 2 * k);
        const __m128d c1 = _mm_loadu_pd(d + 2 * k + 2);
        const __m128d c2 = _mm_loadu_pd(d + 2 * k + 4);
        const __m128d c3 = _mm_loadu_pd(d + 2 * k + 6);
        const __m128 re01 = _mm_cvtpd_ps(_mm_unpacklo_pd(c0, c1));
        const __m128 re23 = _mm_cvtpd_ps(_mm_unpacklo_pd(c2, c3));
        const __m128 im01 = _mm_cvtpd_ps(_mm_unpackhi_pd(c0, c1));
        const __m128 im23 = _mm_cvtpd_ps(_mm_unpackhi_pd(c2, c3));
        _mm_storeu_ps(re + k, _mm_movelh_ps(re01, re23));
        _mm_storeu_ps(im + k, _mm_movelh_ps(im01, im23));
    }
#endif
    for (; k < count; ++k)
    {
        re[k] = static_cast<float>(bins[k][0]);
        im[k] = static_cast<float>(bins[k][1]);
    }
}

#if defined(__SSE2__)
// Four bins' real and imaginary parts, widened and interleaved into d.
inline void storeWidened(double* d, __m128 r, __m128 i)
{
    const __m128d r01 = _mm_cvtps_pd(r), r23 = _mm_cvtps_pd(_mm_movehl_ps(r, r));
    const __m128d i01 = _mm_cvtps_pd(i), i23 = _mm_cvtps_pd(_mm_movehl_ps(i, i));
    _mm_storeu_pd(d, _mm_unpacklo_pd(r01, i01));
    _mm_storeu_pd(d + 2, _mm_unpackhi_pd(r01, i01));
    _mm_storeu_pd(d + 4, _mm_unpacklo_pd(r23, i23));
    _mm_storeu_pd(d + 6, _mm_unpackhi_pd(r23, i23));
}
#endif

void widenSplitSse(const float* re, const float* im, fftw_complex* bins, size_t count)
{
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4)
        storeWidened(bins[k], _mm_loadu_ps(re + k), _mm_loadu_ps(im + k));
#endif
    for (; k < count; ++k)
    {
        bins[k][0] = re[k];
        bins[k][1] = im[k];
    }
}

// The bins of (re[k] * gains[k], im[k] * gains[k]), each product rounded to
// float and then widened (as forming it in float arrays and widenSplit would),
// for the first count bins.
void widenShapedSse(const float* re, const float* im, const float* gains, fftw_complex* bins, size_t count)
{
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4)
    {
        const __m128 g = _mm_loadu_ps(gains + k);
        storeWidened(bins[k], _mm_mul_ps(_mm_loadu_ps(re + k), g), _mm_mul_ps(_mm_loadu_ps(im + k), g));
    }
#endif
    for (; k < count; ++k)
    {
        const float r = re[k] * gains[k];
        const float i = im[k] * gains[k];
        bins[k][0] = r;
        bins[k][1] = i;
    }
}

// The half-size complex spectrum whose backward transform holds, as complex
// samples, the real inverse of the half spectrum x (x[0] and x[half] real):
// z[k] = (x[k] + conj(x[half - k])) + i t^k (x[k] - conj(x[half - k])),
// t = e^(2 pi i / (2 half)), with the twiddles of TransformPlans::halfTwiddles;
// here for k from `from` on.
void halfSpectrumFrom(const fftw_complex* x, const double* twiddles, fftw_complex* z, size_t half, size_t from)
{
    for (size_t k = from; k < half; ++k)
    {
        const double* t = twiddles + 4 * k;
        const size_t j = half - k;
#if defined(__SSE2__)
        const __m128d a = _mm_loadu_pd(x[k]);
        const __m128d b = _mm_xor_pd(_mm_loadu_pd(x[j]), _mm_set_pd(-0.0, 0.0)); // conj(x[j])
        const __m128d sum = _mm_add_pd(a, b);
        const __m128d difference = _mm_sub_pd(a, b);
        const __m128d turned = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(difference, difference), _mm_loadu_pd(t)),
                                          _mm_mul_pd(_mm_unpackhi_pd(difference, difference), _mm_loadu_pd(t + 2)));
        _mm_storeu_pd(z[k], _mm_add_pd(sum, turned));
#else
        const double differenceRe = x[k][0] - x[j][0];
        const double differenceIm = x[k][1] + x[j][1];
        z[k][0] = (x[k][0] + x[j][0]) + (differenceRe * t[0] + differenceIm * t[2]);
        z[k][1] = (x[k][1] - x[j][1]) + (differenceRe * t[1] + differenceIm * t[3]);
#endif
    }
}

void halfSpectrumSse(const fftw_complex* x, const double* twiddles, fftw_complex* z, size_t half)
{
    halfSpectrumFrom(x, twiddles, z, half, 0);
}

#ifdef TESSARO_HAVE_AVX_PATH
// Four bins' real and imaginary parts, widened and interleaved into d.
__attribute__((target("avx"))) inline void storeWidenedAvx(double* d, __m128 r, __m128 i)
{
    const __m256d rd = _mm256_cvtps_pd(r);
    const __m256d id = _mm256_cvtps_pd(i);
    const __m256d even = _mm256_unpacklo_pd(rd, id);  // bins 0 and 2
    const __m256d odd = _mm256_unpackhi_pd(rd, id);   // bins 1 and 3
    _mm256_storeu_pd(d, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(d + 4, _mm256_permute2f128_pd(even, odd, 0x31));
}

// widen in eight values per step.
__attribute__((target("avx"))) void widenAvx(const float* in, double* out, size_t n)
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
__attribute__((target("avx"))) inline void narrowSplitAvx4(const double* d, float* re, float* im)
{
    const __m256d c01 = _mm256_loadu_pd(d);
    const __m256d c23 = _mm256_loadu_pd(d + 4);
    const __m256d even = _mm256_permute2f128_pd(c01, c23, 0x20);  // bins 0 and 2
    const __m256d odd = _mm256_permute2f128_pd(c01, c23, 0x31);   // bins 1 and 3
    _mm_storeu_ps(re, _mm256_cvtpd_ps(_mm256_unpacklo_pd(even, odd)));
    _mm_storeu_ps(im, _mm256_cvtpd_ps(_mm256_unpackhi_pd(even, odd)));
}

// narrowSplit in eight bins per step.
__attribute__((target("avx"))) void narrowSplitAvx(const fftw_complex* bins, float* re, float* im, size_t count)
{
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        narrowSplitAvx4(bins[k], re + k, im + k);
        narrowSplitAvx4(bins[k + 4], re + k + 4, im + k + 4);
    }
    _mm256_zeroupper();
    narrowSplitSse(bins + k, re + k, im + k, count - k);
}

// widenSplit in eight bins per step.
__attribute__((target("avx"))) void widenSplitAvx(const float* re, const float* im, fftw_complex* bins, size_t count)
{
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256 r = _mm256_loadu_ps(re + k);
        const __m256 i = _mm256_loadu_ps(im + k);
        storeWidenedAvx(bins[k], _mm256_castps256_ps128(r), _mm256_castps256_ps128(i));
        storeWidenedAvx(bins[k + 4], _mm256_extractf128_ps(r, 1), _mm256_extractf128_ps(i, 1));
    }
    _mm256_zeroupper();
    widenSplitSse(re + k, im + k, bins + k, count - k);
}

// widenShaped in eight bins per step.
__attribute__((target("avx"))) void widenShapedAvx(const float* re, const float* im, const float* gains,
                                                   fftw_complex* bins, size_t count)
{
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256 g = _mm256_loadu_ps(gains + k);
        const __m256 r = _mm256_mul_ps(_mm256_loadu_ps(re + k), g);
        const __m256 i = _mm256_mul_ps(_mm256_loadu_ps(im + k), g);
        storeWidenedAvx(bins[k], _mm256_castps256_ps128(r), _mm256_castps256_ps128(i));
        storeWidenedAvx(bins[k + 4], _mm256_extractf128_ps(r, 1), _mm256_extractf128_ps(i, 1));
    }
    _mm256_zeroupper();
    widenShapedSse(re + k, im + k, gains + k, bins + k, count - k);
}

// halfSpectrum in two bins per step.
__attribute__((target("avx"))) void halfSpectrumAvx(const fftw_complex* x, const double* twiddles, fftw_complex* z,
                                                    size_t half)
{
    const __m256d conjugate = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    size_t k = 0;
    for (; k + 2 <= half; k += 2)
    {
        const size_t j = half - k;
        const __m256d a = _mm256_loadu_pd(x[k]);
        // x[j] and x[j - 1], in that order, conjugated.
        const __m256d mirrored = _mm256_loadu_pd(x[j - 1]);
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
        _mm256_storeu_pd(z[k], _mm256_add_pd(sum, turned));
    }
    _mm256_zeroupper();
    halfSpectrumFrom(x, twiddles, z, half, k);
}
#endif

void widen(const float* in, double* out, size_t n)
{
    TESSARO_FASTEST(widenSse, widenAvx)(in, out, n);
}

void narrowSplit(const fftw_complex* bins, float* re, float* im, size_t count)
{
    TESSARO_FASTEST(narrowSplitSse, narrowSplitAvx)(bins, re, im, count);
}

void widenSplit(const float* re, const float* im, fftw_complex* bins, size_t count)
{
    TESSARO_FASTEST(widenSplitSse, widenSplitAvx)(re, im, bins, count);
}

void widenShaped(const float* re, const float* im, const float* gains, fftw_complex* bins, size_t count)
{
    TESSARO_FASTEST(widenShapedSse, widenShapedAvx)(re, im, gains, bins, count);
}

void halfSpectrum(const fftw_complex* x, const double* twiddles, fftw_complex* z, size_t half)
{
    TESSARO_FASTEST(halfSpectrumSse, halfSpectrumAvx)(x, twiddles, z, half);
}

// out = (float)(in * scale), or out += that when add is set.
void narrowScaledSse(const double* in, double scale, float* out, size_t n, bool add)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(scale);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(in + i), s));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(in + i + 2), s));
        const __m128 v = _mm_movelh_ps(lo, hi);
        _mm_storeu_ps(out + i, add ? _mm_add_ps(_mm_loadu_ps(out + i), v) : v);
    }
#endif
    for (; i < n; ++i)
    {
        const float v = static_cast<float>(in[i] * scale);
        out[i] = add ? out[i] + v : v;
    }
}

#ifdef TESSARO_HAVE_AVX_PATH
// The same in eight values per step.
__attribute__((target("avx"))) void narrowScaledAvx(const double* in, double scale, float* out, size_t n, bool add)
{
    size_t i = 0;
    const __m256d s = _mm256_set1_pd(scale);
    for (; i + 8 <= n; i += 8)
    {
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(in + i), s));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(in + i + 4), s));
        const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
        _mm256_storeu_ps(out + i, add ? _mm256_add_ps(_mm256_loadu_ps(out + i), v) : v);
    }
    _mm256_zeroupper();
    narrowScaledSse(in + i, scale, out + i, n - i, add);
}
#endif

void narrowScaled(const double* in, double scale, float* out, size_t n, bool add)
{
    TESSARO_FASTEST(narrowScaledSse, narrowScaledAvx)(in, scale, out, n, add);
}

} // namespace

OouraFFT::~OouraFFT()
{
    release();
}

void OouraFFT::release()
{
    fftw_free(_bins);
    fftw_free(_time);
    _bins = nullptr;
    _time = nullptr;
    _plans = nullptr;
    _size = 0;
}

void OouraFFT::init(size_t size)
{
    if (size == _size)
        return;
    release();
    if (size == 0)
        return;
    const detail::TransformPlans* plans = detail::plansFor(size);
    fftw_complex* bins = fftw_alloc_complex(size / 2 + 1);
    double* time = fftw_alloc_real(size);
    if (plans == nullptr || plans->forward == nullptr || plans->inverse == nullptr || bins == nullptr ||
        time == nullptr)
    {
        fftw_free(bins);
        fftw_free(time);
        throw std::bad_alloc();
    }
    _plans = plans;
    _bins = bins;
    _time = time;
    _size = size;
}

void OouraFFT::fft(const float* data, float* re, float* im)
{
    if (_size == 0)
        return;
    double* time = &_bins[0][0];
    widen(data, time, _size);
    fftw_execute_dft_r2c(_plans->forward, time, _bins);
    narrowSplit(_bins, re, im, _size / 2 + 1);
    im[0] = 0.0f;
    im[_size / 2] = 0.0f;
}

void OouraFFT::ifft(float* data, const float* re, const float* im)
{
    inverse(data, re, im, false);
}

void OouraFFT::ifftAdd(float* data, const float* re, const float* im)
{
    inverse(data, re, im, true);
}

void OouraFFT::inverse(float* data, const float* re, const float* im, bool add)
{
    if (_size == 0)
        return;
    widenSplit(re, im, _bins, _size / 2 + 1);
    inverseOfBins(data, add);
}

void OouraFFT::ifftAddShaped(float* data, const float* re, const float* im, const float* gains, size_t bins)
{
    if (_size == 0)
        return;
    const size_t half = _size / 2;
    const size_t shaped = bins < half + 1 ? bins : half + 1;
    widenShaped(re, im, gains, _bins, shaped);
    for (size_t k = shaped; k <= half; ++k)
        _bins[k][0] = _bins[k][1] = 0.0;
    if (_plans->halfInverse == nullptr || _plans->halfTwiddles == nullptr)
    {
        inverseOfBins(data, true);
        return;
    }
    _bins[0][1] = 0.0;
    _bins[half][1] = 0.0;
    fftw_complex* spectrum = reinterpret_cast<fftw_complex*>(_time);
    halfSpectrum(_bins, _plans->halfTwiddles, spectrum, half);
    fftw_execute_dft(_plans->halfInverse, spectrum, _bins);
    narrowScaled(&_bins[0][0], 1.0 / static_cast<double>(_size), data, _size, true);
}

void OouraFFT::inverseOfBins(float* data, bool add)
{
    const size_t half = _size / 2;
    _bins[0][1] = 0.0;
    _bins[half][1] = 0.0;
    fftw_execute_dft_c2r(_plans->inverse, _bins, _time);
    narrowScaled(_time, 1.0 / static_cast<double>(_size), data, _size, add);
}

} // namespace audiofft
