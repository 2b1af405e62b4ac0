/*
 * Forwards each vector operation to the spectrum kernels chosen for the process, through
 * simd::spectrumKernels(). The only work done here is splitting a long run of fused products into
 * passes the kernel can take.
 */
#include "FFTVectorOps.hpp"

namespace fftconvolver
{

void Sum(float* out, const float* a, const float* b, size_t n)
{
    simd::spectrumKernels().sum(out, a, b, n);
}

void Sum(float* out, const float* a, const float* b, const float* c, size_t n)
{
    simd::spectrumKernels().sumThree(out, a, b, c, n);
}

void ComplexMultiplyAccumulateMany(float* accRe, float* accIm, const SpectrumPair* pairs, size_t count, size_t m)
{
    const simd::SpectrumKernels& kernels = simd::spectrumKernels();
    // Feeds the pairs in order, in passes of at most maxFused, so the sum equals the sequential
    // one. For example, count = 2 x maxFused + 1 gives passes of maxFused, maxFused and 1 pairs. A
    // count of 0 leaves acc untouched.
    while (count > 0)
    {
        const size_t n = count < maxFused ? count : maxFused;
        kernels.multiplyAddMany(accRe, accIm, pairs, n, m);
        pairs += n;
        count -= n;
    }
}

void ComplexMultiplyAccumulate(float* accRe, float* accIm, const float* aRe, const float* aIm,
                               const float* bRe, const float* bIm, size_t m)
{
    simd::spectrumKernels().multiplyAdd(accRe, accIm, aRe, aIm, bRe, bIm, m);
}

void ComplexMultiplyAccumulate(SplitSpectrum& acc, const SplitSpectrum& a, const SplitSpectrum& b)
{
    // The bin count is acc.size alone, so a and b must hold at least that many bins.
    simd::spectrumKernels().multiplyAdd(acc.re.data(), acc.im.data(), a.re.data(), a.im.data(), b.re.data(),
                                        b.im.data(), acc.size);
}

void ComplexMultiplySubtract(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                             const float* bIm, size_t m)
{
    simd::spectrumKernels().multiplySubtract(accRe, accIm, aRe, aIm, bRe, bIm, m);
}

void ComplexMultiplySubtract(SplitSpectrum& acc, const SplitSpectrum& a, const SplitSpectrum& b)
{
    simd::spectrumKernels().multiplySubtract(acc.re.data(), acc.im.data(), a.re.data(), a.im.data(), b.re.data(),
                                             b.im.data(), acc.size);
}

} // namespace fftconvolver
