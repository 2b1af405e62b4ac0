// The "Walls / Atmosphere" panel through the editor's input entry points: the
// atmosphere knobs with the absorption plot, and the brush on the selected
// walls' curves.

#include "PanelFixture.hpp"

#include <cmath>

namespace
{

class WallsAndAtmospherePanelTest : public PanelTest
{
protected:
    // Three walls left of the panel and one source; the panel's tab open.
    WallsAndAtmospherePanelTest()
    {
        clearRoom();
        addWall(-8.0f, -4.0f, -8.0f, 4.0f);
        addWall(-8.0f, 4.0f, -2.0f, 4.0f);
        addWall(-2.0f, -4.0f, -8.0f, -4.0f);
        addSource(-5.0f, 0.0f);
        updateEngine();
        frame();
        openWallsTab();
        settle();
    }

    static constexpr Pos wall0{-8.0f, 0.0f, true};  // the walls' midpoints
    static constexpr Pos wall1{-5.0f, 4.0f, true};

    void selectTwoWalls()
    {
        select(wall0);
        select(wall1, true);
        settle();
        host.parameterLog.clear();
        frame();
    }

    Elements::Plot& reflectivityPlot() { return *wallsAndAtmosphere().reflectivityEditor->plot; }

    // The window point at a fraction (u, v) of a plot, from its top left corner.
    static Pos inPlot(const Elements::Plot& plot, float u, float v)
    {
        return Pos{plot.x + u * plot.w, plot.y + v * plot.h, true};
    }
    // u of a curve point on the frequency axis (exponent 0.5 over 0 ... 24000 Hz).
    static float uOf(const Pos& point) { return std::sqrt(point.x / 24000.0f); }

