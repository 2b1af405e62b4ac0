// The editor's window, frame, repaint throttle, input guard, cursor and commit,
// through the editor's framework entry points.

#include "EditorFixture.hpp"

#include "ControlPanel.hpp"

#include <gmock/gmock.h>

#include <chrono>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first frame keeps a size the host gave the window before it, else sets
// 800 x 600; it asks the host for a resize only when the window has another size.
TEST(EditorFirstFrame, KeepsTheHostsSizeOrSets800By600AndAsksForAResizeOnlyWhenTheSizeDiffers)
{
    using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
    // One window history: the size the framework gives when the editor is built, the size it gives
    // by the first frame, and what that frame must make of them.
    struct Case
    {
        const char* what;
        Tessaro::WindowSize opened;     // the framework's window when the editor is built
        Tessaro::WindowSize atFirstFrame;  // after the host's set_size, if any
        Sizes requested;                // the editor's window size requests
        uint32_t width, height;         // the editor's size from the first frame on
    };
    // In the second case the window still has the 1600 x 1200 it opened with, so the editor asks
    // for 800 x 600. In the fourth, the host had already set 800 x 600, so nothing is asked.
    const Case cases[] = {
        {"opened at the editor's size", {800, 600}, {800, 600}, {}, 800, 600},
        {"opened at twice the size by the framework's scale", {1600, 1200}, {1600, 1200}, {{800, 600}}, 800, 600},
        {"sized by the host before the first frame", {800, 600}, {1000, 720}, {}, 1000, 720},
        {"sized by the host at the scaled size's half", {1600, 1200}, {800, 600}, {}, 800, 600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Engine engine;
        RecordingHost host;
        host.window = c.opened;
        Tessaro::Editor editor(host, &engine);
        // The size is changed after construction and before the first frame, as a host's set_size
        // at that point would.
        host.window = c.atFirstFrame;
        editor.drawCanvas(nullptr);
        EXPECT_EQ(host.windowSizes, c.requested);
        EXPECT_EQ(host.canvasSizes, (Sizes{{c.width, c.height}}));
        // The first frame asks for exactly one redraw, for the frame that follows it.
        EXPECT_EQ(host.redraws, 1);
        EXPECT_EQ(editor.root->w, static_cast<float>(c.width));
        EXPECT_EQ(editor.interface->world->w, static_cast<float>(c.width));
        // The control panel takes the rightmost 220 pixels, so at a width of 800 its x is 580.
        EXPECT_EQ(editor.interface->controlPanel->x, static_cast<float>(c.width) - 220.0f);
        EXPECT_EQ(editor.interface->controlPanel->h, static_cast<float>(c.height));
        // A second frame must size neither the canvas nor the window again.
        editor.drawCanvas(nullptr);
        EXPECT_EQ(host.windowSizes, c.requested);
        EXPECT_EQ(host.canvasSizes.size(), 1u);
    }
}

TEST_F(EditorTest, RepaintRequestsAreThrottledToOnePer5MsAndADroppedOneComesAtIdle)
{
    frame();
    const int before = host.redraws;
    editor.root->invalidate(event());
    advanceMs(3);
    // This request comes only 3 ms after the one that went through, within 5 ms, so it is dropped
    // and the redraw count stays one higher.
    editor.root->invalidate(event());
    EXPECT_EQ(host.redraws, before + 1);
    advanceMs(1);
    editor.idle();  // 4 ms after the request that went through: still too early
    EXPECT_EQ(host.redraws, before + 1);
    advanceMs(2);
    editor.idle();  // the request dropped at 3 ms
    EXPECT_EQ(host.redraws, before + 2);
    // A dropped request is sent once, so a further idle has nothing to send.
    editor.idle();
    EXPECT_EQ(host.redraws, before + 2);

    advanceMs(10);
    editor.root->invalidate(event());
    advanceMs(1);
    editor.root->invalidate(event());
    editor.drawCanvas(nullptr);  // a frame shows what the dropped request asked for
    advanceMs(10);
    editor.idle();
    // Only the request at the start of this group went through. The frame covered the dropped one,
    // so idle sends nothing more.
    EXPECT_EQ(host.redraws, before + 3);

    // Seventeen milliseconds have passed since the last request that went through, so this one
    // goes through at once.
    advanceMs(6);
    editor.root->invalidate(event());
    EXPECT_EQ(host.redraws, before + 4);
}

TEST_F(EditorTest, EventsBeforeTheFirstFrameAreDroppedAndIdleAsksForThatFrame)
{
    const MicModel& mic = room().mics[0];
    move(395, 350);  // the default room's first microphone, once laid out
    press();
    release();
    type('m');
    EXPECT_EQ(mic.selected, 0);
    // The room still has the default two microphones and the first is unselected, so the input
    // before the first frame was dropped.
    EXPECT_EQ(room().mics.size(), 2u);
    const int before = host.redraws;
    // Idle asks for the first frame that the dropped events were waiting on.
    editor.idle();
    EXPECT_EQ(host.redraws, before + 1);
    frame();
    click(395, 350);
    EXPECT_NE(mic.selected, 0);
}

TEST_F(EditorTest, IdleAsksForAFrameWhenRecordsChangedSinceTheLastOne)
{
    frame();
    const int before = host.redraws;
    editor.idle();
    EXPECT_EQ(host.redraws, before);
    engine.registerOwner(7);  // an instance's first block adds its source
    editor.idle();
    editor.idle();
    // Until a frame runs, idle asks for a redraw on every call, so two idles give two redraws.
    EXPECT_EQ(host.redraws, before + 2);
    frame();
    editor.idle();
    // Once a frame has shown the change, idle stays quiet again.
    EXPECT_EQ(host.redraws, before + 2);
}

TEST_F(EditorTest, ResizeSizesTheCanvasAndLaysTheTreeOutAgain)
{
    frame();
    const int before = host.redraws;
    editor.onResize(1000, 700);
    EXPECT_EQ(host.canvasSizes.back(), (std::pair<uint32_t, uint32_t>{1000, 700}));
    // A resize also sets the cursor once.
    EXPECT_EQ(host.cursors.size(), 1u);
    EXPECT_EQ(host.redraws, before + 1);
    frame();
    EXPECT_EQ(world().w, 1000.0f);
    // The new width of 1000 minus the 220-pixel control panel.
    EXPECT_EQ(editor.interface->controlPanel->x, 780.0f);
    EXPECT_TRUE(host.windowSizes.empty());
}

TEST_F(EditorTest, CursorFollowsThePointerAfterMouseEventsButNotAfterKeys)
{
    frame();
    const Pos wallMiddle = at(0.0f, 10.0f);  // the default room's top wall
    moveTo(wallMiddle);
    EXPECT_EQ(host.cursors.back(), DGL::kMouseCursorHand);
    move(400, 300);
    EXPECT_EQ(host.cursors.back(), DGL::kMouseCursorArrow);
    moveTo(wallMiddle);
    press();
    EXPECT_EQ(host.cursors.back(), DGL::kMouseCursorHand);
    release();
    // A zero scroll is the last mouse event, and the cursor count is taken after it.
    scroll(0, 0);
    const size_t count = host.cursors.size();
    keyDown(KeyCode::shift);
    keyUp(KeyCode::shift);
    type('x');
    // Neither key nor character input sets the cursor.
    EXPECT_EQ(host.cursors.size(), count);
}

TEST_F(EditorTest, ControllerStateRepaintsAndPluginStateDoesNot)
{
    frame();
    const int before = host.redraws;
    editor.stateChanged("PluginState");
    EXPECT_EQ(host.redraws, before);
    editor.stateChanged("ControllerState");
    EXPECT_EQ(host.redraws, before + 1);
}

TEST_F(EditorTest, ReleasesCommitEachEditOnceWithAnEditNoticeAndAlternatingValues)
{
    frame();
    settle();
    const Pos mic = at(-0.5f, -5.0f);

    using namespace std::chrono;
    // stateId is checked against wall-clock milliseconds taken around the drag, so the commit must
    // stamp the time of the edit.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    drag(mic.x, mic.y, mic.x + 20, mic.y);
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_FALSE(engine.editPending);
    EXPECT_GE(engine.stateId.load(), before);
    EXPECT_LE(engine.stateId.load(), after);
    // A release sends an edit start and a value for parameter 0. The value alternates between -1
    // and 1 on successive commits, so each commit changes the parameter.
    EXPECT_THAT(host.parameterLog, ElementsAre("edit 0 started", "value 0 -1"));

    frame();
    settle();
    click(400, 100);  // nothing changed: nothing is sent
    EXPECT_EQ(host.parameterLog.size(), 2u);

    frame();
    settle();
    drag(mic.x + 20, mic.y, mic.x + 40, mic.y);
    EXPECT_THAT(host.parameterLog, ElementsAre("edit 0 started", "value 0 -1", "edit 0 started", "value 0 1"));
}

TEST_F(EditorTest, KeyReleaseCommitsWhatTheKeyPressDid)
{
    frame();
    settle();
    click(395, 350);  // select the first microphone
    EXPECT_THAT(host.parameterLog, IsEmpty());
    keyDown(KeyCode::del);
    EXPECT_EQ(room().mics.size(), 1u);
    // The delete acts at key press, but the commit waits: editPending stays set and nothing is
    // sent until the key is released.
    EXPECT_TRUE(engine.editPending);
    EXPECT_THAT(host.parameterLog, IsEmpty());
    keyUp(KeyCode::del);
    EXPECT_FALSE(engine.editPending);
    EXPECT_THAT(host.parameterLog, ElementsAre("edit 0 started", "value 0 -1"));
}

TEST(EditorWithoutEngine, SizesItsCanvasButDrawsAndEditsNothing)
{
    RecordingHost host;
    Tessaro::Editor editor(host, nullptr);
    editor.drawCanvas(nullptr);
    EXPECT_EQ(host.canvasSizes.size(), 1u);
    // With no engine, the handlers still report each event as handled, yet nothing reaches the
    // host's parameters.
    EXPECT_TRUE(editor.onMouse(Mouse::left, true));
    EXPECT_TRUE(editor.onMouse(Mouse::left, false));
    EXPECT_TRUE(editor.onKeyboard('m', true));
    EXPECT_TRUE(editor.onKeyboard('m', false));
    editor.idle();
    EXPECT_TRUE(host.parameterLog.empty());
}
