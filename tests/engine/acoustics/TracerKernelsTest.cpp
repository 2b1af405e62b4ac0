/*
 * Checks three tracer kernels. spreadRuns splits per-bin spreads into runs of neighbouring bins
 * that share one column of the baked Gaussian. peakMagnitude returns the largest absolute value
 * and turns a NaN into infinity. grainLeast gives a lower bound on a shaped grain's largest
 * sample, tested against a real inverse transform from AudioFFT::ifftAddShaped alongside the
 * matching upper bound. Fixed rand() seeds make each run repeatable.
 */
#include "TracerKernels.hpp"

#include "AudioFFT.hpp"
#include "BakedIntensityGaussian.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace tracer;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

const BakedIntensityGaussian& table()
{
    // Shared across tests and baked once, as in the table tests.
    static const BakedIntensityGaussian baked;
    return baked;
}

// A value in [0, 1) from rand().
float unit()
{
    // rand() returns an int, so it is at most 2^31 - 1, and dividing by 2^31 keeps the result
    // below 1.
    return float(std::rand()) / 2147483648.0f;
}
} // namespace

// The runs give each bin the column a plain lookup gives it, for bin counts
// that leave a tail after the four-wide and eight-wide steps, and for spreads
// that are not numbers, negative or past the table.
TEST(TracerKernels, SpreadRunsGiveEveryBinItsTableColumn)
{
    std::srand(3);
    for (size_t bins : {size_t(1), size_t(3), size_t(7), size_t(9), size_t(13), size_t(128)})
    {
        SCOPED_TRACE(bins);
        std::vector<float> spread(bins);
        for (size_t k = 0; k < bins; ++k)
        {
            // Stretches of equal spreads with steps between, as wall losses make them.
            spread[k] = k > 0 && unit() < 0.6f ? spread[k - 1] : unit();
        }
        const float odd[] = {notANumber, -0.5f, 1.7f, infinite, -infinite, 0.0f, 1.0f};
        for (size_t i = 0; i < std::size(odd) && i < bins; ++i)
            spread[(i * 5) % bins] = odd[i];
        // There can be at most one run per bin, so both buffers hold one entry per bin.
        std::vector<uint16_t> scratch(bins);
        std::vector<ColumnRun> runs(bins);
        const size_t count = spreadRuns(table(), spread.data(), bins, scratch.data(), runs.data());
        ASSERT_GE(count, 1u);
        ASSERT_LE(count, bins);
        // Each run ends where the next begins, and the last ends at the bin count, so together
        // they cover every bin once.
        EXPECT_EQ(runs[count - 1].end, bins);
        size_t from = 0;
        for (size_t r = 0; r < count; ++r)
        {
            SCOPED_TRACE(r);
            ASSERT_GT(runs[r].end, from);
            if (r > 0)
            {
                // Neighbouring bins with equal columns must be merged, so adjacent runs always
                // differ in column.
                EXPECT_NE(runs[r].column, runs[r - 1].column);
            }
            for (size_t k = from; k < runs[r].end; ++k)
            {
                // This is the plain lookup. NaN and negative spreads fail the comparison and give
                // column 0, while large or infinite spreads clamp to 999. A spread of 0.5 gives
                // 0.5·500 = 250.
                const float columnF = (spread[k] - table().minY) * table().inverseStepY;
                const uint32_t expected =
                    columnF >= 0.0f ? uint32_t(std::min(columnF, float(table().countY - 1))) : 0u;
                EXPECT_EQ(runs[r].column, expected) << "bin " << k << ", spread " << spread[k];
            }
            from = runs[r].end;
        }
    }
}

