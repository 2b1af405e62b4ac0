#pragma once

// The convolvers' kernels (fftconvolver::FFTVectorOps): sums of float arrays
// and complex products of split spectra (real and imaginary parts in arrays of
// their own). Every lane computes exactly as the scalar code would (single
// precision, the same operations in the same order, no fused multiply-add), so
// the results are the same at every level (SimdLevel.hpp) and for every
// alignment. Pointers need no alignment; acc may not overlap a or b.

#include "SimdLevel.hpp"

#include <cstddef>

namespace simd
{

// One product of multiplyAddMany: a x b over the same bins.
struct SpectrumPair
{
    const float* aRe;
    const float* aIm;
    const float* bRe;
    const float* bIm;
};

// multiplyAddMany sums the products of up to this many pairs in one pass.
constexpr size_t maxFused = 4;

struct SpectrumKernels
{
    // out[i] = a[i] + b[i] for i < n.
    void (*sum)(float* out, const float* a, const float* b, size_t n);
    // out[i] = (a[i] + b[i]) + c[i] for i < n (out may be a).
    void (*sumThree)(float* out, const float* a, const float* b, const float* c, size_t n);
    // acc += a * b, bin by bin, over m bins:
    //   accRe += aRe*bRe - aIm*bIm,  accIm += aRe*bIm + aIm*bRe.
    void (*multiplyAdd)(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                        const float* bIm, size_t m);
    // acc -= a * b, the same product taken out.
    void (*multiplySubtract)(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                             const float* bIm, size_t m);
    // acc += a_j * b_j for every pair j < count (1 to maxFused), over m bins:
    // exactly the result of count calls of multiplyAdd in that order, with the
    // running sum read and written once instead of once per product.
    void (*multiplyAddMany)(float* accRe, float* accIm, const SpectrumPair* pairs, size_t count, size_t m);
};

// The kernels of level (of the best level the processor runs, if lower); the
// kernels' test compares the levels.
const SpectrumKernels& spectrumKernels(Level level);

// The kernels of active(), the ones to call.
inline const SpectrumKernels& spectrumKernels()
{
    static const SpectrumKernels& kernels = spectrumKernels(active());
    return kernels;
}

} // namespace simd
