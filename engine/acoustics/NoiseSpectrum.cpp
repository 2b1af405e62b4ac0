/*
 * Builds spectra for a frame twice the power of two nearest the requested length. initZero sets
 * the sizes, prepares the transform and zeroes the buffers. initImpulse then takes the spectrum of
 * a unit impulse in the middle of the frame. init instead makes Hann-windowed random-phase noise,
 * normalises the spectrum to unit magnitude and then unit energy, and leaves real and imag as the
 * spectrum of that noise scaled to unit energy in time.
 */
#include "NoiseSpectrum.hpp"

#include <cmath>
#include <cstdlib>

NoiseSpectrum::NoiseSpectrum() = default;
NoiseSpectrum::~NoiseSpectrum() = default;
NoiseSpectrum::NoiseSpectrum(NoiseSpectrum&&) noexcept = default;
NoiseSpectrum& NoiseSpectrum::operator=(NoiseSpectrum&&) noexcept = default;

size_t NoiseSpectrum::nearestPowerOfTwo(size_t length)
{
    size_t upper = 1;
    while (upper < length)
        upper <<= 1;
    const size_t lower = upper / 2;
    // Ties go to the upper power: length 6 gives 8, 5 gives 4, and 0 and 1 give 1.
    return (lower > 0 && length - lower < upper - length) ? lower : upper;
}

void NoiseSpectrum::initZero(size_t length, float rate)
{
    sampleRate = rate;
    blockSize = nearestPowerOfTwo(length);
    fftSize = 2 * blockSize;
    complexSize = audiofft::AudioFFT::ComplexSize(fftSize);
    // The transform object is made once and re-initialised for each size.
    if (!fft)
        fft.reset(new audiofft::AudioFFT());
    fft->init(fftSize);
    time.assign(fftSize, 0.0f);
    real.assign(complexSize, 0.0f);
    imag.assign(complexSize, 0.0f);
}

void NoiseSpectrum::initImpulse(size_t length, float rate)
{
    initZero(length, rate);
    // Sample blockSize is the middle of the fftSize frame.
    time[blockSize] = 1.0f;
    fft->fft(time.data(), real.data(), imag.data());
    real[0] = 0.0f;
    imag[0] = 0.0f;
}

namespace
{

// Multiplies every value of v by factor.
void scale(std::vector<float>& v, double factor)
{
    for (float& x : v)
        x = static_cast<float>(x * factor);
}

} // namespace

void NoiseSpectrum::init(size_t length, float rate, float amplitude)
{
    initZero(length, rate);

    // Random phases, flat magnitude; the DC bin stays 0.
    const double twoPi = 2.0 * M_PI;
    for (size_t k = 1; k < complexSize; ++k)
    {
        // rand() is scaled by 2^-31, so the phase stays below 2 pi for any RAND_MAX up to 2^31 -
        // 1.
        const double phi = static_cast<double>(std::rand()) * (1.0 / 2147483648.0) * twoPi;
        real[k] = static_cast<float>(std::cos(phi) * amplitude / static_cast<double>(complexSize));
        imag[k] = static_cast<float>(std::sin(phi) * amplitude / static_cast<double>(complexSize));
    }
    fft->ifft(time.data(), real.data(), imag.data());

    // Hann window: 0 at the first sample, 1 in the middle.
    for (size_t i = 0; i < fftSize; ++i)
    {
        const float position = static_cast<float>(i) / static_cast<float>(fftSize);
        // cos(2 pi p + pi) = -cos(2 pi p), so the factor is 0.5 (1 - cos 2 pi p): 0 at i = 0 and 1
        // at i = fftSize / 2.
        time[i] = static_cast<float>(time[i] * 0.5 * (1.0 + std::cos(twoPi * position + M_PI)));
    }
    fft->fft(time.data(), real.data(), imag.data());

    // Unit magnitude in every bin, then unit energy over the spectrum.
    for (size_t k = 0; k < complexSize; ++k)
    {
        const double magnitude = std::sqrt(static_cast<double>(real[k]) * real[k] + static_cast<double>(imag[k]) * imag[k]);
        // Bins of zero magnitude stay zero instead of being divided.
        if (magnitude > 0.0)
        {
            real[k] = static_cast<float>(real[k] / magnitude);
            imag[k] = static_cast<float>(imag[k] / magnitude);
        }
    }
    double energy = 0.0;
    for (size_t k = 0; k < complexSize; ++k)
        energy += static_cast<double>(real[k]) * real[k] + static_cast<double>(imag[k]) * imag[k];
    if (energy > 0.0)
    {
        scale(real, 1.0 / std::sqrt(energy));
        scale(imag, 1.0 / std::sqrt(energy));
    }
    // DC is cleared after the energy sum, so its share is taken out of the unit total.
    real[0] = 0.0f;
    imag[0] = 0.0f;

    // Unit energy in time, and the spectrum of that.
    fft->ifft(time.data(), real.data(), imag.data());
    energy = 0.0;
    for (float x : time)
        energy += static_cast<double>(x) * x;
    if (energy > 0.0)
        scale(time, 1.0 / std::sqrt(energy));
    // This final transform overwrites the unit-energy spectrum above with the spectrum of the time
    // signal as normalised.
    fft->fft(time.data(), real.data(), imag.data());
}
