// Axis mappings of the plot and the polar plot, the plot's spline points, and
// the pattern lobe's outline and hit test.

#include "PfrPattern.hpp"
#include "Plot.hpp"
#include "PolarPlot.hpp"

#include "Pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float pi = 3.14159265f;

template <class Chart>
void place(Chart& chart, float x, float y, float w, float h)
{
    chart.x = x;
    chart.y = y;
    chart.w = w;
    chart.h = h;
}

// A pattern of one band: 0 dB everywhere but -20 dB at 90 degrees.
Pattern notchedPattern()
{
    Pattern pattern;
    std::vector<std::array<float, 2>> rows = {{0, 0}, {45, 0}, {90, -20}, {135, 0}, {270, 0}, {359, 0}};
    pattern.addBand(rows, 1000.0f);
    return pattern;
}

} // namespace

TEST(Plot, AxesMapPowerLawsOntoTheRectangle)
{
    struct Case
    {
        const char* name;
        float min, max, exponent, value;
        float expectedX; // on a plot at x = 10, w = 200
    };
    const Case cases[] = {
        {"6000 Hz halfway on a square-root axis to 24 kHz", 0, 24000, 0.5f, 6000, 110},
        {"the minimum is the left edge", 20, 20000, 1, 20, 10},
        {"the maximum is the right edge", 20, 20000, 1, 20000, 210},
        {"a linear axis", -1, 1, 1, 0.5f, 160},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Elements::Plot plot(nullptr);
        place(plot, 10, 20, 200, 100);
        plot.xMin = c.min;
        plot.xMax = c.max;
        plot.xExponent = c.exponent;
        EXPECT_NEAR(plot.screenX(c.value), c.expectedX, 1e-3f);
        // The y axis grows upwards: yMin at the bottom edge, yMax at the top.
        plot.yMin = c.min;
        plot.yMax = c.max;
        plot.yExponent = c.exponent;
        EXPECT_NEAR(plot.screenY(c.value), 120 - (c.expectedX - 10) / 2, 1e-3f);
    }

    Elements::Plot empty(nullptr);
    place(empty, 0, 0, 100, 100);
    EXPECT_TRUE(empty.axesUsable());
    empty.xMax = empty.xMin;
    EXPECT_FALSE(empty.axesUsable());
}

TEST(Plot, SplinePassesThroughThePointsAndEndsWithAStraightStretch)
{
    Elements::Plot plot(nullptr);
    place(plot, 0, 0, 100, 100);
    FrequencyCurve curve;
    curve.points = {{0, 0, true}, {2, 5, true}, {6, 3, true}, {10, 10, true}};
    plot.curve = &curve;
    plot.buildScreenPoints();
    ASSERT_EQ(plot.screenPoints.size(), 102u); // 2 + 50 x 2
    const auto at = [&](size_t i) { return plot.screenPoints[i]; };
    EXPECT_FLOAT_EQ(at(0).x, 0);
    EXPECT_FLOAT_EQ(at(0).y, 100);
    EXPECT_NEAR(at(1).x, 0, 1e-4f);   // segment P0 -> P1 starts at P0
    EXPECT_NEAR(at(51).x, 20, 1e-4f); // segment P1 -> P2 starts at P1
    EXPECT_NEAR(at(51).y, 50, 1e-4f);
    EXPECT_NEAR(at(101).x, 100, 1e-4f); // the last point itself
    EXPECT_NEAR(at(101).y, 0, 1e-4f);
    // The sample before it lies at t = 0.98 of P1 -> P2, short of P2 (60, 70).
    EXPECT_GT(std::fabs(at(100).x - 60) + std::fabs(at(100).y - 70), 0.1f);

    curve.points.resize(3);
    plot.buildScreenPoints();
    EXPECT_TRUE(plot.screenPoints.empty());

    plot.curve = nullptr;
    plot.buildScreenPoints();
    EXPECT_TRUE(plot.screenPoints.empty());
    plot.showOwnCurve = true;
    EXPECT_EQ(plot.shownCurve(), &plot.ownCurve);
    plot.buildScreenPoints();
    EXPECT_EQ(plot.screenPoints.size(), 2u + 50u * 98u);
}

TEST(PolarPlot, RadiusAndAngleMapping)
{
    Elements::PolarPlot polar(nullptr);
    place(polar, 0, 0, 180, 180);
    polar.valueMin = -20;
    polar.valueMax = 0;
    EXPECT_FLOAT_EQ(polar.radius(0), 88);
    EXPECT_FLOAT_EQ(polar.radius(-15), 22);
    EXPECT_FLOAT_EQ(polar.radius(-20), 0);

    struct Case
    {
        float rotation, angle, dx, dy; // expected direction on screen
    };
    const Case cases[] = {
        {0, 0, 1, 0},           // angle 0 points right
        {0, pi / 2, 0, -1},     // counter-clockwise: up
        {-pi / 2, 0, 0, 1},     // rotated a quarter clockwise: down
        {pi / 2, 0, 0, -1},     // a quarter counter-clockwise: up
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << ", angle " << c.angle);
        polar.rotation = c.rotation;
        const Pos p = polar.screenPoint(c.angle, 10);
        EXPECT_NEAR(p.x, 90 + 10 * c.dx, 1e-4f);
        EXPECT_NEAR(p.y, 90 + 10 * c.dy, 1e-4f);
    }

    polar.valueMax = polar.valueMin; // an empty range puts everything at the centre
    EXPECT_FLOAT_EQ(polar.radius(-5), 0);
}

