// The room view's elements: one per record, bound at every frame, their hit
// tests and where a press goes, hover looks, and the whole-wall selection.

#include "EditorFixture.hpp"

namespace
{

// An empty room at 10 px per metre, view centred: world (0, 0) is window (400, 300).
class RoomViewTest : public EditorTest
{
protected:
    RoomViewTest() { clearRoom(); }
};

} // namespace

TEST_F(RoomViewTest, EmptyRoomShowsOnlyGridAndLogoAndRecordsGetElementsInOrder)
{
    frame();
    EXPECT_TRUE(roomView().walls->children.empty());
    EXPECT_TRUE(roomView().sources->children.empty());
    EXPECT_TRUE(roomView().mics->children.empty());
    EXPECT_TRUE(world().grid->visible);
    EXPECT_TRUE(world().logo->visible);

    addWall(-5, 0, 5, 0);
    addWall(-5, 5, 5, 5);
    addSource(1, 1);
    for (float x : {-2.0f, 0.0f, 2.0f})
        addMic(x, -3);
    frame();
    ASSERT_EQ(roomView().walls->children.size(), 2u);
    ASSERT_EQ(roomView().sources->children.size(), 1u);
    ASSERT_EQ(roomView().mics->children.size(), 3u);
    EXPECT_EQ(wallElement(1).record, &room().walls[1]);
    EXPECT_EQ(wallElement(1).startHandle->record, &room().walls[1].start);
    EXPECT_EQ(sourceElement(0).record, &room().sources[0]);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(micElement(i).record, &room().mics[i]);
    // The item sits on its point: the handle centred there, the name below it.
    const Tessaro::Source& source = sourceElement(0);
    EXPECT_FLOAT_EQ(source.handle->x + source.handle->w / 2, 410.0f);
    EXPECT_FLOAT_EQ(source.handle->y + source.handle->h / 2, 290.0f);
    EXPECT_FLOAT_EQ(source.nameField->y, 296.0f);
}

TEST_F(RoomViewTest, RecordMarkedDeletedIsNeitherShownNorHitAndRemovalsDropTheLastElements)
{
    for (float x : {-2.0f, 0.0f, 2.0f})
        addMic(x, -3);
    frame();
    room().mics[1].deleted = true;
    frame();
    EXPECT_FALSE(micElement(1).visible);
    settle();
    click(400, 330);
    EXPECT_EQ(room().mics[1].selected, 0);

    Tessaro::Mic* first = &micElement(0);
    {
        ExclusiveHold hold(room().lock);
        room().mics.erase(room().mics.begin() + 1);
        engine.markStructuralChange(RoomModel::Restart::none);
    }
    frame();
    ASSERT_EQ(roomView().mics->children.size(), 2u);
    EXPECT_EQ(&micElement(0), first);
    EXPECT_EQ(micElement(1).record, &room().mics[1]);
    EXPECT_TRUE(micElement(1).visible);
    EXPECT_FLOAT_EQ(micElement(1).handle->x + 5.0f, 420.0f);
}

