// Editing gestures in the room view, through the editor's input entry points:
// selection by press and rubber band, moving, turning, snapping and clean-up at
// release, new walls, new microphones and deletion.

#include "EditorFixture.hpp"

#include <cmath>

namespace
{

// An empty room at 10 px per metre, view centred: world (0, 0) is window (400, 300).
class GesturesTest : public EditorTest
{
protected:
    // Each test starts with no walls, sources or microphones, so the indices into room().walls,
    // sources and mics count only what the test itself adds.
    GesturesTest() { clearRoom(); }

    // Two clicks 50 ms apart at the same place: the second press is a double click.
    void doubleClickPress(float x, float y)
    {
        click(x, y);
        advanceMs(50);
        move(x, y);
        // The second press leaves the button down, so the caller goes on to drag and release, as
        // the wall-drawing tests do.
        press();
    }

    // The comparison allows 1e-4 on each axis, which is a tenth of a millimetre in world metres.
    bool near(Pos p, float x, float y) { return std::fabs(p.x - x) < 1e-4f && std::fabs(p.y - y) < 1e-4f; }
};

} // namespace

TEST_F(GesturesTest, PressOnASelectedItemKeepsTheSelectionForTheDragThatMovesItAll)
{
    // At 10 px per metre with y pointing up, world (x, y) is window (400 + 10x, 300 - 10y), so
    // these items sit at window x 400, 450 and 350 on row 300.
    addSource(0, 0);
    addSource(5, 0);
    addMic(-5, 0);
    ready();
    click(400, 300);
    keyDown(KeyCode::shift);
    // With Shift held, the second source is added to the first one's selection instead of
    // replacing it.
    click(450, 300);
    keyUp(KeyCode::shift);
    EXPECT_NE(room().sources[0].selected, 0);
    EXPECT_NE(room().sources[1].selected, 0);

    ready();
    // The press lands on an already selected source, so both selected sources move by the same 20
    // px, which is 2 m: from x 0 and 5 to 2 and 7, while the unselected microphone stays put.
    drag(400, 300, 420, 300);
    EXPECT_TRUE(near(room().sources[0].pos, 2, 0));
    EXPECT_TRUE(near(room().sources[1].pos, 7, 0));
    EXPECT_TRUE(near(room().mics[0].pos, -5, 0));
    EXPECT_TRUE(room().sources[1].dirty);
    EXPECT_TRUE(room().sources[1].needsImpulseResponse);

    ready();
    // Window x 350 is world x -5, the microphone.
    click(350, 300);  // an unselected item without Shift: it alone
    EXPECT_NE(room().mics[0].selected, 0);
    EXPECT_EQ(room().sources[0].selected, 0);
    EXPECT_EQ(room().sources[1].selected, 0);
}

TEST_F(GesturesTest, PressOnACornerPicksUpEveryEndThatMeetsThereAndTheDragMovesThemAsOne)
{
    // The three ends near the origin lie within half a pixel of window (400, 300): wall 1's start
    // is 0.5 px above it, and wall 2's end is 0.2 px right and 0.3 px above.
    addWall(-5, 0, 0, 0);
    addWall(0, 0.05f, 5, 0);
    addWall(0, -5, 0.02f, 0.03f);
    ready();
    move(400, 300);
    press();
    // Moving 20 px up is +2 m in y; every picked-up end keeps its own offset while it moves.
    move(400, 290);
    move(400, 280);
    EXPECT_TRUE(near(room().walls[0].end.pos, 0, 2));
    EXPECT_TRUE(near(room().walls[1].start.pos, 0, 2.05f));
    EXPECT_TRUE(near(room().walls[2].end.pos, 0.02f, 2.03f));
    release();  // the selected ends snap onto each other
    // After the release, wall 0's end and wall 1's start both sit on wall 2's end, and the far
    // ends checked next stay where they began.
    EXPECT_TRUE(near(room().walls[0].end.pos, 0.02f, 2.03f));
    EXPECT_TRUE(near(room().walls[1].start.pos, 0.02f, 2.03f));
    EXPECT_TRUE(near(room().walls[0].start.pos, -5, 0));
    EXPECT_TRUE(near(room().walls[2].start.pos, 0, -5));
    for (const WallModel& wall : room().walls)
        EXPECT_TRUE(wall.dirty);
}

