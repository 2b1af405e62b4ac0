/*
 * Runs the transforms on FFTW's cached plans, converting between the callers' float split arrays
 * and double interleaved scratch. init holds the plans for its size and reserves scratch, either
 * its own or a shared TransformScratch. release gives both back, and every transform returns early
 * while _size is 0. Inverses widen the bins into the bin scratch, run a plan and narrow the scaled
 * results into float samples, either overwriting them or adding to them.
 */
#include "OouraFFT.hpp"

#include "AudioFFTPlans.hpp"
#include "ConversionKernels.hpp"

#include <algorithm>
#include <new>

namespace audiofft
{

namespace
{

// The conversions run on the SIMD kernels of the level chosen for the process
// (SimdLevel.hpp); complex values are fftw_complex's interleaved pairs.

double* pairs(fftw_complex* bins)
{
    // fftw_complex is double[2], so its first element starts the interleaved pairs.
    return &bins[0][0];
}

} // namespace

TransformScratch::~TransformScratch()
{
    clear();
}

void TransformScratch::reserve(size_t size)
{
    // Never shrinks: a request at or below the current capacity keeps what is there.
    if (size <= _capacity)
        return;
    // Both arrays are allocated before the old ones are freed, so a failed allocation throws with
    // the old scratch still intact.
    fftw_complex* bins = fftw_alloc_complex(size / 2 + 1);
    double* time = fftw_alloc_real(size);
    if (bins == nullptr || time == nullptr)
    {
        fftw_free(bins);
        fftw_free(time);
        throw std::bad_alloc();
    }
    clear();
    _bins = pairs(bins);
    _time = time;
    _capacity = size;
}

void TransformScratch::clear()
{
    fftw_free(_bins);
    fftw_free(_time);
    _bins = nullptr;
    _time = nullptr;
    _capacity = 0;
}

OouraFFT::~OouraFFT()
{
    release();
}

void OouraFFT::release()
{
    // Frees only the object's own scratch; shared scratch is left alone.
    _ownScratch.clear();
    _scratch = nullptr;
    // The hold is dropped only if one was taken, which keeps the cache's holder count balanced.
    if (_plans != nullptr)
        detail::dropPlans();
    _plans = nullptr;
    _size = 0;
}

void OouraFFT::init(size_t size, TransformScratch* shared)
{
    // A repeat init with the same size and scratch keeps its plans and scratch untouched.
    if (size == _size && (shared != nullptr ? shared : &_ownScratch) == _scratch)
        return;
    release();
    if (size == 0)
        return;
    const detail::TransformPlans* plans = detail::holdPlans(size);
    if (plans == nullptr)
        throw std::bad_alloc();
    _plans = plans;  // held: release() gives them up, also after a failure below
    TransformScratch& scratch = shared != nullptr ? *shared : _ownScratch;
    try
    {
        // A plan FFTW could not make counts as a failed allocation.
        if (plans->forward == nullptr || plans->inverse == nullptr)
            throw std::bad_alloc();
        scratch.reserve(size);
    }
    catch (...)
    {
        // release drops the hold that was just taken, so a failed init leaves _size 0 and holds
        // nothing.
        release();
        throw;
    }
    _scratch = &scratch;
    _size = size;
}

void OouraFFT::fft(const float* data, size_t count, float* re, float* im)
{
    if (_size == 0)
        return;
    fftw_complex* const work = bins();
    double* samples = pairs(work);
    simd::conversionKernels().widen(data, samples, count);
    // Zero-pads up to the size. This assumes count is at most _size, which AudioFFT's clamp
    // ensures.
    std::fill(samples + count, samples + _size, 0.0);
    fftw_execute_dft_r2c(_plans->forward, samples, work);
    simd::conversionKernels().narrowSplit(pairs(work), re, im, _size / 2 + 1);
    // The contract promises exact zeros in these two imaginary parts.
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
    simd::conversionKernels().widenSplit(re, im, pairs(bins()), _size / 2 + 1);
    inverseOfBins(data, add);
}

void OouraFFT::ifftAddShaped(float* data, const float* re, const float* im, const float* gains, size_t bins)
{
    if (_size == 0)
        return;
    fftw_complex* const work = this->bins();
    const size_t half = _size / 2;
    // Clamped to the n/2+1 bins. For example, size 512 with bins 400 shapes 257 bins.
    const size_t shaped = bins < half + 1 ? bins : half + 1;
    simd::conversionKernels().widenShaped(re, im, gains, pairs(work), shaped);
    for (size_t k = shaped; k <= half; ++k)
        work[k][0] = work[k][1] = 0.0;
    // Without a half-size plan (sizes above 4096, or twiddles that could not be allocated), the
    // full real inverse runs on the shaped bins instead.
    if (_plans->halfInverse == nullptr || _plans->halfTwiddles == nullptr)
    {
        inverseOfBins(data, true);
        return;
    }
    // A real signal's DC and Nyquist bins have no imaginary part, so these two are forced to zero.
    work[0][1] = 0.0;
    work[half][1] = 0.0;
    // The time scratch's n doubles hold the half-size complex input.
    fftw_complex* spectrum = reinterpret_cast<fftw_complex*>(time());
    simd::conversionKernels().halfSpectrum(pairs(work), _plans->halfTwiddles, pairs(spectrum), half);
    // The result lands interleaved in the bin scratch, where its n doubles are read as the n
    // output samples in order.
    fftw_execute_dft(_plans->halfInverse, spectrum, work);
    simd::conversionKernels().narrowScaled(pairs(work), 1.0 / static_cast<double>(_size), data, _size, true);
}

void OouraFFT::ifftOverlapAdd(const ProductSpectrum& spectrum, const OverlapAdd& into)
{
    if (_size == 0)
        return;
    const simd::ConversionKernels& kernels = simd::conversionKernels();
    const size_t half = _size / 2;
    // With no product operand, the sum alone is the spectrum.
    if (spectrum.aRe != nullptr)
        kernels.widenProduct(spectrum.sumRe, spectrum.sumIm, spectrum.aRe, spectrum.aIm, spectrum.bRe,
                             spectrum.bIm, pairs(bins()), half + 1);
    else
        kernels.widenSplit(spectrum.sumRe, spectrum.sumIm, pairs(bins()), half + 1);
    inverseInPlace();
    const double scale = 1.0 / static_cast<double>(_size);
    // Writes out[j] = x[from + j] / n + overlap[j] for j < count.
    kernels.narrowScaledSum(time() + into.from, scale, into.overlap, into.out, into.count);
    // Written after out, which is why nextOverlap may share its memory with overlap.
    if (into.nextOverlap != nullptr)
        kernels.narrowScaled(time() + half, scale, into.nextOverlap, half, false);
}

void OouraFFT::inverseInPlace()
{
    fftw_complex* const work = bins();
    const size_t half = _size / 2;
    // The real inverse reads only im[1..n/2-1], as the contract states, so these two are forced to
    // zero.
    work[0][1] = 0.0;
    work[half][1] = 0.0;
    // The plan destroys the bins, so every inverse must widen them again first.
    fftw_execute_dft_c2r(_plans->inverse, work, time());
}

void OouraFFT::inverseOfBins(float* data, bool add)
{
    inverseInPlace();
    simd::conversionKernels().narrowScaled(time(), 1.0 / static_cast<double>(_size), data, _size, add);
}

} // namespace audiofft