TEST_F(RoomViewTest, WallIsHitWithinTenPixelsOfItsLineAndAZeroLengthWallAroundItsPoint)
{
    struct Case
    {
        const char* what;
        float x0, y0, x1, y1;  // the wall, m
        float px, py;          // the press, window px
        bool hits;
    };
    const Case cases[] = {
        {"9.9 px from the line", -5, 0, 5, 0, 400, 309.9f, true},
        {"10 px from the line", -5, 0, 5, 0, 400, 310, false},
        {"beyond the end", -5, 0, 5, 0, 459.9f, 300, true},
        {"zero length, 9.9 px", 1, 1, 1, 1, 410, 299.9f, true},
        {"zero length, 10 px", 1, 1, 1, 1, 420, 290, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        clearRoom();
        WallModel& wall = addWall(c.x0, c.y0, c.x1, c.y1);
        frame();
        settle();
        click(c.px, c.py);
        EXPECT_EQ(wall.selected != 0, c.hits);
        EXPECT_EQ(wallElement(0).contains(Pos{c.px, c.py, true}), c.hits);
        frame();
    }
}

TEST_F(RoomViewTest, OmniLobeOfAMicrophoneReachesHalfTheScaleVectorsLength)
{
    MicModel& mic = addMic(0, 0);
    frame();
    const std::pair<float, bool> presses[] = {{7.0f, true}, {7.2f, false}};
    for (const auto& [distance, hits] : presses)
    {
        SCOPED_TRACE(distance);
        room().mics[0].selected = 0;
        settle();
        click(400 + distance, 300);  // beside the 10 x 10 px handle
        EXPECT_EQ(mic.selected != 0, hits);
        frame();
    }
}

TEST_F(RoomViewTest, PressOnAMicrophonesHandleUnderAnothersLobeSelectsTheHandlesMicrophone)
{
    // The handle's microphone first; the second one's lobe (7.07 px) reaches
    // over the first one's point 6 px away.
    addMic(0.6f, 0);
    addMic(0, 0);
    frame();
    click(406, 300);
    EXPECT_NE(room().mics[0].selected, 0);
    EXPECT_EQ(room().mics[1].selected, 0);
}

TEST_F(RoomViewTest, PressOnASourceUnderAWallsHitAreaGoesToTheWall)
{
    addSource(0, 0.5f);
    addWall(-5, 0, 5, 0);
    frame();
    click(400, 295);
    EXPECT_NE(room().walls[0].selected, 0);
    EXPECT_EQ(room().sources[0].selected, 0);
}

TEST_F(RoomViewTest, HoverGrowsHandlesAndBrightensLobesAndWallEnds)
{
    addSource(0, 0);
    addWall(5, 5, 10, 5);
    frame();
    Tessaro::Source& source = sourceElement(0);
    move(400, 300);
    EXPECT_FLOAT_EQ(source.handle->radius, 7.5f);
    EXPECT_FLOAT_EQ(source.lobe->strokeColor.a, 1.0f);
    move(300, 300);
    EXPECT_FLOAT_EQ(source.handle->radius, 5.0f);
    EXPECT_FLOAT_EQ(source.lobe->strokeColor.a, 0.5f);
    move(450, 250);
    EXPECT_FLOAT_EQ(wallElement(0).startHandle->radius, 10.0f);
    move(300, 300);
    EXPECT_FLOAT_EQ(wallElement(0).startHandle->radius, 6.0f);
}

TEST_F(RoomViewTest, PointerLeavingTheWindowEndsEveryHoverLookOnceNoButtonIsHeld)
{
    addSource(0, 0);
    addWall(5, 5, 10, 5);
    ready();
    Tessaro::Source& source = sourceElement(0);
    Tessaro::Wall& wall = wallElement(0);
    // The pointer leaves the window during a drag of the source and comes
    // back: the drag goes on, and so does its hover look.
    move(400, 300);
    press();
    move(410, 300);
    editor.onPointerLeave();
    move(420, 300);
    EXPECT_FLOAT_EQ(source.handle->radius, 7.5f);
    release();
    frame();
    EXPECT_FLOAT_EQ(room().sources[0].pos.x, 2.0f);
    EXPECT_FLOAT_EQ(source.handle->radius, 7.5f);
    editor.onPointerLeave();
    frame();
    EXPECT_FLOAT_EQ(source.handle->radius, 5.0f);
    EXPECT_FLOAT_EQ(source.lobe->strokeColor.a, 0.5f);

    // A wall's line and end under the pointer, then the pointer off the window.
    move(451, 250);
    frame();
    EXPECT_FLOAT_EQ(wall.startHandle->radius, 10.0f);
    EXPECT_FLOAT_EQ(wall.color.a, 1.0f);
    editor.onPointerLeave();
    frame();
    EXPECT_FLOAT_EQ(wall.startHandle->radius, 6.0f);
    EXPECT_FLOAT_EQ(wall.color.a, 0.75f);
    // Back in the window, hover looks follow the pointer again.
    move(400, 250);
    move(420, 300);
    EXPECT_FLOAT_EQ(source.handle->radius, 7.5f);
}

TEST_F(RoomViewTest, LobesTakeTheRecordsOrientationPatternBandAndSelection)
{
    SourceModel& source = addSource(0, 0);
    source.orientation = Pos{0.0f, -1.0f, true};
    source.band = 2000.0f;
    MicModel& mic = addMic(3, 0);
    mic.selected = 5;
    frame();
    const Elements::PfrPattern& sourceLobe = *sourceElement(0).lobe;
    EXPECT_FLOAT_EQ(sourceLobe.rotation, -1.5707964f);
    EXPECT_FLOAT_EQ(sourceLobe.size.value, 14.142136f);
    EXPECT_EQ(sourceLobe.pattern, omniPattern());
    EXPECT_FLOAT_EQ(sourceLobe.frequency, 2000.0f);
    EXPECT_FLOAT_EQ(sourceLobe.fillColor.a, 0.05f);
    EXPECT_FLOAT_EQ(sourceLobe.strokeColor.r, 0.0f);  // cyan at half alpha
    EXPECT_FLOAT_EQ(sourceLobe.strokeColor.g, 1.0f);
    EXPECT_FLOAT_EQ(sourceLobe.strokeColor.a, 0.5f);
    const Elements::PfrPattern& micLobe = *micElement(0).lobe;
    EXPECT_FLOAT_EQ(micLobe.fillColor.a, 0.2f);
    EXPECT_FLOAT_EQ(micLobe.fillColor.r, 1.0f);  // red
    EXPECT_FLOAT_EQ(micLobe.fillColor.g, 0.0f);
    EXPECT_EQ(micElement(0).label->text, "Omni");
}

TEST_F(RoomViewTest, WallWithBothEndsSelectedIsDrawnSelectedAndBecomesWholeSelectedAtTheNextInput)
{
    WallModel& wall = addWall(-5, 0, 5, 0);
    wall.start.selected = 3;
    wall.end.selected = 4;
    frame();
    EXPECT_EQ(wallElement(0).strokeWidth, 2.0f);
    EXPECT_FLOAT_EQ(wallElement(0).color.a, 1.0f);
    EXPECT_EQ(wall.selected, 0);  // a frame only reads the records
    move(100, 100);
    EXPECT_EQ(wall.selected, 1);
}

TEST_F(RoomViewTest, RenamingASourceIsAnEditThatTheNextReleaseCommits)
{
    addSource(0, -3, "Voice");
    ready();
    engine.stateId = 12345;  // as restored from a project
    moveTo(at(0, -3));       // hovering stores the field's text: the same name
    EXPECT_FALSE(engine.editPending);
    const Elements::TextInput& field = *sourceElement(0).nameField;
    click(field.x + field.w / 2, field.y + field.h / 2);
    EXPECT_TRUE(host.parameterLog.empty());

    keyDown('X');
    editor.onCharacterInput('X');
    EXPECT_EQ(room().sources[0].name, "XVoice");
    EXPECT_TRUE(engine.editPending);
    keyUp('X');
    EXPECT_NE(engine.stateId.load(), 12345);
    EXPECT_EQ(host.parameterLog.size(), 2u);

    frame();
    sourceElement(0).nameField->value->text = "Lead";  // as typed, then the pointer passes over
    move(400, 330);
    EXPECT_EQ(room().sources[0].name, "Lead");
    EXPECT_TRUE(engine.editPending);
}
