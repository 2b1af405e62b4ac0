/*
 * Tests Pattern from its input rows to its baked grid. addBand turns degree rows into radians in
 * [0, 2π), writes them back into the caller's rows, sorts them and drops near-duplicates.
 * PatternBand::levelAt interpolates in angle and holds the ends without wrapping. Pattern::levelAt
 * blends the bracketing bands linearly in frequency. bake and prepare turn those levels into a
 * grid of linear gains, one row per angle and one column per bin, and prepare bakes again only
 * when its settings change or the pattern is dirty. gridRow picks the row for a direction relative
 * to an orientation. omniPattern returns one shared flat pattern.
 */
#include "Pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Rows = std::vector<std::array<float, 2>>;

// The conversion is done in double and cast once, so the expected radians round the same way each
// time.
constexpr double kPi = 3.141592653589793;

float radians(double degrees)
{
    return static_cast<float>(degrees * kPi / 180.0);
}

// The returned reference points into pattern.bands, so callers use it before adding another band.
const PatternBand& addedBand(Pattern& pattern, Rows rows, float frequency = 1000.0f)
{
    pattern.addBand(rows, frequency);
    return pattern.bands.back();
}

TEST(Pattern, AddBandNormalisesAnglesIntoOneTurnAndWritesThemBack)
{
    struct Case
    {
        float degrees;
        float radians;
        float tolerance;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {-90.0f, radians(270.0), 1e-6f},
        {355.0f, radians(355.0), 1e-6f},
        {-17.19f, 5.9832f, 1e-4f},
        {360.0f, 1.7484556e-7f, 1e-12f}, // a full turn lands a hair above 0
        {-360.0f, 6.2831850f, 1e-6f}, // and minus one a hair below 2 pi
        {540.0f, radians(180.0), 1e-6f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.degrees);
        // A single row per case, so the written-back angle is also the band's only point.
        Rows rows = {{c.degrees, -1.0f}};
        Pattern pattern;
        pattern.addBand(rows, 500.0f);
        // addBand rewrote the caller's row from degrees to radians. For example, −90 becomes 270°
        // and 540 becomes 180°.
        EXPECT_NEAR(rows[0][0], c.radians, c.tolerance);
        EXPECT_GE(rows[0][0], 0.0f);
        EXPECT_LT(rows[0][0], 6.2831855f);
        // The curve holds the same normalised angle that was written back.
        EXPECT_EQ(pattern.bands[0].curve.points[0].x, rows[0][0]);
    }
}

