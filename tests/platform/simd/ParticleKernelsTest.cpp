#include "KernelCases.hpp"
#include "ParticleKernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{

using simd::Level;
using namespace kernelcases;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

// Bit for bit equality of two floats.
void expectSameValue(float expected, float actual, const char* what)
{
    expectSameBits(std::vector<float>{expected}, std::vector<float>{actual}, what);
}

// values with its entries at the given positions (those within it) replaced.
std::vector<float> withValues(std::vector<float> values, std::initializer_list<std::pair<size_t, float>> changes)
{
    for (const auto& [at, value] : changes)
        if (at < values.size())
            values[at] = value;
    return values;
}

// The wall losses and the peaks of rows, for rows with negative values, one
// that is not a number (in a whole group of four and in the remainder) and an
// infinite one.
TEST(ParticleKernels, WallLossesAndPeaksGiveTheScalarBitsAtEveryLevel)
{
    if (fasterLevels().empty())
        GTEST_SKIP() << "this processor runs the scalar kernels only";
    const simd::ParticleKernels& scalar = simd::particleKernels(Level::scalar);
    std::mt19937 rng(13);
    forEveryCase([&](Level level, size_t n, size_t at) {
        const simd::ParticleKernels& fast = simd::particleKernels(level);
        const std::vector<float> gains = randomFloats(rng, at + n), factors = randomFloats(rng, at + n);
        const std::vector<float> sums = randomFloats(rng, at + n), terms = randomFloats(rng, at + n);
        const std::vector<float> rows[] = {
            gains,
            withValues(gains, {{at + 1, notANumber}}),
            withValues(gains, {{at + n - 1, -notANumber}}),
            withValues(gains, {{at + n / 2, -infinite}}),
        };
        for (const std::vector<float>& row : rows)
        {
            const float peak = scalar.peakMagnitude(row.data() + at, n);
            expectSameValue(peak, fast.peakMagnitude(row.data() + at, n), "peakMagnitude");

            std::vector<float> wantGains = row, wantSums = sums, gotGains = row, gotSums = sums;
            const float wantPeak = scalar.multiplyAndAdd(wantGains.data() + at, factors.data() + at,
                                                         wantSums.data() + at, terms.data() + at, n);
            const float gotPeak = fast.multiplyAndAdd(gotGains.data() + at, factors.data() + at, gotSums.data() + at,
                                                      terms.data() + at, n);
            expectSameBits(wantGains, gotGains, "multiplyAndAdd, gains");
            expectSameBits(wantSums, gotSums, "multiplyAndAdd, sums");
            expectSameValue(wantPeak, gotPeak, "multiplyAndAdd, peak");
            expectSameValue(scalar.peakMagnitude(wantGains.data() + at, n), wantPeak, "multiplyAndAdd, its peak");
        }
    });
}

// Spreads from angles, and the table columns of spreads as runs, for values
// that are not numbers, negative, -0, past the table and just below 1 (which
// round to 1), in stretches of equal values.
TEST(ParticleKernels, SpreadsAndColumnRunsGiveTheScalarBitsAtEveryLevel)
{
    if (fasterLevels().empty())
        GTEST_SKIP() << "this processor runs the scalar kernels only";
    const simd::ParticleKernels& scalar = simd::particleKernels(Level::scalar);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> around(-0.5, 1.5);
    std::bernoulli_distribution repeat(0.6);
    const double odd[] = {std::nan(""), -0.0, 0.0, 1.0, 1.0 - 1e-9, 2.0, -std::numeric_limits<double>::infinity()};
    forEveryCase([&](Level level, size_t n, size_t at) {
        const simd::ParticleKernels& fast = simd::particleKernels(level);
        std::vector<double> angles(at + n);
        for (size_t k = 0; k < angles.size(); ++k)
            angles[k] = k > 0 && repeat(rng) ? angles[k - 1] : around(rng);
        for (size_t i = 0; i < std::size(odd) && i < n; ++i)
            angles[at + (i * 5) % n] = odd[i];

        // A start of -0 keeps an angle of -0 at -0.
        for (const auto& [s0, scale] : {std::pair{-0.0, 1.0}, std::pair{0.125, 0.75}})
        {
            std::vector<float> want(at + n), got(at + n);
            scalar.spreadFromAngles(s0, scale, angles.data() + at, want.data() + at, n);
            fast.spreadFromAngles(s0, scale, angles.data() + at, got.data() + at, n);
            expectSameBits(want, got, "spreadFromAngles");
        }

        // Spreads as they come, and out of range: below the table, past its
        // last column and past the 16 bits of a column.
        std::vector<float> spread(at + n);
        for (size_t k = 0; k < spread.size(); ++k)
            spread[k] = float(angles[k]);
        struct Table
        {
            float minY, inverseStepY, lastColumn;
        };
        for (const Table& t : {Table{0.0f, 999.0f, 999.0f}, Table{0.25f, 1.0e5f, 65535.0f}, Table{0.0f, 3.0f, 0.0f}})
        {
            SCOPED_TRACE(testing::Message() << "table step " << t.inverseStepY << ", last column " << t.lastColumn);
            std::vector<uint16_t> want(at + n), got(at + n);
            scalar.spreadColumns(spread.data() + at, t.minY, t.inverseStepY, t.lastColumn, want.data() + at, n);
            fast.spreadColumns(spread.data() + at, t.minY, t.inverseStepY, t.lastColumn, got.data() + at, n);
            ASSERT_EQ(want, got) << "spreadColumns";
            if (n == 0)
                continue;
            std::vector<simd::ColumnRun> wantRuns(n), gotRuns(n);
            const size_t wantCount = scalar.columnRuns(want.data() + at, n, wantRuns.data());
            ASSERT_EQ(fast.columnRuns(want.data() + at, n, gotRuns.data()), wantCount) << "columnRuns";
            for (size_t r = 0; r < wantCount; ++r)
            {
                EXPECT_EQ(gotRuns[r].column, wantRuns[r].column) << "run " << r;
                EXPECT_EQ(gotRuns[r].end, wantRuns[r].end) << "run " << r;
            }
        }
    });
}

