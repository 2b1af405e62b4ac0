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

    // Takes the cached plans of size (plans them when missing) and sizes its
    // own scratch, or uses the shared one; nothing happens when the size and
    // the scratch are unchanged. 0 frees everything.
    void init(size_t size, TransformScratch* shared) override;
    void fft(const float* data, size_t count, float* re, float* im) override;
    void ifft(float* data, const float* re, const float* im) override;
    void ifftAdd(float* data, const float* re, const float* im) override;
    void ifftAddShaped(float* data, const float* re, const float* im, const float* gains, size_t bins) override;
    void ifftOverlapAdd(const ProductSpectrum& spectrum, const OverlapAdd& into) override;

private:
    // The one inverse path of ifft and ifftAdd.
    void inverse(float* data, const float* re, const float* im, bool add);
    // The inverse of the bins in _bins into _time, unscaled.
    void inverseInPlace();
    // The inverse of the bins in _bins, scaled, into or added to data.
    // ifftAddShaped's other path runs the half-size complex inverse from _time
    // (the half spectrum) into _bins (the samples).
    void inverseOfBins(float* data, bool add);
    void release();

    // The working memory (own or shared; read at every transform, so that a
    // shared one may grow for a longer transform of another object):
    // _size/2+1 bins, also the forward's samples, and _size samples, the
    // inverse's output.
    fftw_complex* bins() const { return reinterpret_cast<fftw_complex*>(_scratch->bins()); }
    double* time() const { return _scratch->time(); }

    size_t _size = 0;                                  // transform length, samples; 0 for none
    const detail::TransformPlans* _plans = nullptr;    // shared, held until release()
    TransformScratch _ownScratch;                      // its working memory, unless shared
    TransformScratch* _scratch = nullptr;              // the working memory in use (own or shared); null: none
};

} // namespace audiofft