TEST_F(GesturesTest, DraggingAWholeWallByItsLineTakesTheEndsThatTouchItsEndsAlong)
{
    // The press at window (425, 300) is world (2.5, 0), in the middle of this wall's line and away
    // from both of its ends.
    addWall(0, 0, 5, 0);
    addWall(5.0005f, 0, 5, 5);    // its start touches the dragged wall's end
    addWall(-3, 3, 0, 0.0005f);   // its end touches the dragged wall's start
    addWall(0.0015f, 0, -3, -3);  // 1.5 mm away: stays
    ready();
    move(425, 300);
    press();
    move(425, 290);
    move(425, 280);
    EXPECT_NE(room().walls[0].selected, 0);
    EXPECT_TRUE(near(room().walls[0].start.pos, 0, 2));
    // Wall 1's start and wall 2's end each move the same +2 m and keep their 0.5 mm offsets, while
    // their far ends stay where they are.
    EXPECT_TRUE(near(room().walls[1].start.pos, 5.0005f, 2));
    EXPECT_TRUE(near(room().walls[1].end.pos, 5, 5));
    EXPECT_TRUE(near(room().walls[2].end.pos, 0, 2.0005f));
    EXPECT_TRUE(near(room().walls[2].start.pos, -3, 3));
    EXPECT_TRUE(near(room().walls[3].start.pos, 0.0015f, 0));
    release();
}

TEST_F(GesturesTest, ReleaseSnapsASelectedEndOntoAnotherWallsEndCloserThanFivePixels)
{
    struct Case
    {
        float scale;  // px per metre; the threshold is 5 / (scale x sqrt 2) m
        float gap;    // m between the two ends at the release
        bool snaps;
    };
    // At 10 px/m the threshold is 5 / 14.14, about 0.354 m, so 0.3 snaps and 0.4 does not; at 20
    // px/m it is about 0.177 m, so 0.15 snaps and 0.2 does not.
    const Case cases[] = {{10, 0.3f, true}, {10, 0.4f, false}, {20, 0.15f, true}, {20, 0.2f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scale << " px/m, " << c.gap << " m");
        clearRoom();
        addWall(-5, 0, 0, 0);
        addWall(2, 0, 5, 3);
        addSource(-2, -2);
        // The negative y scale makes window y grow downward while world y grows upward.
        engine.view.scale = Pos{c.scale, -c.scale, true};
        ready();
        // The log is emptied here so that only what the release writes is counted.
        host.parameterLog.clear();
        // This is wall 1's start, world (2, 0), whatever the scale.
        move(400 + 2 * c.scale, 300);
        press();
        // This leaves the dragged start exactly gap metres to the right of wall 0's end at the
        // origin.
        move(400 + c.gap * c.scale, 300);
        settle();
        release();
        const WallModel& moved = room().walls[1];
        EXPECT_EQ(near(moved.start.pos, 0, 0), c.snaps);
        EXPECT_EQ(moved.dirty, c.snaps);
        EXPECT_EQ(room().changed, c.snaps);
        EXPECT_EQ(room().sources[0].needsImpulseResponse, c.snaps);
        // A snap leaves two log entries; a release that does not snap leaves none.
        EXPECT_EQ(host.parameterLog.size(), c.snaps ? 2u : 0u);
    }
}

TEST_F(GesturesTest, ReleaseWhereSelectedEndsSnapAwayAndBackChangesNothingAndCommitsNothing)
{
    addWall(0.3f, -5, 0.3f, 0);  // its end, 3 px from the corner, is met before the corner's other end
    addWall(-5, 0, 0, 0);
    addWall(0, 0, 0, 5);
    addSource(3, -3);
    // The corner's two ends are selected directly (any nonzero value counts as selected), so no
    // press ever lands on them.
    room().walls[1].end.selected = 3;
    room().walls[2].start.selected = 3;
    ready();
    keyDown(KeyCode::shift);
    // Window (200, 500) is world (-20, -20), clear of every item.
    click(200, 500);  // the ground: the selection stays, the release runs the snap pass
    keyUp(KeyCode::shift);
    ASSERT_NE(room().walls[1].end.selected, 0);
    // Both selected ends finish back at the corner, so with no net movement the checks below
    // expect no change flag, no dirty wall, no restarted source and no commit.
    EXPECT_TRUE(near(room().walls[1].end.pos, 0, 0));
    EXPECT_TRUE(near(room().walls[2].start.pos, 0, 0));
    EXPECT_FALSE(room().changed);
    EXPECT_FALSE(room().walls[1].dirty);
    EXPECT_FALSE(room().sources[0].needsImpulseResponse);
    EXPECT_TRUE(host.parameterLog.empty());
}