    // A press in the middle of the plot, a drag to `to`, the release.
    void paint(const Elements::Plot& plot, Pos to)
    {
        const Pos from = centre(plot);
        drag(from.x, from.y, to.x, to.y);
    }
};

TEST_F(WallsAndAtmospherePanelTest, HumidityTurnRecomputesTheAirAtOnceAndFlagsEverySource)
{
    Elements::Knob& humidity = *wallsAndAtmosphere().humidityKnob;
    const FrequencyCurve& absorption = wallsAndAtmosphere().absorptionEditor->plot->ownCurve;
    EXPECT_FLOAT_EQ(humidity.dial->position, 0.75f);
    const float before = absorption.valueAt(1000.0f);

    turn(humidity, 0.0f, 25.0f);

    EXPECT_NEAR(engine.atmosphere.humidityPct, 50.0f, 0.001f);
    EXPECT_NEAR(engine.atmosphere.relativeHumidity, 0.5f, 0.0001f);  // recomputed, not awaiting an update
    EXPECT_FALSE(engine.atmosphere.dirty);
    EXPECT_TRUE(engine.needsUpdate);
    EXPECT_TRUE(room().sources[0].needsImpulseResponse);
    EXPECT_TRUE(committed());
    EXPECT_EQ(absorption.valueAt(1000.0f), before);  // the plot follows at the next frame

    frame();
    EXPECT_EQ(shown(humidity), "50.0% ");
    EXPECT_NE(absorption.valueAt(1000.0f), before);
}

TEST_F(WallsAndAtmospherePanelTest, AbsorptionPlotRunsFromZeroToOneStepBelowTheRightEdge)
{
    const Elements::Plot& plot = *wallsAndAtmosphere().absorptionEditor->plot;
    ASSERT_EQ(plot.ownCurve.points.size(), 100u);
    EXPECT_TRUE(plot.showOwnCurve);
    EXPECT_EQ(plot.curve, nullptr);
    EXPECT_EQ(plot.ownCurve.points.front().x, 0.0f);
    EXPECT_FLOAT_EQ(plot.ownCurve.points[1].x, 240.0f);
    EXPECT_FLOAT_EQ(plot.ownCurve.points.back().x, 23760.0f);
    for (const Pos& point : plot.ownCurve.points)
        EXPECT_FLOAT_EQ(point.y, -1000.0f * engine.atmosphere.absorptionDbPerMetre(point.x));
}

TEST_F(WallsAndAtmospherePanelTest, PaintingGivesEverySelectedWallTheFirstWallsCurve)
{
    room().walls[1].reflectivity.points[10].y = 0.1f;  // the walls differ before painting
    selectTwoWalls();
    EXPECT_EQ(reflectivityPlot().curve, &room().walls[0].reflectivity);
    const FrequencyCurve untouched = room().walls[2].reflectivity;
    const size_t under = 24;
    const Pos point = room().walls[0].reflectivity.points[under];

    paint(reflectivityPlot(), inPlot(reflectivityPlot(), uOf(point), 0.5f));

    const FrequencyCurve& first = room().walls[0].reflectivity;
    EXPECT_NEAR(first.points[under].y, 0.75f, 1e-4f);
    EXPECT_EQ(first.points[under].x, point.x);
    ASSERT_EQ(room().walls[1].reflectivity.points.size(), first.points.size());
    for (size_t i = 0; i < first.points.size(); ++i)
    {
        EXPECT_EQ(room().walls[1].reflectivity.points[i].x, first.points[i].x);
        EXPECT_EQ(room().walls[1].reflectivity.points[i].y, first.points[i].y);
    }
    for (size_t i = 0; i < untouched.points.size(); ++i)
        EXPECT_EQ(room().walls[2].reflectivity.points[i].y, untouched.points[i].y);
    EXPECT_TRUE(room().walls[0].dirty);
    EXPECT_TRUE(room().walls[1].dirty);
    EXPECT_FALSE(room().walls[2].dirty);
    EXPECT_TRUE(room().changed);
    EXPECT_TRUE(engine.needsUpdate);
    EXPECT_TRUE(room().sources[0].needsImpulseResponse);
    EXPECT_TRUE(committed());
}

TEST_F(WallsAndAtmospherePanelTest, WithNoWallSelectedPaintingChangesAndMarksNothing)
{
    const FrequencyCurve before = room().walls[0].reflectivity;
    EXPECT_EQ(reflectivityPlot().curve, nullptr);

    paint(reflectivityPlot(), inPlot(reflectivityPlot(), 0.3f, 0.9f));
    paint(*wallsAndAtmosphere().diffusivityEditor->plot, inPlot(reflectivityPlot(), 0.3f, 0.9f));

    for (const WallModel& wall : room().walls)
    {
        for (size_t i = 0; i < before.points.size(); ++i)
            EXPECT_EQ(wall.reflectivity.points[i].y, before.points[i].y);
        EXPECT_FALSE(wall.dirty);
    }
    EXPECT_FALSE(engine.needsUpdate);
    EXPECT_FALSE(room().sources[0].needsImpulseResponse);
    EXPECT_FALSE(committed());
}

TEST_F(WallsAndAtmospherePanelTest, BrushAimsAtTheValueUnderThePointerAndHoldsTheEdgesBeyondThePlot)
{
    struct Row
    {
        const char* where;
        size_t point;    // the curve point under (or nearest beyond) the pointer
        float u, v;      // pointer as a fraction of the plot; negative u: at that point's x
        float expected;
    } rows[] = {
        {"halfway down", 24, -1.0f, 0.5f, 0.75f},
        {"top edge", 24, -1.0f, 0.0f, 1.0f},
        {"above the plot", 24, -1.0f, -0.6f, 1.0f},
        {"bottom edge", 24, -1.0f, 1.0f, 0.0f},
        {"below the editor", 24, -1.0f, 2.5f, 0.0f},
        {"right of the plot", 99, 1.4f, 0.5f, 0.75f},
        {"left of the plot", 0, -0.4f, 0.5f, 0.75f},
    };
    selectTwoWalls();
    const WallModel fresh(VertexModel{}, VertexModel{});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.where);
        room().walls[0].reflectivity = fresh.reflectivity;
        frame();
        const Pos point = room().walls[0].reflectivity.points[row.point];
        const float u = row.u == -1.0f ? uOf(point) : row.u;

        paint(reflectivityPlot(), inPlot(reflectivityPlot(), u, row.v));

        EXPECT_NEAR(room().walls[0].reflectivity.points[row.point].y, row.expected, 1e-4f);
        EXPECT_EQ(room().walls[1].reflectivity.points[row.point].y, room().walls[0].reflectivity.points[row.point].y);
    }
}

} // namespace
