/*
 * Tests the shared tables that sourcePattern and micPattern hand out: ids, names, eight bands,
 * band frequencies, points per band and their spacing, level ranges, known levels at four
 * directions, the winds values in full, the closing rows of the raw source tables, and how levelAt
 * holds at the ends of the angle and frequency ranges. kTables drives the tests that run over
 * every table.
 */
#include "PatternData.hpp"
#include "PatternTables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.141592653589793;

float radians(double degrees)
{
    return static_cast<float>(degrees * kPi / 180.0);
}

// Rounds to whole hundredths so levels compare to two decimals: -18.06 gives -1806.
long hundredths(float level)
{
    return std::lround(double(level) * 100.0);
}

struct Entry
{
    const char* label;
    Pattern* (*accessor)(int);
    int type;
    void (*builder)(Pattern&);
    const char* name;
    // lowest and highest span every band's points, not one band.
    size_t points; // per band, after addBand
    float lowest, highest;
};

// Source types run from 1 to 4 and microphone types from 1 to 5; type 0 is the omni pattern in
// both.
const Entry kTables[] = {
    {"Voice", sourcePattern, 1, buildVoicePattern, "Pfr", 75, -18.06f, -0.07f},
    {"Brass", sourcePattern, 2, buildBrassPattern, "Pfr", 20, -11.12f, -0.45f},
    {"Winds", sourcePattern, 3, buildWindsPattern, "Pfr", 12, -8.87f, -0.97f},
    {"Strings", sourcePattern, 4, buildStringsPattern, "Pfr", 20, -12.62f, -0.41f},
    {"SM-57", micPattern, 1, buildSm57Pattern, "SM-57", 72, -26.76f, 0.00f},
    {"SM-58", micPattern, 2, buildSm58Pattern, "SM-58", 72, -31.17f, 0.00f},
    {"NT2A", micPattern, 3, buildNt2aPattern, "NT2A", 72, -10.17f, 0.00f},
    {"Ear (L)", micPattern, 4, buildEarLeftPattern, "Ear (L)", 72, -27.40f, -0.33f},
    {"Ear (R)", micPattern, 5, buildEarRightPattern, "Ear (R)", 72, -24.85f, 0.00f},
};

TEST(PatternTables, AccessorsGiveEachTypeItsPatternOnceAndNullOutOfRange)
{
    EXPECT_EQ(sourcePattern(0), omniPattern());
    EXPECT_EQ(micPattern(0), omniPattern());
    for (const Entry& e : kTables)
    {
        SCOPED_TRACE(e.label);
        Pattern* pattern = e.accessor(e.type);
        ASSERT_NE(pattern, nullptr);
        // A second call returns the same pointer: each table is built once and shared.
        EXPECT_EQ(e.accessor(e.type), pattern) << "built once, shared";
        EXPECT_EQ(pattern->id, e.type);
        EXPECT_EQ(pattern->name, e.name);
        EXPECT_EQ(pattern->bands.size(), 8u);
        // The shared table may have been baked by an earlier test in this
        // process: a table built afresh shows what the builder leaves.
        Pattern fresh;
        e.builder(fresh);
        EXPECT_EQ(fresh.id, e.type);
        EXPECT_EQ(fresh.bands.size(), 8u);
        // Builders leave the bake to prepare: dirty set, empty grid and gridBins at -1.
        EXPECT_TRUE(fresh.dirty) << "the builders bake nothing";
        EXPECT_TRUE(fresh.grid.empty());
        EXPECT_EQ(fresh.gridBins, -1);
    }
    // Type 1 names different tables in the two accessors.
    EXPECT_NE(sourcePattern(1), micPattern(1));
    // Out of range just past each top type: 5 for sources, 6 for microphones, plus the extreme
    // ints.
    for (int type : {-1, 5, 6, 100, INT_MIN, INT_MAX})
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(sourcePattern(type), nullptr);
    }
    for (int type : {-1, 6, 7, INT_MIN, INT_MAX})
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(micPattern(type), nullptr);
    }
}