// The gains of an arrival (the runs' table shares shaped by air, pattern and
// band gains) with their sums, and the grain's sums, for patterns that end in
// every place of a group of four, negative band gains and a factor that is
// not a number.
TEST(ParticleKernels, GainsAndGrainSumsGiveTheScalarBitsAtEveryLevel)
{
    if (fasterLevels().empty())
        GTEST_SKIP() << "this processor runs the scalar kernels only";
    const simd::ParticleKernels& scalar = simd::particleKernels(Level::scalar);
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> runLength(1, 6);
    constexpr uint32_t columns = 50;
    forEveryCase([&](Level level, size_t n, size_t at) {
        const simd::ParticleKernels& fast = simd::particleKernels(level);
        // Runs of random lengths over the bins, the last one reaching past them.
        std::vector<simd::ColumnRun> runs;
        for (uint32_t end = 0; end < n;)
        {
            end += runLength(rng);
            runs.push_back({uint32_t(rng() % columns), end});
        }
        std::vector<float> upper(columns), lower(columns);
        for (uint32_t c = 0; c < columns; ++c)
        {
            lower[c] = unit(rng);
            upper[c] = lower[c] + unit(rng);
        }
        std::vector<float> near(at + n), far(at + n), band(at + n), pattern(at + n), magnitudes(at + n);
        for (size_t k = 0; k < at + n; ++k)
        {
            near[k] = unit(rng);
            far[k] = unit(rng);
            band[k] = unit(rng) - 0.3f;
            pattern[k] = 2.0f * unit(rng);
            magnitudes[k] = unit(rng);
        }
        for (size_t patternBins : {size_t(0), n / 2, n > 0 ? n - 1 : 0, n})
        {
            for (bool broken : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "pattern over " << patternBins << " bins"
                                                << (broken ? ", a NaN air factor" : ""));
                const std::vector<float> nearRow = broken ? withValues(near, {{at + n / 3, notANumber}}) : near;
                simd::GainFactors factors;
                factors.runs = runs.data();
                factors.runCount = runs.size();
                factors.upper = upper.data();
                factors.lower = lower.data();
                factors.level = 0.1f;
                factors.near = nearRow.data() + at;
                factors.far = far.data() + at;
                factors.nearWeight = 0.625f;
                factors.farWeight = 0.375f;
                factors.pattern = pattern.data() + at;
                factors.patternBins = patternBins;
                factors.bandGains = band.data() + at;
                factors.magnitudes = magnitudes.data() + at;
                // Room for the three values the runs' stores may reach past the bins.
                std::vector<float> want(at + n + 3, 7.0f), got(at + n + 3, 7.0f);
                const simd::GainSums wantSums = scalar.formGains(want.data() + at, n, factors);
                const simd::GainSums gotSums = fast.formGains(got.data() + at, n, factors);
                want.resize(at + n);
                got.resize(at + n);
                expectSameBits(want, got, "formGains");
                expectSameValue(wantSums.sum, gotSums.sum, "formGains, sum");
                expectSameValue(wantSums.lowest, gotSums.lowest, "formGains, lowest");
                expectSameValue(wantSums.absolute, gotSums.absolute, "formGains, absolute");

                float wantPower = 0.0f, wantMiddle = 0.0f, gotPower = 0.0f, gotMiddle = 0.0f;
                scalar.grainSums(magnitudes.data() + at, pattern.data() + at, want.data() + at, n, wantPower,
                                 wantMiddle);
                fast.grainSums(magnitudes.data() + at, pattern.data() + at, want.data() + at, n, gotPower,
                               gotMiddle);
                expectSameValue(wantPower, gotPower, "grainSums, power");
                expectSameValue(wantMiddle, gotMiddle, "grainSums, middle");
            }
        }
    });
}

} // namespace
