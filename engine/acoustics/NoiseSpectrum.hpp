#pragma once

// One short signal in its time form and its spectrum, with the transform object
// that converts between them: the grains of the particle tracer.
//
// The tracer keeps three of these per source (ParticleSystem): the impulse record
// (initImpulse: a pulse in the middle of the block, so the direct sound is clean),
// the noise record (init: a fresh unit-energy burst with flat magnitude and random
// phases every tracing iteration, so reflections are decorrelated) and the grain
// record (initZero: sized and zero), whose bins 0..binCount-1 it writes for each
// arrival before adding the grain into a response with fft->ifftAdd.
//
// Bin k stands for k * sampleRate / fftSize Hz; with length 128 (Engine::binCount)
// bins 0..127 are the engine's frequency bins.
//
// Used on the audio thread by the tracer that owns it, under the Engine's shared
// hold. Re-initialising a record with the same length reuses its arrays and its
// transform object, so the per-iteration rebuild allocates nothing; a new length
// reallocates (and the transform size must then have been prepared, or it plans).

#include "AudioFFT.hpp"

#include <cstddef>
#include <memory>
#include <vector>

struct NoiseSpectrum
{
    NoiseSpectrum();
    ~NoiseSpectrum();
    NoiseSpectrum(NoiseSpectrum&&) noexcept;
    NoiseSpectrum& operator=(NoiseSpectrum&&) noexcept;
    NoiseSpectrum(const NoiseSpectrum&) = delete;
    NoiseSpectrum& operator=(const NoiseSpectrum&) = delete;

    // A noise burst: unit energy in time, zero DC bin, equal magnitude
    // sqrt(fftSize / (fftSize - 1)) in bins 1..fftSize/2 and random phases (one
    // call of rand() per bin 1..complexSize-1). The amplitude only scales the first
    // random spectrum; the normalisations remove it. length 0 counts as 1.
    void init(size_t length, float sampleRate, float amplitude);

    // A unit pulse at time[blockSize] and its spectrum (magnitude 1, linear phase),
    // with the DC bin set to 0.
    void initImpulse(size_t length, float sampleRate);

    // Sized, all zero, transform prepared: the grain record.
    void initZero(size_t length, float sampleRate);

    // The power of two nearest to length (ties go to the larger; 0 and 1 give 1).
    static size_t nearestPowerOfTwo(size_t length);

    float sampleRate = -1.0f;                  // rate given to the last init, Hz
    size_t blockSize = 0;                      // power of two nearest to the requested length
    size_t fftSize = 0;                        // 2 x blockSize, samples
    size_t complexSize = 0;                    // fftSize / 2 + 1 bins
    std::vector<float> time;                   // fftSize samples: the time form
    std::vector<float> real;                   // complexSize real parts of the spectrum
    std::vector<float> imag;                   // complexSize imaginary parts of the spectrum
    std::unique_ptr<audiofft::AudioFFT> fft;   // owned; transforms of fftSize, null before init
};