TEST_F(GesturesTest, DoubleClickOnTheGroundDrawsAWallThatTheDragPullsOut)
{
    addSource(-2, -2);
    ready();
    // Window (300, 200) is world (-10, 10), open ground, so the double click creates a wall whose
    // end is the selected point the drag will move.
    doubleClickPress(300, 200);
    ASSERT_EQ(room().walls.size(), 1u);
    EXPECT_TRUE(near(room().walls[0].start.pos, -10, 10));
    EXPECT_EQ(room().walls[0].end.selected, 1);
    EXPECT_TRUE(engine.editPending);
    EXPECT_TRUE(room().sources[0].needsImpulseResponse);
    EXPECT_EQ(room().sources[0].secondsSinceCheck, 100.0f);
    ready();
    // The end follows the pointer to window (350, 180), which is world (-5, 12), while the start
    // stays at the double-click point.
    move(330, 200);
    move(350, 180);
    release();
    ASSERT_EQ(room().walls.size(), 1u);
    EXPECT_TRUE(near(room().walls[0].start.pos, -10, 10));
    EXPECT_TRUE(near(room().walls[0].end.pos, -5, 12));
}

TEST_F(GesturesTest, ReleaseRemovesAWallShorterThanFiveCentimetres)
{
    struct Case
    {
        const char* what;
        bool frameBeforeRelease;
        bool pullOutAndBack;
    };
    const Case cases[] = {
        {"released where it began", true, false},
        {"released before the next frame", false, false},
        {"pulled out and back onto its start", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        clearRoom();
        // This wall keeps the count at two while the new wall exists and at one after it has been
        // removed.
        addWall(5, 5, 10, 5);
        ready();
        doubleClickPress(300, 200);
        ASSERT_EQ(room().walls.size(), 2u);
        // The second case releases without any frame between the press and the release.
        if (c.frameBeforeRelease)
            ready();
        if (c.pullOutAndBack)
        {
            // The end goes 4 m out and comes back onto the start, so at the release the wall again
            // has zero length.
            move(340, 200);
            move(300, 200);
        }
        release();
        EXPECT_EQ(room().walls.size(), 1u);
        ready();
    }
}

TEST_F(GesturesTest, WallDrawnOverAnotherInEitherDirectionRemovesBoth)
{
    // Windows x 350 and 450 on row 300 are wall 0's two ends, (-5, 0) and (5, 0); each stroke
    // starts on one of them and ends on the other.
    const std::pair<Pos, Pos> strokes[] = {
        {{350, 300, true}, {450, 300, true}},
        {{450, 300, true}, {350, 300, true}},
    };
    for (const auto& [from, to] : strokes)
    {
        SCOPED_TRACE(from.x);
        clearRoom();
        addWall(-5, 0, 5, 0);
        addWall(-5, 5, 5, 5);
        ready();
        doubleClickPress(from.x, from.y);  // on the wall's end: a new wall from there
        ASSERT_EQ(room().walls.size(), 3u);
        ready();
        // The stroke passes through world (0, -2), off the line, before it reaches the far end.
        move(400, 320);
        move(to.x, to.y);
        release();
        ASSERT_EQ(room().walls.size(), 1u);
        // Only wall 1, which starts at (-5, 5), remains once the new wall and the one it covers
        // are both gone.
        EXPECT_TRUE(near(room().walls[0].start.pos, -5, 5));
        ready();
    }
}

TEST_F(GesturesTest, RubberBandSelectsWhatLiesStrictlyInsideWhicheverWayItIsDrawn)
{
    // Each band spans world x 0.3 to 3.5 and y -1.5 to 1.7, from a different pair of corners,
    // which holds microphone 0, the source and both ends of the wall.
    const std::pair<Pos, Pos> bands[] = {
        {{403, 283, true}, {435, 315, true}},
        {{435, 315, true}, {403, 283, true}},
        {{403, 315, true}, {435, 283, true}},
    };
    for (const auto& [from, to] : bands)
    {
        SCOPED_TRACE(testing::Message() << from.x << "," << from.y);
        clearRoom();
        addMic(1, 1);
        addSource(2, -1);
        addWall(3, 0.5f, 3, -0.5f);
        // x 0.3 is the band's left edge exactly, so this microphone is left out because the rule
        // is strictly inside.
        addMic(0.3f, 0);  // on the band's edge
        addMic(-5, 0);    // outside
        ready();
        settle();
        // Control makes the press start a band rather than select the item or ground under it.
        keyDown(KeyCode::control);
        move(from.x, from.y);
        press();
        move((from.x + to.x) / 2, (from.y + to.y) / 2);
        move(to.x, to.y);
        EXPECT_TRUE(world().selecting);
        release();
        keyUp(KeyCode::control);
        EXPECT_FALSE(world().selecting);
        EXPECT_NE(room().mics[0].selected, 0);
        EXPECT_NE(room().sources[0].selected, 0);
        EXPECT_NE(room().walls[0].start.selected, 0);
        EXPECT_NE(room().walls[0].end.selected, 0);
        // With both of its ends inside the band, the wall itself is marked selected with the value
        // 1.
        EXPECT_EQ(room().walls[0].selected, 1);
        EXPECT_EQ(room().mics[1].selected, 0);
        EXPECT_EQ(room().mics[2].selected, 0);
        EXPECT_TRUE(near(room().mics[0].pos, 1, 1));  // nothing moves while the band is open
        EXPECT_FALSE(engine.editPending);
        ready();
    }
}

TEST_F(GesturesTest, RubberBandEndsWithExactlyWhatItsFinalRectangleHolds)
{
    addWall(1, 1, 2, 1);  // inside the band on its way, outside at its end
    addMic(4, -1);        // inside at the end
    ready();
    keyDown(KeyCode::control);
    // Window (405, 305) is world (0.5, -0.5), the band's fixed corner.
    move(405, 305);
    press();
    move(425, 285);  // to (2.5, 1.5): both ends of the wall inside
    EXPECT_NE(room().walls[0].selected, 0);
    move(445, 315);  // to (4.5, -1.5): the wall outside, the microphone inside
    release();
    keyUp(KeyCode::control);
    // The band's last rectangle spans y -1.5 to -0.5, so the wall at y 1 loses the selection it
    // had on the way, including both of its ends.
    EXPECT_EQ(room().walls[0].selected, 0);
    EXPECT_EQ(room().walls[0].start.selected, 0);
    EXPECT_EQ(room().walls[0].end.selected, 0);
    EXPECT_NE(room().mics[0].selected, 0);

    ready();
    // Delete removes only what is selected, so the wall stays and the microphone goes.
    keyDown(KeyCode::del);
    keyUp(KeyCode::del);
    EXPECT_EQ(room().walls.size(), 1u);
    EXPECT_TRUE(room().mics.empty());
}

TEST_F(GesturesTest, ShiftKeepsTheSelectionThroughAGroundPressAndAddsABandToIt)
{
    addMic(-5, 0);
    addMic(1, 1);
    ready();
    // Window x 350 is microphone 0 at (-5, 0).
    click(350, 300);
    keyDown(KeyCode::shift);
    // While Shift is held, a press on the ground keeps the current selection.
    click(200, 500);
    EXPECT_NE(room().mics[0].selected, 0);
    keyDown(KeyCode::control);
    // With Shift still held, the band adds microphone 1 at (1, 1) to the selection instead of
    // replacing it.
    drag(403, 283, 435, 315);
    keyUp(KeyCode::control);
    keyUp(KeyCode::shift);
    EXPECT_NE(room().mics[0].selected, 0);
    EXPECT_NE(room().mics[1].selected, 0);
    // Without Shift, a press on the ground clears the whole selection.
    click(200, 500);
    EXPECT_EQ(room().mics[0].selected, 0);
    EXPECT_EQ(room().mics[1].selected, 0);
}

TEST_F(GesturesTest, TurningALobeTurnsEverySelectedItemOfItsKindTowardThePointer)
{
    addSource(0, 0);
    addSource(2, 0);
    addMic(-3, 0);
    room().sources[0].selected = 7;
    room().sources[1].selected = 7;
    room().mics[0].selected = 7;
    ready();
    // The pointer ends at world (0, 5): source 0 turns to (0, 5) normalised, (0, 1), and source 1
    // at (2, 0) turns to (-2, 5) / sqrt 29.
    drag(406, 300, 400, 250);  // on the first source's lobe, beside its handle
    const Pos a = room().sources[0].orientation;
    const Pos b = room().sources[1].orientation;
    EXPECT_TRUE(near(a, 0, 1));
    EXPECT_NEAR(b.x, -2.0f / std::sqrt(29.0f), 1e-5f);
    EXPECT_NEAR(b.y, 5.0f / std::sqrt(29.0f), 1e-5f);
    EXPECT_TRUE(near(room().mics[0].orientation, 0, 1));  // microphones turn by their own lobes
    EXPECT_TRUE(room().sources[1].dirty);
    EXPECT_TRUE(room().sources[1].needsImpulseResponse);
    EXPECT_TRUE(room().changed);
    EXPECT_TRUE(engine.needsUpdate);
    // Turning leaves the selection values as they were.
    EXPECT_EQ(room().sources[0].selected, 7);

    ready();
    // The microphone at (-3, 0) is window x 370; the drag ends at world (-3, -5), straight below
    // it, so its orientation becomes (0, -1).
    drag(370 + 6, 300, 370, 350);  // the microphone's lobe: every source restarts
    EXPECT_TRUE(near(room().mics[0].orientation, 0, -1));
    EXPECT_TRUE(room().mics[0].dirty);
    EXPECT_TRUE(room().sources[0].needsImpulseResponse);
}

TEST_F(GesturesTest, KeyMAddsAnOmniMicrophoneAtThePointerAfterAPressInTheRoomView)
{
    addSource(-2, -2);
    ready();
    move(300, 200);
    // Typing m before any press in the room view adds nothing.
    type('m');
    EXPECT_TRUE(room().mics.empty());  // no press in the room view yet
    click(300, 200);
    settle();
    // Window (310, 190) is world (-9, 11), where the new microphone is placed.
    move(310, 190);
    keyDown('m');
    editor.onCharacterInput('m');
    ASSERT_EQ(room().mics.size(), 1u);
    const MicModel& mic = room().mics[0];
    EXPECT_TRUE(near(mic.pos, -9, 11));
    EXPECT_EQ(mic.orientation.x, -4.371139e-8f);
    EXPECT_EQ(mic.orientation.y, 1.0f);
    EXPECT_EQ(mic.channel, 1.0f);
    EXPECT_EQ(mic.type, 0.0f);
    EXPECT_EQ(mic.band, 1000.0f);
    EXPECT_EQ(mic.selected, 0);
    EXPECT_EQ(mic.pattern, omniPattern());
    EXPECT_TRUE(mic.dirty);
    EXPECT_TRUE(room().sources[0].needsImpulseResponse);
    EXPECT_EQ(room().sources[0].secondsSinceCheck, 100.0f);
    EXPECT_TRUE(engine.needsUpdate);
    EXPECT_TRUE(engine.editPending);
    // Releasing the key commits the edit: the pending flag clears and two log entries are written.
    keyUp('m');
    EXPECT_FALSE(engine.editPending);
    EXPECT_EQ(host.parameterLog.size(), 2u);
}

TEST_F(GesturesTest, DeleteRemovesTheSelectionWithEveryWallAtASelectedCorner)
{
    addWall(-5, 0, 0, 0);
    addWall(0, 0, 5, 0);
    addWall(-5, 5, 5, 5);
    addSource(0, -3);
    addSource(3, -3);
    addMic(-3, -3);
    ready();
    // Window (400, 300) is where walls 0 and 1 meet; windows (400, 330) and (370, 330) are source
    // 0 at (0, -3) and the microphone at (-3, -3).
    click(400, 300);  // the corner of the first two walls
    keyDown(KeyCode::shift);
    click(400, 330);
    click(370, 330);
    keyUp(KeyCode::shift);
    ready();
    const int32_t counter = engine.changeCounter;
    keyDown(KeyCode::del);
    ASSERT_EQ(room().walls.size(), 1u);
    EXPECT_TRUE(near(room().walls[0].start.pos, -5, 5));
    ASSERT_EQ(room().sources.size(), 1u);
    EXPECT_TRUE(near(room().sources[0].pos, 3, -3));
    EXPECT_TRUE(room().mics.empty());
    // One deletion, covering several records, raises the change counter by exactly one.
    EXPECT_EQ(engine.changeCounter, counter + 1);
    EXPECT_TRUE(engine.needsUpdate);
    EXPECT_TRUE(engine.editPending);
    keyUp(KeyCode::del);
    EXPECT_FALSE(engine.editPending);
}

TEST_F(GesturesTest, MiddleDragOnAWallEndMovesTheSelectionAndTheRightButtonDragsNothing)
{
    addWall(-5, 5, 5, 5);
    addMic(0, 0);
    ready();
    click(400, 300);
    ready();
    // The middle button pressed on wall 0's start at (-5, 5) moves the selected microphone by 20
    // px, which is 2 m, instead of the wall end, and does not pan the view.
    drag(350, 250, 370, 250, Mouse::middle);
    EXPECT_TRUE(near(room().mics[0].pos, 2, 0));
    EXPECT_TRUE(near(room().walls[0].start.pos, -5, 5));
    EXPECT_FLOAT_EQ(engine.view.center.x, 0.0f);

    ready();
    // The microphone now sits at window (420, 300); a right-button drag from there leaves it where
    // it is.
    drag(420, 300, 460, 300, Mouse::right);
    EXPECT_TRUE(near(room().mics[0].pos, 2, 0));
}

TEST_F(GesturesTest, PressOnASelectedHandleUnderAnotherItemsLobeKeepsTheSelectionForTheDrag)
{
    struct Case
    {
        const char* what;
        bool microphones;
    };
    // The selected item's handle is offered the press before the other item's
    // lobe, which reaches over it (6 px from the other's point, lobe 7.07 px).
    for (const Case& c : {Case{"microphones", true}, Case{"sources", false}})
    {
        SCOPED_TRACE(c.what);
        clearRoom();
        if (c.microphones)
        {
            addMic(0.6f, 0).selected = 3;  // handles are offered first, in list order
            addMic(0, 0);
        }
        else
        {
            addSource(0, 0);
            addSource(0.6f, 0).selected = 3;  // the later source is offered first
        }
        ready();
        // Moving 20 px up is +2 m in y, so the selected item goes from (0.6, 0) to (0.6, 2).
        drag(406, 300, 406, 280);
        const int32_t selected = c.microphones ? room().mics[0].selected : room().sources[1].selected;
        const int32_t other = c.microphones ? room().mics[1].selected : room().sources[0].selected;
        const Pos moved = c.microphones ? room().mics[0].pos : room().sources[1].pos;
        EXPECT_EQ(selected, 3);
        EXPECT_EQ(other, 0);
        EXPECT_TRUE(near(moved, 0.6f, 2));
    }
}

TEST_F(GesturesTest, ClickOnACornerOrAPanWithAWallSelectedChangesNothingAndCommitsNothing)
{
    addWall(-5, 0, 0, 0);
    addWall(0, 0, 0, 5);
    addSource(3, -3);
    ready();
    // Pressing on the corner selects the ends that meet there, but an unmoved click records no
    // change.
    click(400, 300);
    EXPECT_NE(room().walls[0].end.selected, 0);
    EXPECT_FALSE(room().changed);
    EXPECT_FALSE(room().sources[0].needsImpulseResponse);
    EXPECT_TRUE(host.parameterLog.empty());

    // Window x 375 is world (-2.5, 0), on wall 0's line.
    click(375, 300);  // the first wall's line
    ready();
    // A middle drag on the ground pans the view: 40 px at 10 px per metre is the 4 m by which the
    // view centre's x moves.
    drag(200, 500, 240, 500, Mouse::middle);
    EXPECT_FALSE(room().changed);
    EXPECT_TRUE(host.parameterLog.empty());
    EXPECT_FLOAT_EQ(engine.view.center.x, 4.0f);
}

TEST_F(GesturesTest, EveryMouseUpEndsTheRubberBandWhereverItLands)
{
    struct Case
    {
        const char* what;
        float startX;         // the band's first corner, y 250
        float x, y;           // the release
        bool recordsChanged;  // elsewhere, before the release: the guard drops it
    };
    // Each band holds world (4.5, 3), which is window (445, 270); the release lands outside the
    // window, over the panel, or after a guard has dropped input.
    const Case cases[] = {
        {"outside the window", 460, -20, 300, false},
        {"over the control panel", 300, 700, 300, false},
        {"dropped by the input guard", 460, 300, 350, true},
    };
    addMic(4.5f, 3);  // inside every band below
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ready();
        keyDown(KeyCode::control);
        move(c.startX, 250);
        press();
        // Passing through the midpoint gives the band an intermediate rectangle before the last
        // move takes it to the release point.
        move((c.startX + c.x) / 2, (250 + c.y) / 2);
        move(c.x, c.y);
        if (c.recordsChanged)
            engine.registerOwner(9);  // another instance's first block
        release();
        keyUp(KeyCode::control);
        EXPECT_FALSE(world().selecting);
        EXPECT_NE(room().mics[0].selected, 0);
    }
}
