// Records added or removed inside an input event: the elements' pointers into
// the record vectors are stale for the rest of that event, and nothing may
// touch them before the next frame has bound the elements again.

#include "EditorFixture.hpp"

#include <cmath>
#include <string>

namespace
{

class StructuralChangeTest : public EditorTest
{
protected:
    StructuralChangeTest() { clearRoom(); }
};

} // namespace

TEST_F(StructuralChangeTest, DoubleClickOnAWallEndStartsAWallFromItEvenWhenTheWallsMove)
{
    addWall(-5, 0, 0, 0);
    addWall(0, 0, 0, 5);
    room().walls.shrink_to_fit();  // the new wall moves every wall record
    ready();
    click(400, 300);
    advanceMs(50);
    move(400, 300);
    press();
    ASSERT_EQ(room().walls.size(), 3u);
    const WallModel& drawn = room().walls[2];
    EXPECT_EQ(drawn.start.pos.x, 0.0f);
    EXPECT_EQ(drawn.start.pos.y, 0.0f);
    EXPECT_EQ(drawn.start.selected, 0);
    EXPECT_EQ(drawn.end.selected, 1);
    EXPECT_EQ(room().walls[0].end.selected, 0);  // the corner's ends were let go
    EXPECT_EQ(room().walls[1].start.selected, 0);

    frame();
    move(430, 300);
    move(450, 280);
    release();
    ASSERT_EQ(room().walls.size(), 3u);
    EXPECT_FLOAT_EQ(room().walls[2].end.pos.x, 5.0f);
    EXPECT_FLOAT_EQ(room().walls[2].end.pos.y, 2.0f);
    EXPECT_FLOAT_EQ(room().walls[0].end.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(room().walls[1].start.pos.y, 0.0f);
}

TEST_F(StructuralChangeTest, DeleteWhileANameIsTypedRemovesTheSelectionAndLeavesEveryNameAlone)
{
    const std::string name = "Twenty character nam";
    addSource(0, -3, "First");
    addSource(3, -3, name.c_str());
    addSource(6, -3, "Third");  // moves into the typed field's place
    room().sources[0].selected = 9;
    ready();
    const Elements::TextInput& field = *sourceElement(1).nameField;
    click(field.x + field.w / 2, field.y + field.h / 2);
    ASSERT_EQ(field.state, Elements::TextInput::focusedState);

    keyDown(KeyCode::del);
    ASSERT_EQ(room().sources.size(), 2u);
    EXPECT_EQ(room().sources[0].name, name);
    EXPECT_EQ(room().sources[1].name, "Third");
    keyUp(KeyCode::del);
    frame();
    EXPECT_EQ(room().sources[0].name, name);
    EXPECT_EQ(room().sources[1].name, "Third");
    EXPECT_EQ(sourceElement(0).nameField->value->text, name);
}

TEST_F(StructuralChangeTest, KeyMWhileANameIsTypedAddsAMicrophoneAndTypesNothing)
{
    addSource(0, -3, "Drum");
    ready();
    const Elements::TextInput& field = *sourceElement(0).nameField;
    click(field.x + field.w / 2, field.y + field.h / 2);
    type('m');
    EXPECT_EQ(room().mics.size(), 1u);
    EXPECT_EQ(room().sources[0].name, "Drum");
    frame();
    type('s');  // the field keeps its focus
    EXPECT_EQ(room().sources[0].name, "sDrum");
}

TEST_F(StructuralChangeTest, DeleteThatRemovesNothingGoesToTheNameFieldWhileAnEditAwaitsTheAudioThread)
{
    addSource(0, -3, "Drum");
    ready();
    const Elements::TextInput& field = *sourceElement(0).nameField;
    click(field.x + 1, field.y + field.h / 2);  // the caret before the first letter
    room().changed = true;  // an edit that no audio block has taken up yet
    const int32_t counter = engine.changeCounter;
    keyDown(KeyCode::del);
    EXPECT_EQ(engine.changeCounter, counter);
    EXPECT_EQ(room().sources[0].name, "rum");
    keyUp(KeyCode::del);
    EXPECT_EQ(host.parameterLog.size(), 2u);  // the rename's commit

    click(100, 500);  // a click that edits nothing commits nothing
    EXPECT_EQ(engine.changeCounter, counter);
    EXPECT_EQ(host.parameterLog.size(), 2u);
}
