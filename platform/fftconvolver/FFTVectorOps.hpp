#pragma once

// The vector arithmetic of the convolvers, on the SIMD kernels of
// SpectrumKernels.hpp at the level chosen for the process (SimdLevel.hpp);
// every lane computes exactly as the scalar code would (single precision, no
// fused operations), so results depend neither on the alignment of a run nor
// on the processor.

#include "FFTBuffer.hpp"
#include "SpectrumKernels.hpp"

#include <cstddef>

namespace fftconvolver
{

// out[i] = a[i] + b[i] for i < n.
void Sum(float* out, const float* a, const float* b, size_t n);
// out[i] = (a[i] + b[i]) + c[i] for i < n: bit for bit Sum(a, b) then Sum with c.
void Sum(float* out, const float* a, const float* b, const float* c, size_t n);

// acc += a * b, bin by bin (complex), over m bins:
//   accRe += aRe*bRe - aIm*bIm,  accIm += aRe*bIm + aIm*bRe.
void ComplexMultiplyAccumulate(float* accRe, float* accIm, const float* aRe, const float* aIm,
                               const float* bRe, const float* bIm, size_t m);

// One product of ComplexMultiplyAccumulateMany: a x b over the same bins.
using SpectrumPair = simd::SpectrumPair;

// Products of up to this many pairs are summed in one pass over the bins.
constexpr size_t maxFused = simd::maxFused;

// acc += a_j * b_j for every pair j < count, over m bins: exactly the result of
// count calls of ComplexMultiplyAccumulate in that order, with the running sum
// read and written once per maxFused products instead of once per product.
void ComplexMultiplyAccumulateMany(float* accRe, float* accIm, const SpectrumPair* pairs, size_t count, size_t m);

// The same over acc's bin count.
void ComplexMultiplyAccumulate(SplitSpectrum& acc, const SplitSpectrum& a, const SplitSpectrum& b);

// acc -= a * b, the exact counterpart of ComplexMultiplyAccumulate: takes a
// product back out of a running sum (within float rounding).
void ComplexMultiplySubtract(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                             const float* bIm, size_t m);
void ComplexMultiplySubtract(SplitSpectrum& acc, const SplitSpectrum& a, const SplitSpectrum& b);

} // namespace fftconvolver