TEST(PolarPlot, OutlineHoldsEndValuesAndDropsValuesBelowTheRangeToTheCentre)
{
    Elements::PolarPlot polar(nullptr);
    place(polar, 0, 0, 180, 180);
    polar.valueMin = -20;
    polar.valueMax = 0;
    polar.curve.points = {{0, -30, true}, {pi, -30, true}, {2 * pi, 0, true}};
    polar.buildOutline();
    ASSERT_EQ(polar.outline.points.size(), 100u);
    EXPECT_FLOAT_EQ(polar.outline.points[0].x, 90); // -30 dB: at the centre
    EXPECT_FLOAT_EQ(polar.outline.points[0].y, 90);
    // Near 2 pi the last point's value shows, with no blend back to the first.
    const Pos last = polar.outline.points[99];
    EXPECT_NEAR(std::hypot(last.x - 90, last.y - 90), polar.radius(-30 + 30 * (99.0f / 100 * 2 * pi - pi) / pi), 0.05f);
    EXPECT_GT(std::hypot(last.x - 90, last.y - 90), 80);

    polar.curve.points.clear();
    polar.outline.points.clear();
    polar.buildOutline();
    EXPECT_TRUE(polar.outline.points.empty());
}

TEST(PfrPattern, OmniLobeIsARegularPolygonAndHitsToItsRadius)
{
    Pattern omni;
    buildOmniPattern(omni);
    Elements::PfrPattern lobe(nullptr);
    place(lobe, 50, 40, 0, 0);
    lobe.pattern = &omni;
    lobe.size = StyleValue::pixels(14.142f);
    Dynamic::Event event;
    lobe.beforeDraw(event);
    ASSERT_EQ(lobe.points.size(), 100u);
    for (const Elements::LobePoint& p : lobe.points)
        EXPECT_NEAR(std::hypot(p.x, p.y), 7.071f, 1e-4f);
    for (float a = 0; a < 2 * pi; a += 0.3f)
    {
        SCOPED_TRACE(a);
        EXPECT_TRUE(lobe.contains(Pos{50 + 7.07f * std::cos(a), 40 - 7.07f * std::sin(a), true}));
        EXPECT_FALSE(lobe.contains(Pos{50 + 7.2f * std::cos(a), 40 - 7.2f * std::sin(a), true}));
    }
}

TEST(PfrPattern, NotchRotationAndMissingPattern)
{
    Pattern notched = notchedPattern();
    Elements::PfrPattern lobe(nullptr);
    lobe.pattern = &notched;
    lobe.size = StyleValue::pixels(20);
    Dynamic::Event event;
    lobe.beforeDraw(event);
    ASSERT_EQ(lobe.points.size(), 100u);
    // Point 25 is at 90 degrees: -20 dB is a tenth of r0, straight up on screen.
    EXPECT_NEAR(lobe.points[25].x, 0, 1e-4f);
    EXPECT_NEAR(lobe.points[25].y, -1.0f, 1e-4f);
    EXPECT_TRUE(lobe.contains(Pos{0, -0.9f, true}));
    EXPECT_FALSE(lobe.contains(Pos{0, -1.5f, true}));
    EXPECT_TRUE(lobe.contains(Pos{0, 9.9f, true})); // 270 degrees: 0 dB

    // Rotation pi/2 turns angle 0 up the screen.
    lobe.rotation = pi / 2;
    lobe.beforeDraw(event);
    EXPECT_NEAR(lobe.points[0].x, 0, 1e-4f);
    EXPECT_NEAR(lobe.points[0].y, -10, 1e-4f);
    EXPECT_FALSE(lobe.contains(Pos{-1.5f, 0, true})); // the notch now points left

    // Without its pattern it keeps its last outline but is never hit.
    lobe.pattern = nullptr;
    lobe.beforeDraw(event);
    EXPECT_EQ(lobe.points.size(), 100u);
    EXPECT_FALSE(lobe.contains(Pos{0, 0, true}));

    struct Case
    {
        float count;
        size_t points;
    };
    const Case cases[] = {{0, 0}, {-3, 0}, {7.5f, 8}, {std::nanf(""), 0}, {INFINITY, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        lobe.pattern = &notched;
        lobe.pointCount = c.count;
        lobe.beforeDraw(event);
        EXPECT_EQ(lobe.points.size(), c.points);
    }
}
