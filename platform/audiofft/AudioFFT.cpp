#include "AudioFFT.hpp"

#include "OouraFFT.hpp"

namespace audiofft
{

detail::AudioFFTImpl::~AudioFFTImpl() = default;

AudioFFT::AudioFFT() : _impl(new OouraFFT())
{
}

AudioFFT::~AudioFFT() = default;

void AudioFFT::init(size_t size)
{
    _impl->init(size);
}

void AudioFFT::fft(const float* data, float* re, float* im)
{
    _impl->fft(data, re, im);
}

void AudioFFT::ifft(float* data, const float* re, const float* im)
{
    _impl->ifft(data, re, im);
}

void AudioFFT::ifftAdd(float* data, const float* re, const float* im)
{
    _impl->ifftAdd(data, re, im);
}

void AudioFFT::ifftAddShaped(float* data, const float* re, const float* im, const float* gains, size_t bins)
{
    _impl->ifftAddShaped(data, re, im, gains, bins);
}

} // namespace audiofft
