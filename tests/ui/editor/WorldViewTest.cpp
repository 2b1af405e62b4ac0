// The room view's view: zoom about the pointer with its limits, wheel and
// middle-drag panning, the grid, and the view kept in the Engine.

#include "EditorFixture.hpp"

#include <cmath>

namespace
{

// Scales are given per axis; a negative y scale is the view's usual one, as every expected value
// below shows.
struct ZoomCase
{
    Pos scaleBefore;
    float dy;
    Pos scaleAfter;
};

} // namespace

TEST_F(EditorTest, ZoomWithControlScalesAboutThePointerWithinItsLimits)
{
    // The limits in numbers: 300 zoomed in is held at 250, and 0.6 zoomed out by ten steps is held
    // at 0.5.
    const ZoomCase cases[] = {
        {{10.0f, -10.0f, true}, 1.0f, {10.99668f, -10.99668f, true}},
        {{10.0f, -10.0f, true}, -1.0f, {9.003320f, -9.003320f, true}},
        {{300.0f, -300.0f, true}, 1.0f, {250.0f, -250.0f, true}},
        {{0.6f, -0.6f, true}, -10.0f, {0.5f, -0.5f, true}},
        {{0.4f, 0.4f, true}, 1.0f, {0.5f, -0.5f, true}},  // the limit turns the view upside down
    };
    frame();
    // Control stays down for the whole loop, so each scroll zooms instead of panning as it does in
    // the wheel test below.
    keyDown(KeyCode::control);
    for (const ZoomCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scaleBefore.x << ", dy " << c.dy);
        engine.view.scale = c.scaleBefore;
        engine.view.center = Pos{1.0f, -2.0f, true};
        // The frame hands the reset view to the view element before screenToWorld reads it.
        frame();
        move(250, 420);
        const Pos under = world().view->screenToWorld(250, 420);
        settle();
        scroll(0, c.dy);
        EXPECT_NEAR(engine.view.scale.x, c.scaleAfter.x, 1e-4f);
        EXPECT_NEAR(engine.view.scale.y, c.scaleAfter.y, 1e-4f);
        // Zooming about the pointer means the world point under (250, 420) is the same before and
        // after the step.
        const Pos stays = world().view->screenToWorld(250, 420);
        EXPECT_NEAR(stays.x, under.x, 1e-3f);
        EXPECT_NEAR(stays.y, under.y, 1e-3f);
        // Changing the view is not an edit of the room.
        EXPECT_FALSE(engine.editPending);
    }
}

TEST_F(EditorTest, WheelPansTwentyPixelsAStepAndShiftPansSideways)
{
    frame();
    move(300, 300);
    const Pos center = engine.view.center;
    scroll(0, 1);
    // 20 px per step moving the centre by 2 m means a scale of 10 px per metre here.
    EXPECT_FLOAT_EQ(engine.view.center.y, center.y - 2.0f);
    EXPECT_FLOAT_EQ(engine.view.center.x, center.x);
    keyDown(KeyCode::shift);
    scroll(0, 1);
    EXPECT_FLOAT_EQ(engine.view.center.x, center.x + 2.0f);
    EXPECT_FLOAT_EQ(engine.view.center.y, center.y - 2.0f);
    EXPECT_FALSE(engine.editPending);
}

TEST_F(EditorTest, MiddleDragPansFromTheGroundOrTheLogoButNotFromAnItem)
{
    struct Start
    {
        const char* what;
        float x, y;
        bool pans;
    };
    const Start starts[] = {
        {"ground", 200, 300, true},
        {"logo", 40, 20, true},
        {"microphone", 395, 350, false},
    };
    frame();
    for (const Start& start : starts)
    {
        SCOPED_TRACE(start.what);
        // Each start begins from a centred view, so the expected centre is the same for every case
        // that pans.
        engine.view.center = Pos{0.0f, 0.0f, true};
        frame();
        settle();
        move(start.x, start.y);
        press(Mouse::middle);
        move(start.x + 30, start.y - 20);
        move(start.x + 50, start.y - 40);
        release(Mouse::middle);
        move(start.x + 90, start.y);  // released: no more panning
        if (start.pans)
        {
            // The drag covers 50 px across and 40 px up; at 10 px per metre that is 5 and 4
            // metres.
            EXPECT_FLOAT_EQ(engine.view.center.x, 5.0f);
            EXPECT_FLOAT_EQ(engine.view.center.y, 4.0f);
        }
        else
        {
            EXPECT_FLOAT_EQ(engine.view.center.x, 0.0f);
            EXPECT_FLOAT_EQ(engine.view.center.y, 0.0f);
        }
        frame();
    }
}

TEST_F(EditorTest, LeftAndRightDragsOnTheGroundNeverPan)
{
    frame();
    settle();
    drag(200, 300, 260, 340);
    frame();
    drag(200, 300, 260, 340, Mouse::right);
    EXPECT_FLOAT_EQ(engine.view.center.x, 0.0f);
    EXPECT_FLOAT_EQ(engine.view.center.y, 0.0f);
}

TEST_F(EditorTest, GridDrawsOneLinePerMetreWithAnAlphaThatFadesBelow25PixelsPerMetre)
{
    // The full alpha 0.05 holds at 25 px per metre and above; only 10 px per metre fades.
    const std::pair<float, float> cases[] = {{10.0f, 0.02828427f}, {25.0f, 0.05f}, {100.0f, 0.05f}};
    for (const auto& [scale, alpha] : cases)
    {
        SCOPED_TRACE(scale);
        engine.view.scale = Pos{scale, -scale, true};
        engine.view.center = Pos{0.5f, 0.0f, true};
        frame();
        EXPECT_NEAR(world().grid->color.a, alpha, 1e-6f);
        EXPECT_FLOAT_EQ(world().grid->scale.x, scale);
        // Worked example: at scale 10 with the centre at x 0.5, the origin is drawn at x 405.
        EXPECT_FLOAT_EQ(world().grid->origin.x, 400.0f + 0.5f * scale);
        EXPECT_FLOAT_EQ(world().grid->origin.y, 300.0f);
    }
}

TEST_F(EditorTest, EveryEditorShowsTheEnginesViewAtItsNextFrame)
{
    RecordingHost otherHost;
    // A second editor on the same engine; its first frame is drawn twice, as the fixture's frame()
    // does.
    Tessaro::Editor other(otherHost, &engine);
    frame();
    other.drawCanvas(nullptr);
    other.drawCanvas(nullptr);
    other.onMotion(300, 300);
    other.onScroll(0, 1);  // the other editor pans
    EXPECT_FLOAT_EQ(engine.view.center.y, -2.0f);
    frame();
    EXPECT_FLOAT_EQ(world().view->center.y, -2.0f);
    // After the first editor's frame, world y 0 sits 20 px below the window's middle row of 300,
    // which is the 2 m pan at 10 px per metre.
    EXPECT_FLOAT_EQ(at(0, 0).y, 320.0f);
}
