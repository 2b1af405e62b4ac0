#pragma once

// Real-to-complex transforms of power-of-two sizes for the convolvers and the
// grain spectra.
//
// Conventions every caller relies on:
//  - init(n) prepares size n (again whenever n changes); init(0) leaves an object
//    that holds no transform (its transforms then do nothing). After init no
//    transform allocates memory.
//  - fft(data, re, im): n floats in, n/2+1 bins out in split arrays (bin k at
//    index k), unscaled, negative exponent: X[k] = sum x[j] e^(-2 pi i jk/n).
//    im[0] and im[n/2] are written as 0. fft(data, count, re, im) transforms
//    count floats followed by zeros, bit for bit as fft of the padded array.
//  - ifft(data, re, im): the inverse, scaled by 1/n; reads re[0..n/2] and
//    im[1..n/2-1]; overwrites the n output samples.
//  - ifftAdd(data, re, im): the same inverse, each result sample added (in
//    float) to the sample already in data. Shares ifft's code path, so it equals
//    ifft into scratch plus an add, bit for bit.
//  - ifftAddShaped(data, re, im, gains, bins): ifftAdd of the spectrum whose
//    bin k < bins is (re[k] * gains[k], im[k] * gains[k]), each product rounded
//    to float, and whose other bins are 0: the tracer's grains, shaped straight
//    into the transform's input. For sizes up to 4096 it runs as a complex
//    inverse of half the size: the samples are those of forming that spectrum
//    in float arrays and calling ifftAdd, but for the double rounding inside
//    the transform (each sample rounds to the same float or a neighbour).
//  - ifftOverlapAdd(spectrum, into): the inverse of sum + a * b (formed in
//    float bin by bin, as a multiply-accumulate into sum would), its samples
//    rounded to float as ifft's and added to an overlap, with only the
//    samples asked for rounded at all: bit for bit ifft of the product
//    spectrum into scratch followed by the float sums and copies.
//  - Inputs and outputs are floats; the transform computes in double and rounds
//    each result to float.
//
// Threads: an object is used by one thread at a time; any number of objects may
// run at once (they share only the process-wide plans, AudioFFTPlans.hpp, and
// the TransformScratch given to their init: objects sharing one run on one
// thread, one transform after another). init plans only a size that
// preparePlans has not prepared.
//
// Tests count the transforms run through a watcher (TransformWatch.hpp).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace audiofft
{

// The double-precision working memory of transforms (nothing is kept in it
// from one transform to the next), for transforms of up to capacity()
// samples: objects run one after another on one thread may share one instead
// of holding their own (AudioFFT::init).
class TransformScratch
{
public:
    TransformScratch() = default;
    ~TransformScratch();
    TransformScratch(const TransformScratch&) = delete;
    TransformScratch& operator=(const TransformScratch&) = delete;

    // Makes room for transforms of up to size samples (keeps a larger room).
    // Throws std::bad_alloc.
    void reserve(size_t size);
    void clear();
    size_t capacity() const { return _capacity; }

    // capacity/2 + 1 complex values (interleaved) and capacity values, aligned
    // as FFTW wants them.
    double* bins() const { return _bins; }
    double* time() const { return _time; }

private:
    double* _bins = nullptr;  // capacity/2 + 1 interleaved complex values
    double* _time = nullptr;  // capacity values
    size_t _capacity = 0;     // samples of the longest transform it serves
};

// The spectrum of an ifftOverlapAdd: sum + a * b, bin by bin; with a null a,
// sum alone.
struct ProductSpectrum
{
    const float* sumRe = nullptr;
    const float* sumIm = nullptr;
    const float* aRe = nullptr;
    const float* aIm = nullptr;
    const float* bRe = nullptr;
    const float* bIm = nullptr;
};

// Where an ifftOverlapAdd of size n puts the inverse x (each sample rounded to
// float): out[j] = x[from + j] + overlap[j] for j < count, then, with
// nextOverlap, nextOverlap[j] = x[n/2 + j] for j < n/2. nextOverlap may hold
// overlap (it is written after out); out may not.
struct OverlapAdd
{
    size_t from = 0;
    size_t count = 0;
    const float* overlap = nullptr;
    float* out = nullptr;
    float* nextOverlap = nullptr;
};

namespace detail
{

// The implementation interface behind AudioFFT.
class AudioFFTImpl
{
public:
    AudioFFTImpl() = default;
    virtual ~AudioFFTImpl();
    AudioFFTImpl(const AudioFFTImpl&) = delete;
    AudioFFTImpl& operator=(const AudioFFTImpl&) = delete;

    virtual void init(size_t size, TransformScratch* shared) = 0;
    virtual void fft(const float* data, size_t count, float* re, float* im) = 0;
    virtual void ifft(float* data, const float* re, const float* im) = 0;
    virtual void ifftAdd(float* data, const float* re, const float* im) = 0;
    virtual void ifftAddShaped(float* data, const float* re, const float* im, const float* gains,
                               size_t bins) = 0;
    virtual void ifftOverlapAdd(const ProductSpectrum& spectrum, const OverlapAdd& into) = 0;
};

} // namespace detail

// The transform object the rest of the code uses; forwards to its implementation
// (OouraFFT).
class AudioFFT
{
public:
    AudioFFT();
    ~AudioFFT();
    AudioFFT(const AudioFFT&) = delete;
    AudioFFT& operator=(const AudioFFT&) = delete;

    // Prepares size n (a power of two), or no transform for 0. With shared
    // scratch (outliving the object's use; grown to n samples where smaller)
    // the object keeps no working memory of its own. Throws std::bad_alloc.
    void init(size_t size, TransformScratch* shared = nullptr);
    // n samples in, n/2+1 unscaled bins out.
    void fft(const float* data, float* re, float* im);
    // count samples (at most n), then zeros, in; n/2+1 unscaled bins out.
    void fft(const float* data, size_t count, float* re, float* im);
    // n/2+1 bins in, n samples out, scaled by 1/n.
    void ifft(float* data, const float* re, const float* im);
    // As ifft, but adds the n result samples into data.
    void ifftAdd(float* data, const float* re, const float* im);
    // As ifftAdd of the spectrum (re, im) times gains over its first bins
    // (at most n/2+1), zero beyond.
    void ifftAddShaped(float* data, const float* re, const float* im, const float* gains, size_t bins);
    // The inverse of a sum plus a product, overlap-added (the convolvers'
    // output step).
    void ifftOverlapAdd(const ProductSpectrum& spectrum, const OverlapAdd& into);

    // Bins of a transform of size n: n/2 + 1.
    static size_t ComplexSize(size_t size) { return size / 2 + 1; }

private:
    // Tells a test's watcher of the transform just run (TransformWatch.hpp).
    void transformed() const;

    std::unique_ptr<detail::AudioFFTImpl> _impl;
    size_t _size = 0;  // transform length, samples; 0 for none
};

} // namespace audiofft
