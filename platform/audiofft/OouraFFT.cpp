#include "OouraFFT.hpp"

#include "AudioFFTPlans.hpp"
#include "ConversionKernels.hpp"

#include <new>

namespace audiofft
{

namespace
{

// The conversions run on the SIMD kernels of the level chosen for the process
// (SimdLevel.hpp); complex values are fftw_complex's interleaved pairs.

double* pairs(fftw_complex* bins)
{
    return &bins[0][0];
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
    simd::conversionKernels().widen(data, time, _size);
    fftw_execute_dft_r2c(_plans->forward, time, _bins);
    simd::conversionKernels().narrowSplit(pairs(_bins), re, im, _size / 2 + 1);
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
    simd::conversionKernels().widenSplit(re, im, pairs(_bins), _size / 2 + 1);
    inverseOfBins(data, add);
}

void OouraFFT::ifftAddShaped(float* data, const float* re, const float* im, const float* gains, size_t bins)
{
    if (_size == 0)
        return;
    const size_t half = _size / 2;
    const size_t shaped = bins < half + 1 ? bins : half + 1;
    simd::conversionKernels().widenShaped(re, im, gains, pairs(_bins), shaped);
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
    simd::conversionKernels().halfSpectrum(pairs(_bins), _plans->halfTwiddles, pairs(spectrum), half);
    fftw_execute_dft(_plans->halfInverse, spectrum, _bins);
    simd::conversionKernels().narrowScaled(pairs(_bins), 1.0 / static_cast<double>(_size), data, _size, true);
}

void OouraFFT::inverseOfBins(float* data, bool add)
{
    const size_t half = _size / 2;
    _bins[0][1] = 0.0;
    _bins[half][1] = 0.0;
    fftw_execute_dft_c2r(_plans->inverse, _bins, _time);
    simd::conversionKernels().narrowScaled(_time, 1.0 / static_cast<double>(_size), data, _size, add);
}

} // namespace audiofft
