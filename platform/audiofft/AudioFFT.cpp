/*
 * Forwards each AudioFFT call to its OouraFFT implementation and, after every transform, reports
 * the object's size to the watcher a test has installed. The watcher is a single process-wide
 * atomic pointer. watchTransforms swaps it and returns the previous one, and noteTransform reads
 * it on each transform.
 */
#include "AudioFFT.hpp"

#include "OouraFFT.hpp"
#include "TransformWatch.hpp"

#include <atomic>

namespace audiofft
{

namespace
{
// Null means no watcher, so noteTransform does nothing.
std::atomic<TransformWatcher*> installedWatcher{nullptr};
}

TransformWatcher* watchTransforms(TransformWatcher* watcher) noexcept
{
    // Returns the previous watcher so that a caller can put it back afterwards.
    return installedWatcher.exchange(watcher, std::memory_order_acq_rel);
}

void detail::noteTransform(size_t size) noexcept
{
    // The acquire load pairs with the exchange's release, so a watcher set up before it was
    // installed is seen fully set up.
    if (TransformWatcher* watcher = installedWatcher.load(std::memory_order_acquire))
        watcher->transformed(size);
}

detail::AudioFFTImpl::~AudioFFTImpl() = default;

AudioFFT::AudioFFT() : _impl(new OouraFFT())
{
}

AudioFFT::~AudioFFT() = default;

void AudioFFT::transformed() const
{
    // An object sized 0 runs no transform, so it reports none.
    if (_size != 0)
        detail::noteTransform(_size);
}

void AudioFFT::init(size_t size, TransformScratch* shared)
{
    // Zeroed first so that if the implementation's init throws, _size stays 0 and later calls
    // report nothing.
    _size = 0;
    _impl->init(size, shared);
    _size = size;
}

void AudioFFT::fft(const float* data, float* re, float* im)
{
    _impl->fft(data, _size, re, im);
    transformed();
}

void AudioFFT::fft(const float* data, size_t count, float* re, float* im)
{
    // The count is clamped to the size. For example, with size 1024 and count 2000, only 1024
    // floats are read.
    _impl->fft(data, count < _size ? count : _size, re, im);
    transformed();
}

void AudioFFT::ifft(float* data, const float* re, const float* im)
{
    _impl->ifft(data, re, im);
    transformed();
}

void AudioFFT::ifftAdd(float* data, const float* re, const float* im)
{
    _impl->ifftAdd(data, re, im);
    transformed();
}

void AudioFFT::ifftAddShaped(float* data, const float* re, const float* im, const float* gains, size_t bins)
{
    _impl->ifftAddShaped(data, re, im, gains, bins);
    transformed();
}

void AudioFFT::ifftOverlapAdd(const ProductSpectrum& spectrum, const OverlapAdd& into)
{
    _impl->ifftOverlapAdd(spectrum, into);
    transformed();
}

} // namespace audiofft