TEST(TracerKernels, PeakMagnitudeIsTheLargestMagnitudeAndInfiniteForANaN)
{
    for (size_t count : {size_t(0), size_t(1), size_t(6), size_t(128)})
    {
        SCOPED_TRACE(count);
        std::vector<float> values(count);
        for (size_t k = 0; k < count; ++k)
            values[k] = (k % 2 == 0 ? 1.0f : -1.0f) * float(k % 5);
        float expected = 0.0f;
        for (float v : values)
            expected = std::max(expected, std::fabs(v));
        EXPECT_EQ(peakMagnitude(values.data(), count), expected);
        if (count == 0)
            continue;
        values[count - 1] = -9.0f;
        EXPECT_EQ(peakMagnitude(values.data(), count), 9.0f);
        // With one value, the NaN replaces the -9, but the result must still be infinite.
        values[count / 2] = notANumber;
        EXPECT_EQ(peakMagnitude(values.data(), count), infinite);
    }
}

// The two bounds of a grain's largest sample hold it between them, for a
// pulse and a noise burst with smooth, uneven and sparse gains.
TEST(TracerKernels, GrainBoundsHoldTheGrainsLargestSample)
{
    constexpr size_t fftSize = 256;
    constexpr size_t bins = 128;
    audiofft::AudioFFT fft;
    fft.init(fftSize);
    std::srand(5);
    for (int spectrum = 0; spectrum < 2; ++spectrum)
    {
        std::vector<float> re(bins + 1, 0.0f);
        std::vector<float> im(bins + 1, 0.0f);
        for (size_t k = 1; k < bins; ++k)
        {
            // Phase πk gives (-1)^k unit bins, which is a pulse, and random phases give a
            // unit-magnitude noise burst. The DC and Nyquist bins stay zero.
            const double phase = spectrum == 0 ? 3.14159265358979 * double(k) : 6.2831853 * double(unit());
            re[k] = float(std::cos(phase));
            im[k] = float(std::sin(phase));
        }
        std::vector<float> magnitudes(bins);
        std::vector<float> alternating(bins);
        for (size_t k = 0; k < bins; ++k)
        {
            magnitudes[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
            // For the pulse, this flips the odd bins' -1 to +1, so every entry is 1.
            alternating[k] = k % 2 == 0 ? re[k] : -re[k];
        }
        for (int shape = 0; shape < 3; ++shape)
        {
            SCOPED_TRACE(testing::Message() << "spectrum " << spectrum << ", gains " << shape);
            std::vector<float> gains(bins);
            for (size_t k = 0; k < bins; ++k)
            {
                if (shape == 0)
                    gains[k] = 0.3f * std::exp2(-float(k) / 40.0f);
                else if (shape == 1)
                    gains[k] = unit() - 0.3f;
                else
                    gains[k] = k == 17 || k == 90 ? 1e-3f : 0.0f;
            }
            std::vector<float> grain(fftSize, 0.0f);
            // The gains shape each bin's contribution as the grain is added into an all-zero
            // record.
            fft.ifftAddShaped(grain.data(), re.data(), im.data(), gains.data(), bins);
            float largest = 0.0f;
            for (float v : grain)
                largest = std::max(largest, std::fabs(v));
            ASSERT_GT(largest, 0.0f);
            float absolute = 0.0f;
            for (size_t k = 0; k < bins; ++k)
                absolute += std::fabs(magnitudes[k] * gains[k]);
            // By the triangle inequality, each bin adds at most 2·|magnitude·gain|/fftSize to any
            // sample.
            const float most = 2.0f * absolute / float(fftSize);
            // This is the lower bound, built from magnitudes, alternating-sign real parts and
            // gains.
            const float least = grainLeast(magnitudes.data(), alternating.data(), gains.data(), bins, fftSize);
            EXPECT_LE(largest, most * 1.0001f);
            EXPECT_GE(largest, least * 0.9999f);
            EXPECT_GT(least, 0.0f);
            // A pulse's bound is its peak, up to rounding.
            if (spectrum == 0 && shape == 0)
            {
                // For the pulse with smooth positive gains, the bound meets the peak within a
                // relative 1e-5.
                EXPECT_NEAR(least, largest, 1e-5f * largest);
            }
        }
    }
}