TEST(Pattern, AddBandSortsAndDropsRowsCloserThanAHundredthRadianToTheirPredecessor)
{
    struct Case
    {
        const char* name;
        Rows rows;
        std::vector<float> levels; // of the remaining points, in angle order
    };
    // In "0, 0.3 and 0.6 degrees", each step is 0.3° ≈ 0.0052 rad. That is under 0.01 from the
    // sorted predecessor, so 0.3 and 0.6 both go and only 0° is left. A lone 360° normalises just
    // above 0, so it sorts first with level −3.
    const Case cases[] = {
        {"closing repeat of 0 degrees", {{0, -1}, {90, -2}, {180, -3}, {-90, -4}, {0, -5}}, {-1, -2, -3, -4}},
        {"360 degrees beside 0 degrees", {{90, -2}, {360, -3}, {0, -1}}, {-1, -2}},
        {"360 degrees alone", {{90, -2}, {360, -3}}, {-3, -2}},
        {"0, 0.3 and 0.6 degrees", {{0.6f, -3}, {0.3f, -2}, {0, -1}}, {-1}},
        {"unsorted", {{270, -4}, {90, -2}, {180, -3}, {0, -1}}, {-1, -2, -3, -4}},
        {"twice 0 then once more", {{0, -0.80f}, {90, -2}, {0, -0.83f}, {0, -0.80f}}, {-0.80f, -2}},
        {"no rows", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pattern pattern;
        const PatternBand& band = addedBand(pattern, c.rows, 750.0f);
        EXPECT_EQ(band.frequency, 750.0f);
        ASSERT_EQ(band.curve.points.size(), c.levels.size());
        // sampleCount follows the number of points kept, not the default.
        EXPECT_EQ(band.curve.sampleCount, c.levels.size());
        for (size_t i = 0; i < c.levels.size(); ++i)
        {
            EXPECT_EQ(band.curve.points[i].y, c.levels[i]);
            EXPECT_TRUE(band.curve.points[i].valid);
            if (i > 0)
            {
                // Every kept point is at least 0.01 rad past the one before it.
                EXPECT_GE(band.curve.points[i].x - band.curve.points[i - 1].x, 0.01f);
            }
        }
    }
}

// Points at 0.81 + 18k degrees, level -k dB: no point at 0.
Rows offsetRows()
{
    // Twenty points span 0.81° to 342.81°, leaving a gap on both sides of 0.
    Rows rows;
    for (int k = 0; k < 20; ++k)
        rows.push_back({0.81f + 18.0f * float(k), -float(k)});
    return rows;
}

TEST(Pattern, BandLookupInterpolatesBetweenPointsAndHoldsTheEndsWithoutWrapping)
{
    // 350° lies past the last point, at 342.81°. Without wrapping it takes −19 and not a blend
    // towards the 0.81° point.
    Pattern pattern;
    const PatternBand& band = addedBand(pattern, offsetRows());
    const float first = band.curve.points.front().x;
    const float last = band.curve.points.back().x;
    struct Case
    {
        const char* name;
        float angle;
        float level;
        float tolerance;
    };
    // 0.81 + 18·2.5 lies halfway between the points for k = 2 and k = 3, so the level is −2.5.
    const Case cases[] = {
        {"0 degrees takes the 0.81 point", 0.0f, 0.0f, 0.0f},
        {"350 degrees takes the 342.81 point", radians(350.0), -19.0f, 0.0f},
        {"359.9 degrees takes the 342.81 point", radians(359.9), -19.0f, 0.0f},
        {"on a point", band.curve.points[7].x, -7.0f, 0.0f},
        {"on the first point", first, 0.0f, 0.0f},
        {"on the last point", last, -19.0f, 0.0f},
        {"halfway between two points", radians(0.81 + 18.0 * 2.5), -2.5f, 1e-4f},
        {"a quarter of the way", radians(0.81 + 18.0 * 10.25), -10.25f, 1e-4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(band.levelAt(c.angle), c.level, c.tolerance);
    }
    Pattern empty;
    // A band with no points gives not-a-number, and so does a not-a-number angle.
    EXPECT_TRUE(std::isnan(addedBand(empty, {}).levelAt(1.0f)));
    EXPECT_TRUE(std::isnan(band.levelAt(std::nanf(""))));
}

TEST(Pattern, LevelBlendsLinearlyInFrequencyBetweenTheBracketingBands)
{
    Pattern pattern;
    // With no bands the level is 0 dB, not not-a-number.
    EXPECT_EQ(pattern.levelAt(1.0f, 1000.0f), 0.0f); // no bands

    Rows low = {{0, -2}, {180, -4}};
    pattern.addBand(low, 1000.0f);
    for (float frequency : {10.0f, 1000.0f, 50000.0f})
        EXPECT_EQ(pattern.levelAt(0.0f, frequency), -2.0f); // one band: frequency ignored

    Rows mid = {{0, -6}, {180, -8}};
    Rows high = {{0, -10}, {180, -20}};
    pattern.addBand(mid, 2000.0f);
    pattern.addBand(high, 4000.0f);
    struct Case
    {
        float frequency;
        float level;
    };
    // 1500 is halfway between 1000 (−2) and 2000 (−6), giving −4. 2500 is a quarter of the way
    // from 2000 (−6) to 4000 (−10), giving −7. Frequencies outside 1000–4000 hold the nearest
    // band.
    const Case cases[] = {
        {100.0f, -2.0f}, {1000.0f, -2.0f}, {1500.0f, -4.0f}, {2000.0f, -6.0f},
        {2500.0f, -7.0f}, {4000.0f, -10.0f}, {20000.0f, -10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        EXPECT_FLOAT_EQ(pattern.levelAt(0.0f, c.frequency), c.level);
    }
    // At 90° the mid band gives −7 and the high band −15. 3000 is halfway between them, giving
    // −11.
    EXPECT_FLOAT_EQ(pattern.levelAt(radians(90.0), 3000.0f), -11.0f); // both angle and frequency blended
}

TEST(Pattern, OmniIsFlatAndBakesToUnitGains)
{
    Pattern* omni = omniPattern();
    ASSERT_NE(omni, nullptr);
    // Repeated calls return the same pointer, so every user shares one omni instance.
    EXPECT_EQ(omniPattern(), omni);
    EXPECT_EQ(omni->id, 0);
    EXPECT_EQ(omni->name, "Omni");
    // Nine bands from 125 Hz, doubling up to 32 kHz, each with twelve points 30° apart. The last
    // point is at 330°.
    ASSERT_EQ(omni->bands.size(), 9u);
    for (size_t b = 0; b < omni->bands.size(); ++b)
    {
        EXPECT_EQ(omni->bands[b].frequency, 125.0f * float(1 << b));
        ASSERT_EQ(omni->bands[b].curve.points.size(), 12u);
        EXPECT_NEAR(omni->bands[b].curve.points[11].x, radians(330.0), 1e-6f);
    }
    for (float angle : {0.0f, 1.0f, 3.0f, 6.28f})
        for (float frequency : {0.0f, 125.0f, 3000.0f, 40000.0f})
            EXPECT_EQ(omni->levelAt(angle, frequency), 0.0f);

    Pattern pattern;
    buildOmniPattern(pattern);
    EXPECT_TRUE(pattern.dirty);
    EXPECT_TRUE(pattern.grid.empty());
    pattern.prepare(128, 100, 48000.0f);
    EXPECT_EQ(pattern.gridBins, 128);
    EXPECT_EQ(pattern.gridAngles, 100);
    EXPECT_EQ(pattern.gridSampleRate, 48000.0f);
    // rowsPerRadian = (angles − 1)/2π, so row 99 stands for the full turn.
    EXPECT_FLOAT_EQ(pattern.rowsPerRadian, float(99.0 / (2.0 * kPi)));
    EXPECT_FALSE(pattern.dirty);
    ASSERT_EQ(pattern.grid.size(), 100u);
    for (const std::vector<float>& row : pattern.grid)
    {
        ASSERT_EQ(row.size(), 128u);
        for (float gain : row)
            EXPECT_EQ(gain, 1.0f);
    }
    EXPECT_TRUE(pattern.uniformRows); // the tracer then needs no angle
}

TEST(Pattern, BakedGridHoldsTheLinearGainOfEachRowAngleAndBinFrequency)
{
    Pattern pattern;
    Rows low = {{0, 0}, {90, -6}, {180, -20}, {270, -6}};
    Rows high = {{0, -1}, {90, -12}, {180, -30}, {270, -12}};
    pattern.addBand(low, 375.0f);
    pattern.addBand(high, 12000.0f);
    // Bin b stands for b·750 Hz, so bins 0 to 15 cover 0 to 11250 Hz.
    pattern.bake(16, 9, 24000.0f); // bins of 750 Hz, rows every 45 degrees

    ASSERT_EQ(pattern.grid.size(), 9u);
    struct Case
    {
        int row, bin;
        float angle, frequency;
    };
    // Row r is r·45°, so row 3 is 135°; bin 15 is 15·750 = 11250 Hz.
    const Case cases[] = {
        {0, 0, 0.0f, 0.0f}, // bin 0 takes the lowest band
        {2, 0, radians(90.0), 0.0f},
        {4, 8, radians(180.0), 6000.0f},
        {3, 15, radians(135.0), 11250.0f},
        {8, 3, radians(360.0), 2250.0f}, // the last row is the full turn
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " bin " << c.bin);
        // Each cell is the linear gain 10^(dB/20) of the blended level at that angle and
        // frequency.
        const float expected = std::pow(10.0f, pattern.levelAt(c.angle, c.frequency) / 20.0f);
        EXPECT_NEAR(pattern.grid[size_t(c.row)][size_t(c.bin)], expected, expected * 1e-5f);
    }
    // 0 Hz is below the lowest band (375 Hz), so row 2 (90°) takes that band's −6 dB unblended.
    EXPECT_FLOAT_EQ(pattern.grid[2][0], std::pow(10.0f, -6.0f / 20.0f));
    // The rows differ by angle, so the grid is not uniform.
    EXPECT_FALSE(pattern.uniformRows);

    // An angle count of zero or below gives an empty grid rather than failing.
    for (int angles : {0, -1})
    {
        pattern.bake(16, angles, 24000.0f);
        EXPECT_TRUE(pattern.grid.empty());
    }
    // Zero bins still gives four rows, each of them empty.
    pattern.bake(0, 4, 24000.0f);
    ASSERT_EQ(pattern.grid.size(), 4u);
    EXPECT_TRUE(pattern.grid[0].empty());
    pattern.bake(4, 1, 24000.0f); // one row stands for 0
    // The only row, at angle 0 in the flat omni bands, holds a gain of 1.
    EXPECT_EQ(pattern.grid[0][0], 1.0f);
}

TEST(Pattern, PrepareBakesOnlyWhenTheSettingsChangeOrThePatternIsDirty)
{
    Pattern pattern;
    buildOmniPattern(pattern);
    pattern.prepare(128, 100, 48000.0f);
    // 42 is never an omni gain, so finding it again means no bake happened.
    auto markGrid = [&] { pattern.grid[0][0] = 42.0f; }; // a bake writes 1 over it
    auto baked = [&] { return pattern.grid[0][0] == 1.0f; };

    markGrid();
    pattern.prepare(128, 100, 48000.0f);
    EXPECT_FALSE(baked()) << "same settings, not dirty: no bake";

    struct Case
    {
        const char* name;
        int bins, angles;
        float rate;
        bool dirty;
    };
    // Each case changes one setting from the case before. The two not-a-number rates both bake,
    // because a not-a-number rate never compares equal to the stored one.
    const Case cases[] = {
        {"sample rate", 128, 100, 44100.0f, false},
        {"bin count", 64, 100, 44100.0f, false},
        {"angle count", 64, 50, 44100.0f, false},
        {"dirty mark", 64, 50, 44100.0f, true},
        {"NaN sample rate", 64, 50, std::nanf(""), false},
        {"NaN sample rate again", 64, 50, std::nanf(""), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        markGrid();
        pattern.dirty = c.dirty;
        pattern.prepare(c.bins, c.angles, c.rate);
        EXPECT_TRUE(baked());
        EXPECT_FALSE(pattern.dirty);
        EXPECT_EQ(pattern.grid.size(), size_t(c.angles));
        // The grid's shape follows the new angle and bin counts.
        EXPECT_EQ(pattern.grid[0].size(), size_t(c.bins));
    }
}

TEST(Pattern, GridRowCountsCounterClockwiseFromTheOrientation)
{
    Pattern pattern;
    buildOmniPattern(pattern);
    pattern.prepare(128, 100, 48000.0f);
    struct Case
    {
        const char* name;
        Pos orientation, direction;
        int row;
    };
    const float s = std::sqrt(0.5f);
    // With 100 rows over a turn, a row is 2π/99 rad and the index is truncated. Left (π/2) gives
    // 24.75 → 24, behind (π) 49.5 → 49, right (3π/2) 74.25 → 74, and 359° gives 98.7 → 98. A
    // not-a-number direction falls to row 0.
    const Case cases[] = {
        {"left of facing up", {0, 1, true}, {-1, 0, true}, 24},
        {"straight ahead", {0, 1, true}, {0, 1, true}, 0},
        {"behind", {1, 0, true}, {-1, 0, true}, 49},
        {"right of facing up", {0, 1, true}, {1, 0, true}, 74},
        {"a degree clockwise of ahead", {1, 0, true}, {0.99985f, -0.017452f, true}, 98},
        {"diagonal", {s, s, true}, {-s, s, true}, 24},
        {"NaN direction", {0, 1, true}, {std::nanf(""), 0, true}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pattern.gridRow(c.orientation, c.direction), c.row);
    }
    Pattern unbaked;
    // A pattern that has never been baked answers row 0 for any direction.
    EXPECT_EQ(unbaked.gridRow({0, 1, true}, {-1, 0, true}), 0);
}

} // namespace
