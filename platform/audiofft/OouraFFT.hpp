#pragma once

// The transform implementation behind AudioFFT: FFTW in double precision on the
// process-wide cached plans (AudioFFTPlans.hpp), on its own aligned double
// scratch, since FFTW wants aligned arrays and its complex-to-real transform
// destroys its input. The forward transform runs in place in the bins, the
// inverse from the bins into the samples (the faster way for each).
// Conventions: AudioFFT.hpp.

#include "AudioFFT.hpp"

#include <fftw3.h>

namespace audiofft
{

namespace detail
{
struct TransformPlans;
}

class OouraFFT final : public detail::AudioFFTImpl
{
public:
    OouraFFT() = default;
    ~OouraFFT() override;

    // Takes the cached plans of size (plans them when missing) and sizes the
    // scratch; nothing happens when the size is unchanged. 0 frees everything.
    void init(size_t size) override;
    void fft(const float* data, float* re, float* im) override;
    void ifft(float* data, const float* re, const float* im) override;
    void ifftAdd(float* data, const float* re, const float* im) override;
    void ifftAddShaped(float* data, const float* re, const float* im, const float* gains, size_t bins) override;

private:
    // The one inverse path of ifft and ifftAdd.
    void inverse(float* data, const float* re, const float* im, bool add);
    // The inverse of the bins in _bins, scaled, into or added to data.
    // ifftAddShaped's other path runs the half-size complex inverse from _time
    // (the half spectrum) into _bins (the samples).
    void inverseOfBins(float* data, bool add);
    void release();

    size_t _size = 0;                                  // transform length, samples; 0 for none
    const detail::TransformPlans* _plans = nullptr;    // shared, never freed
    fftw_complex* _bins = nullptr;                     // _size/2+1 bins of scratch; the forward's samples too
    double* _time = nullptr;                           // _size samples of scratch: the inverse's output
};

} // namespace audiofft