TEST(PatternTables, BandsAscendPointsFillOneTurnAndLevelsSpanTheStatedRange)
{
    const float sourceBands[] = {187.5f, 375, 750, 1500, 3000, 6000, 12000, 24000};
    const float micBands[] = {125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (const Entry& e : kTables)
    {
        SCOPED_TRACE(e.label);
        const Pattern& pattern = *e.accessor(e.type);
        // Source bands double from 187.5 Hz to 24000 Hz, microphone bands from 125 Hz to 16000 Hz.
        const float* expectedBands = e.accessor == sourcePattern ? sourceBands : micBands;
        // The starting values lie at or beyond every expected range, which all end at or below 0.
        float lowest = 0.0f, highest = -1000.0f;
        for (size_t b = 0; b < pattern.bands.size(); ++b)
        {
            const PatternBand& band = pattern.bands[b];
            EXPECT_EQ(band.frequency, expectedBands[b]);
            ASSERT_EQ(band.curve.points.size(), e.points);
            EXPECT_EQ(band.curve.sampleCount, e.points);
            // Angles stay within one turn, [0, 2π), and the gap check below makes them ascend by
            // at least 0.01 rad.
            EXPECT_GE(band.curve.points.front().x, 0.0f);
            EXPECT_LT(double(band.curve.points.back().x), 2.0 * kPi);
            for (size_t i = 0; i < band.curve.points.size(); ++i)
            {
                const float level = band.curve.points[i].y;
                // A level with two decimals survives the round trip through hundredths unchanged.
                EXPECT_EQ(float(double(hundredths(level)) / 100.0), level) << "two decimals";
                lowest = std::min(lowest, level);
                highest = std::max(highest, level);
                if (i > 0)
                {
                    EXPECT_GE(band.curve.points[i].x - band.curve.points[i - 1].x, 0.01f);
                }
            }
        }
        EXPECT_EQ(hundredths(lowest), hundredths(e.lowest));
        EXPECT_EQ(hundredths(highest), hundredths(e.highest));
    }
}

TEST(PatternTables, KnownLevelsAtTheFourMainDirections)
{
    struct Row
    {
        Pattern* pattern;
        float frequency;
        float levels[4]; // at 0, 90, 180 and 270 degrees
    };
    // "Voice" levels hold unrounded; the others to two decimals.
    const Row voiceRows[] = {
        {sourcePattern(1), 187.5f, {-0.80f, -0.725f, -0.64f, -0.415f}},
        {sourcePattern(1), 1500.0f, {-0.08f, -3.6725f, -8.12f, -4.625f}},
        {sourcePattern(1), 24000.0f, {-0.35f, -10.9025f, -17.965f, -11.485f}},
    };
    const Row roundedRows[] = {
        {sourcePattern(2), 187.5f, {-0.45f, -1.89f, -3.18f, -1.52f}},
        {sourcePattern(2), 1500.0f, {-1.91f, -5.82f, -7.36f, -5.83f}},
        {sourcePattern(2), 24000.0f, {-3.15f, -10.47f, -6.19f, -6.67f}},
        {sourcePattern(4), 187.5f, {-1.51f, -5.26f, -6.35f, -5.03f}},
        {sourcePattern(4), 1500.0f, {-0.79f, -4.37f, -6.18f, -3.28f}},
        {sourcePattern(4), 24000.0f, {-2.13f, -7.39f, -12.56f, -7.02f}},
        {micPattern(1), 125.0f, {0.00f, -4.84f, -17.65f, -6.03f}},
        {micPattern(1), 1000.0f, {0.00f, -5.92f, -18.74f, -5.72f}},
        {micPattern(1), 16000.0f, {-0.15f, -15.68f, -10.98f, -15.92f}},
        {micPattern(2), 125.0f, {0.00f, -7.17f, -15.10f, -6.69f}},
        {micPattern(2), 1000.0f, {0.00f, -7.92f, -27.19f, -7.41f}},
        {micPattern(2), 16000.0f, {0.00f, -17.74f, -8.24f, -19.87f}},
        {micPattern(3), 125.0f, {-5.91f, -10.17f, -6.66f, -4.50f}},
        {micPattern(3), 1000.0f, {-5.70f, -8.65f, -6.37f, -4.08f}},
        {micPattern(3), 16000.0f, {-3.35f, -7.02f, -3.82f, -7.57f}},
        {micPattern(4), 125.0f, {-4.41f, -4.27f, -4.20f, -3.67f}},
        {micPattern(4), 1000.0f, {-6.35f, -3.97f, -5.47f, -6.31f}},
        {micPattern(4), 16000.0f, {-14.17f, -1.26f, -15.03f, -24.63f}},
        {micPattern(5), 125.0f, {-4.10f, -4.95f, -3.94f, -4.50f}},
        {micPattern(5), 1000.0f, {-6.21f, -5.30f, -5.33f, -4.53f}},
        {micPattern(5), 16000.0f, {-8.62f, -19.90f, -16.36f, -1.96f}},
    };
    auto check = [](const Row& row, bool rounded) {
        for (int n = 0; n < 4; ++n)
        {
            SCOPED_TRACE(testing::Message() << row.pattern->name << " id " << row.pattern->id << " at "
                                            << row.frequency << " Hz, " << 90 * n << " degrees");
            // Directions are 0, 90, 180 and 270 degrees for n from 0 to 3.
            const float level = row.pattern->levelAt(radians(90.0 * n), row.frequency);
            if (rounded)
                EXPECT_EQ(hundredths(level), hundredths(row.levels[n]));
            else
                EXPECT_NEAR(level, row.levels[n], 1e-4f);
        }
    };
    for (const Row& row : voiceRows)
        check(row, false);
    for (const Row& row : roundedRows)
        check(row, true);
}

TEST(PatternTables, WindsHoldsTheMeasuredLevels)
{
    const float levels[8][12] = {
        {-0.97f, -1.16f, -1.58f, -2.21f, -2.91f, -3.47f, -3.67f, -3.40f, -2.78f, -2.04f, -1.42f, -1.05f},
        {-0.97f, -1.16f, -1.58f, -2.21f, -2.91f, -3.47f, -3.67f, -3.40f, -2.78f, -2.04f, -1.42f, -1.05f},
        {-0.97f, -1.16f, -1.58f, -2.21f, -2.91f, -3.48f, -3.67f, -3.41f, -2.78f, -2.04f, -1.42f, -1.05f},
        {-1.27f, -1.55f, -2.16f, -3.02f, -3.96f, -4.73f, -5.04f, -4.72f, -3.89f, -2.86f, -1.95f, -1.40f},
        {-1.74f, -1.97f, -2.71f, -3.79f, -4.96f, -5.94f, -6.41f, -6.19f, -5.35f, -4.16f, -2.97f, -2.10f},
        {-2.31f, -2.74f, -3.88f, -5.46f, -7.11f, -8.38f, -8.87f, -8.41f, -7.14f, -5.45f, -3.82f, -2.69f},
        {-1.84f, -2.00f, -2.75f, -3.97f, -5.36f, -6.45f, -6.87f, -6.48f, -5.48f, -4.22f, -3.06f, -2.22f},
        {-1.99f, -2.15f, -2.91f, -4.16f, -5.55f, -6.61f, -6.98f, -6.54f, -5.52f, -4.29f, -3.16f, -2.36f},
    };
    const Pattern& winds = *sourcePattern(3);
    // Each band holds 12 points at 30-degree steps, and level b, i is compared exactly.
    for (size_t b = 0; b < 8; ++b)
        for (size_t i = 0; i < 12; ++i)
        {
            SCOPED_TRACE(testing::Message() << winds.bands[b].frequency << " Hz, " << 30 * i << " degrees");
            // The angle gets a small tolerance for the degree-to-radian conversion; the levels get
            // none.
            EXPECT_NEAR(winds.bands[b].curve.points[i].x, radians(30.0 * double(i)), 1e-6f);
            EXPECT_EQ(winds.bands[b].curve.points[i].y, levels[b][i]);
        }
}

// The raw source tables close with a row at the first row's angle; levels are stored band after
// band, so band b's rows start at b times rowCount.
TEST(PatternTables, ClosingRowsRepeatTheFirstRowAndGiveWayToIt)
{
    struct Case
    {
        const char* label;
        const PatternTable& table;
        int firstRowKept;    // the row whose level the closing repeats carry
        int variantRow;      // a repeat with another level, or -1
    };
    const Case cases[] = {
        {"Voice", voiceTable, 0, 75},
        {"Brass", brassTable, 0, -1},
        {"Winds", windsTable, 0, -1},
        {"Strings", stringsTable, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const int rows = c.table.rowCount;
        EXPECT_EQ(c.table.angles[rows - 1], c.table.angles[0]);
        for (int b = 0; b < c.table.bandCount; ++b)
        {
            const float* levels = c.table.levels + b * rows;
            EXPECT_EQ(levels[rows - 1], levels[c.firstRowKept]);
            if (c.variantRow >= 0)
            {
                // In Voice, row 75 holds another level than row 0 in every band, while the closing
                // row matches row 0.
                EXPECT_NE(levels[c.variantRow], levels[0]);
            }
        }
    }
    EXPECT_EQ(voiceTable.levels[0], -0.80f);
    EXPECT_EQ(voiceTable.levels[75], -0.83f);
    EXPECT_EQ(voiceTable.levels[76], -0.80f);
    // At 0 rad and 187.5 Hz the lookup returns row 0's -0.80, not row 75's -0.83: the first row at
    // that angle is the one kept.
    EXPECT_FLOAT_EQ(sourcePattern(1)->levelAt(0.0f, 187.5f), -0.80f) << "the first 0 degree row stays";
}

TEST(PatternTables, LookUpsHoldTheEndPointsAndTheEndBands)
{
    // Brass's low band starts at 0.81 degrees and ends at 342.81, so angles before the first point
    // or past the last one return that end point's level, with no wrap between them.
    const Pattern& brass = *sourcePattern(2);
    const PatternBand& low = brass.bands[0];
    EXPECT_NEAR(low.curve.points.front().x, radians(0.81), 1e-6f);
    EXPECT_NEAR(low.curve.points.back().x, radians(342.81), 1e-5f);
    EXPECT_EQ(low.levelAt(0.0f), low.curve.points.front().y);
    EXPECT_EQ(low.levelAt(radians(350.0)), low.curve.points.back().y);
    EXPECT_EQ(low.levelAt(radians(359.9)), low.curve.points.back().y);

    struct Case
    {
        Pattern* pattern;
        float frequency;
        size_t band;
    };
    // Frequencies below the lowest band (0 and 100 Hz) use band 0 and those above the highest
    // (20000 Hz for microphones, 30000 Hz for sources) use band 7.
    const Case cases[] = {
        {micPattern(1), 100.0f, 0}, {micPattern(1), 0.0f, 0}, {micPattern(2), 20000.0f, 7},
        {sourcePattern(4), 30000.0f, 7}, {sourcePattern(1), 100.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pattern->name << " id " << c.pattern->id << " at " << c.frequency);
        for (double degrees : {0.0, 45.0, 137.0, 270.0})
        {
            const float angle = radians(degrees);
            // Exact equality shows the end band is used alone, with no blending with its
            // neighbour.
            EXPECT_EQ(c.pattern->levelAt(angle, c.frequency), c.pattern->bands[c.band].levelAt(angle));
        }
    }
}

} // namespace
