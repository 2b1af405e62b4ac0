/*
 * Checks NoiseSpectrum: a time record of fftSize samples plus its half-spectrum of complexSize
 * real and imaginary bins. Each is sized from a requested length rounded to the nearest power of
 * two. init fills a random burst scaled to unit energy with DC removed, initImpulse places one
 * unit sample mid-record, and initZero leaves it all zero. Every form keeps an fft object that can
 * add an inverse transform into a caller's buffer. The helpers measure time-domain energy and bin
 * magnitude in double.
 */
#include "NoiseSpectrum.hpp"

#include "AudioFFTPlans.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

double timeEnergy(const NoiseSpectrum& s)
{
    double e = 0.0;
    for (float v : s.time)
        e += static_cast<double>(v) * v;
    return e;
}

double magnitude(const NoiseSpectrum& s, size_t k)
{
    return std::hypot(static_cast<double>(s.real[k]), static_cast<double>(s.imag[k]));
}

TEST(NoiseSpectrum, SizesFollowTheNearestPowerOfTwo)
{
    struct Case
    {
        size_t length, blockSize;
    };
    // Ties round up. For example, 96 is 32 from both 64 and 128 and goes to 128, 6 goes to 8, 95
    // is nearer 64, 5 is nearer 4, and 0 gives 1.
    const Case cases[] = {{128, 128}, {96, 128}, {95, 64}, {1, 1}, {0, 1}, {3, 4}, {5, 4}, {6, 8}, {200, 256}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        NoiseSpectrum s;
        s.init(c.length, 44100.0f, 1.0f);
        EXPECT_EQ(s.blockSize, c.blockSize);
        // The record holds two blocks, and the half-spectrum runs from DC to Nyquist, so it has
        // one bin more than a block.
        EXPECT_EQ(s.fftSize, 2 * c.blockSize);
        EXPECT_EQ(s.complexSize, c.blockSize + 1);
        EXPECT_EQ(s.time.size(), s.fftSize);
        EXPECT_EQ(s.real.size(), s.complexSize);
        EXPECT_EQ(s.imag.size(), s.complexSize);
        EXPECT_EQ(s.sampleRate, 44100.0f);
    }
}

TEST(NoiseSpectrum, BurstHasUnitEnergyZeroDcAndFlatMagnitude)
{
    for (size_t length : {size_t(128), size_t(16), size_t(1)})
    {
        SCOPED_TRACE(length);
        NoiseSpectrum s;
        s.init(length, 48000.0f, 1.0f);
        EXPECT_NEAR(timeEnergy(s), 1.0, 1e-5);
        // The last forward transform leaves the zeroed DC bin at float rounding.
        EXPECT_NEAR(s.real[0], 0.0f, 1e-6f);
        EXPECT_EQ(s.imag[0], 0.0f);
        const double n = static_cast<double>(s.fftSize);
        // By Parseval, a unit-energy record has spectral energy n. With DC zero, the n - 1 bins
        // share that energy equally, giving each a magnitude of sqrt(n/(n-1)).
        const double expected = std::sqrt(n / (n - 1.0));  // 1.00196 for 256
        for (size_t k = 1; k < s.complexSize; ++k)
            ASSERT_NEAR(magnitude(s, k), expected, 1e-4) << k;
    }
}

TEST(NoiseSpectrum, EveryBurstIsNewAndTheAmplitudeIsNormalisedAway)
{
    NoiseSpectrum a, b;
    a.init(128, 48000.0f, 1.0f);
    b.init(128, 48000.0f, 1.0f);
    // Without reseeding, two bursts differ. With the same seed, amplitudes 1 and 40 give the same
    // samples, since scaling to unit energy removes the amplitude.
    EXPECT_NE(a.time, b.time);

    // The same random draws at another amplitude give the same burst.
    std::srand(1234);
    a.init(128, 48000.0f, 1.0f);
    std::srand(1234);
    b.init(128, 48000.0f, 40.0f);
    for (size_t i = 0; i < a.fftSize; ++i)
        ASSERT_NEAR(a.time[i], b.time[i], 1e-6f) << i;
}

TEST(NoiseSpectrum, ImpulseIsACentredPulseWithAlternatingUnitBins)
{
    NoiseSpectrum s;
    s.initImpulse(128, 48000.0f);
    ASSERT_EQ(s.fftSize, 256u);
    for (size_t i = 0; i < s.fftSize; ++i)
        ASSERT_EQ(s.time[i], i == 128 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(s.real[0], 0.0f);
    EXPECT_EQ(s.imag[0], 0.0f);
    for (size_t k = 1; k < s.complexSize; ++k)
    {
        // A unit sample delayed by n/2 has bin k equal to e^(-iπk) = (-1)^k, so bin 1 is -1 and
        // bin 2 is +1.
        ASSERT_NEAR(s.real[k], (k % 2 == 0) ? 1.0f : -1.0f, 1e-6f) << k;
        ASSERT_NEAR(s.imag[k], 0.0f, 1e-6f) << k;
    }
}

TEST(NoiseSpectrum, GrainRecordIsZeroAndItsTransformAddsIntoAResponse)
{
    NoiseSpectrum grain;
    grain.init(128, 48000.0f, 1.0f);  // a record that held a burst is zeroed again
    // Clears a record that had held a burst, with its fft still attached.
    grain.initZero(128, 48000.0f);
    ASSERT_NE(grain.fft, nullptr);
    EXPECT_EQ(grain.fftSize, 256u);
    for (float v : grain.time)
        ASSERT_EQ(v, 0.0f);
    for (size_t k = 0; k < grain.complexSize; ++k)
        ASSERT_TRUE(grain.real[k] == 0.0f && grain.imag[k] == 0.0f) << k;

    // A DC bin of 256 adds 1 to each of the grain's 256 samples.
    grain.real[0] = 256.0f;
    std::vector<float> response(300, 0.5f);
    // The inverse divides by fftSize and adds onto the buffer from offset 10, so only samples 10
    // to 265 change.
    grain.fft->ifftAdd(response.data() + 10, grain.real.data(), grain.imag.data());
    for (size_t i = 0; i < response.size(); ++i)
        ASSERT_EQ(response[i], (i >= 10 && i < 266) ? 1.5f : 0.5f) << i;
}

TEST(NoiseSpectrum, RebuildingAtTheSameLengthReusesItsStorage)
{
    // The grains' 256-point transform is one the Engine prepares: a tracer's
    // records never plan one in an audio block.
    audiofft::preparePlans({256, 1024, 8192});
    // The count of planned sizes must not grow while the record below is rebuilt.
    const size_t planned = audiofft::detail::plannedSizeCount();
    NoiseSpectrum s;
    s.init(128, 48000.0f, 1.0f);
    const float* time = s.time.data();
    const float* real = s.real.data();
    const audiofft::AudioFFT* fft = s.fft.get();
    s.init(128, 48000.0f, 1.0f);
    s.initImpulse(128, 44100.0f);
    // Rebuilding at the same length keeps the buffers and the fft object, even across init,
    // initImpulse and a new sample rate.
    EXPECT_EQ(s.time.data(), time);
    EXPECT_EQ(s.real.data(), real);
    EXPECT_EQ(s.fft.get(), fft);
    EXPECT_EQ(s.sampleRate, 44100.0f);
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned);
}

} // namespace
