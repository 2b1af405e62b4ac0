#pragma once

// The FFT layer's kernels (audiofft::OouraFFT): conversions between the
// callers' float arrays and the transforms' double ones, and the half-size
// spectrum of the shaped inverse. Complex values are interleaved double pairs
// (re, im), FFTW's fftw_complex layout. Each value is converted exactly as a
// scalar cast would (rounding to nearest) and every sum and product is the
// scalar one, so the results are the same at every level (SimdLevel.hpp).
// Pointers need no alignment; none of the arrays may overlap.

#include "SimdLevel.hpp"

#include <cstddef>

namespace simd
{

struct ConversionKernels
{
    // out[i] = in[i] for i < n.
    void (*widen)(const float* in, double* out, size_t n);
    // re[k] = bins[k].re, im[k] = bins[k].im (rounded to float) for k < count.
    void (*narrowSplit)(const double* bins, float* re, float* im, size_t count);
    // bins[k] = (re[k], im[k]) for k < count.
    void (*widenSplit)(const float* re, const float* im, double* bins, size_t count);
    // bins[k] = sum[k] + a[k] * b[k] for k < count, the complex product and its
    // sum formed in float exactly as SpectrumKernels::multiplyAdd adds a
    // product to sum, then widened (as forming it in float arrays and
    // widenSplit would).
    void (*widenProduct)(const float* sumRe, const float* sumIm, const float* aRe, const float* aIm,
                         const float* bRe, const float* bIm, double* bins, size_t count);
    // bins[k] = (re[k] * gains[k], im[k] * gains[k]) for k < count, each product
    // rounded to float before it is widened (as forming it in float arrays and
    // widenSplit would).
    void (*widenShaped)(const float* re, const float* im, const float* gains, double* bins, size_t count);
    // The half-size complex spectrum z whose backward transform holds, as
    // complex samples, the real inverse of the half spectrum x (x[0] and
    // x[half] real), for k < half:
    //   z[k] = (x[k] + conj(x[half - k])) + i t^k (x[k] - conj(x[half - k])),
    // t = e^(2 pi i / (2 half)); twiddles holds 4 doubles per k (the factors of
    // the difference's real part on z's real and imaginary parts, then those of
    // its imaginary part). x holds half + 1 bins, z half.
    void (*halfSpectrum)(const double* x, const double* twiddles, double* z, size_t half);
    // out[i] = (float)(in[i] * scale), or out[i] += that when add is set, for i < n.
    void (*narrowScaled)(const double* in, double scale, float* out, size_t n, bool add);
    // out[i] = (float)(in[i] * scale) + addend[i] for i < n (addend may be out).
    void (*narrowScaledSum)(const double* in, double scale, const float* addend, float* out, size_t n);
};

// The kernels of level (of the best level the processor runs, if lower); the
// kernels' test compares the levels.
const ConversionKernels& conversionKernels(Level level);

// The kernels of active(), the ones to call.
inline const ConversionKernels& conversionKernels()
{
    static const ConversionKernels& kernels = conversionKernels(active());
    return kernels;
}

} // namespace simd
