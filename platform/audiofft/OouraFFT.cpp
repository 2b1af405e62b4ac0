#include "OouraFFT.hpp"

#include "AudioFFTPlans.hpp"

#include <new>

namespace audiofft
{

OouraFFT::~OouraFFT()
{
    release();
}

void OouraFFT::release()
{
    fftw_free(_time);
    fftw_free(_bins);
    _time = nullptr;
    _bins = nullptr;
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
    double* time = fftw_alloc_real(size);
    fftw_complex* bins = fftw_alloc_complex(size / 2 + 1);
    if (plans == nullptr || plans->forward == nullptr || plans->inverse == nullptr || time == nullptr || bins == nullptr)
    {
        fftw_free(time);
        fftw_free(bins);
        throw std::bad_alloc();
    }
    _plans = plans;
    _time = time;
    _bins = bins;
    _size = size;
}

void OouraFFT::fft(const float* data, float* re, float* im)
{
    if (_size == 0)
        return;
    for (size_t i = 0; i < _size; ++i)
        _time[i] = data[i];
    fftw_execute_dft_r2c(_plans->forward, _time, _bins);
    const size_t bins = _size / 2 + 1;
    for (size_t k = 0; k < bins; ++k)
    {
        re[k] = static_cast<float>(_bins[k][0]);
        im[k] = static_cast<float>(_bins[k][1]);
    }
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
    const size_t half = _size / 2;
    for (size_t k = 0; k <= half; ++k)
    {
        _bins[k][0] = re[k];
        _bins[k][1] = (k == 0 || k == half) ? 0.0 : static_cast<double>(im[k]);
    }
    fftw_execute_dft_c2r(_plans->inverse, _bins, _time);
    const double scale = 1.0 / static_cast<double>(_size);
    if (add)
    {
        for (size_t i = 0; i < _size; ++i)
            data[i] += static_cast<float>(_time[i] * scale);
    }
    else
    {
        for (size_t i = 0; i < _size; ++i)
            data[i] = static_cast<float>(_time[i] * scale);
    }
}

} // namespace audiofft
