/*
 * Checks that resampleCurve spreads a polyline over evenly spaced points, and that
 * FrequencyCurve::valueAt interpolates linearly and holds the end values. A default curve
 * resamples to 100 points, and sampleCount sets the count. Input of fewer than two points throws
 * and leaves the existing points alone. Not-a-number inputs, and curves with broken points, give
 * not-a-number or an end value, never a read outside the points.
 */
#include "FrequencyCurve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{

// Shared input for the valueAt cases that pass not-a-number as the frequency.
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Sets the points directly, without resampling, so valueAt sees exactly the listed points.
FrequencyCurve curveOf(std::vector<Pos> points)
{
    FrequencyCurve curve;
    curve.points = std::move(points);
    return curve;
}

} // namespace

TEST(ResampleCurve, FollowsTheDefaultReflectivityPolyline)
{
    FrequencyCurve curve;
    // The spacing is 24000/99 ≈ 242.424, so point 1 has y 0.95 − 0.15·(242.424/12000) ≈ 0.94697.
    // Points 49 and 50 lie on either side of the knee at 12000.
    resampleCurve(curve, {{0.0f, 0.95f, true}, {12000.0f, 0.80f, true}, {24000.0f, 0.40f, true}});

    ASSERT_EQ(curve.points.size(), 100u);
    struct Case { size_t index; float x; float y; };
    const Case cases[] = {
        {0, 0.0f, 0.95f},
        {1, 242.42424f, 0.94696969f},
        {49, 11878.788f, 0.80151516f},
        {50, 12121.212f, 0.7959596f},
        {99, 24000.0f, 0.4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(curve.points[c.index].x, c.x);
        EXPECT_FLOAT_EQ(curve.points[c.index].y, c.y);
    }
    for (const Pos& p : curve.points)
        EXPECT_TRUE(p.valid);
}

TEST(ResampleCurve, TwoPointsGiveAStraightLine)
{
    FrequencyCurve curve;
    // Point j sits at x = j·24000/99 with y = j/99, so point 99 is exactly (24000, 1).
    resampleCurve(curve, {{0.0f, 0.0f, true}, {24000.0f, 1.0f, true}});

    ASSERT_EQ(curve.points.size(), 100u);
    for (size_t j = 0; j < curve.points.size(); ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_FLOAT_EQ(curve.points[j].x, static_cast<float>(j) * 242.42424f);
        EXPECT_NEAR(curve.points[j].y, static_cast<float>(j) / 99.0f, 1e-6f);
    }
}

TEST(ResampleCurve, FewerThanTwoPointsThrowAndKeepTheCurve)
{
    // Starts with two known points so the loop can check that they survive each throw.
    FrequencyCurve curve = curveOf({{1.0f, 2.0f, true}, {3.0f, 4.0f, true}});
    for (const std::vector<Pos>& input : {std::vector<Pos>{}, std::vector<Pos>{{5.0f, 6.0f, true}}})
    {
        SCOPED_TRACE(input.size());
        try
        {
            resampleCurve(curve, input);
            FAIL() << "no exception";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(e.what(), "At least two points are required for interpolation.");
        }
        // The throw comes before any point is written, so the old two points remain.
        ASSERT_EQ(curve.points.size(), 2u);
        EXPECT_EQ(curve.points[1].x, 3.0f);
        EXPECT_EQ(curve.points[1].y, 4.0f);
    }
}

TEST(ResampleCurve, ASingleSampleSitsOnTheFirstPoint)
{
    FrequencyCurve curve;
    // With one sample there is no spacing to step by, so the single point takes the first input
    // point as it is.
    curve.sampleCount = 1;
    resampleCurve(curve, {{10.0f, 0.5f, true}, {20.0f, 1.0f, true}});

    ASSERT_EQ(curve.points.size(), 1u);
    EXPECT_EQ(curve.points[0].x, 10.0f);
    EXPECT_EQ(curve.points[0].y, 0.5f);
}

TEST(FrequencyCurveValueAt, HoldsTheEndsAndInterpolatesBetweenPoints)
{
    const FrequencyCurve curve = curveOf({{0.0f, 1.0f, true}, {100.0f, 0.5f, true},
                                          {200.0f, 0.0f, true}, {400.0f, 1.0f, true}});
    struct Case { float x; float expected; };
    const Case cases[] = {
        {-50.0f, 1.0f},  // below the first point: its value
        {0.0f, 1.0f},
        {50.0f, 0.75f},
        {100.0f, 0.5f},  // exactly on a point
        {200.0f, 0.0f},
        {300.0f, 0.5f},
        {400.0f, 1.0f},
        {1e9f, 1.0f},    // above the last point: no extrapolation
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        // For example, 300 is halfway between (200, 0) and (400, 1), which gives 0.5.
        EXPECT_FLOAT_EQ(curve.valueAt(c.x), c.expected);
    }
}

TEST(FrequencyCurveValueAt, GivesNotANumberWithoutPointsOrForNotANumber)
{
    EXPECT_TRUE(std::isnan(curveOf({}).valueAt(5.0f)));
    // A not-a-number x fails every comparison, so no segment is picked and the result is
    // not-a-number.
    EXPECT_TRUE(std::isnan(curveOf({{0.0f, 1.0f, true}, {1.0f, 2.0f, true}}).valueAt(notANumber)));
}

TEST(FrequencyCurveValueAt, StaysInsideCurvesWithBrokenPoints)
{
    // A not-a-number first point makes the search run off the front; it must
    // land on an end value instead of reading outside the points.
    const FrequencyCurve broken = curveOf({{notANumber, 3.0f, true}, {notANumber, 4.0f, true}, {10.0f, 5.0f, true}});
    // The search lands on the first point's value, 3, and not on an interpolation or on memory
    // past the points.
    EXPECT_EQ(broken.valueAt(2.0f), 3.0f);
}
