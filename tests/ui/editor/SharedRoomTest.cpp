// Two editors open on the one room, and states restored while they are open:
// no element touches a record that a restore replaced, a hover never undoes
// another editor's rename, and every editor shows every edit at its next idle.

#include "EngineState.hpp"
#include "PanelFixture.hpp"

#include <functional>
#include <string>

namespace
{

// A source, a microphone and a wall, the panel's first editor (`editor`) and a
// second one on the same engine (`other`), both drawn once.
class SharedRoomTest : public PanelTest
{
protected:
    SharedRoomTest()
        : other(otherHost, &engine)
    {
        other.root->steadyClock = [this] { return now; };
        clearRoom();
        addWall(-5, 5, 5, 5);
        addSource(0, -3, "Voice");
        addMic(-3, 0);
        engine.update();
        frame();
        drawOther();
        settle();
    }

    // A frame of the second editor (its first one twice, as frame() does).
    void drawOther()
    {
        const bool first = !other.root->sizeApplied;
        other.drawCanvas(nullptr);
        if (first)
            other.drawCanvas(nullptr);
    }

    // The room as saved, read back under a new id: every record is replaced by
    // a copy, at the same counts. The first editor's instance is the restored one.
    void restoreSameRoom()
    {
        nlohmann::json state;
        {
            SharedHold hold(room().lock);
            state = writeControllerState(engine);
        }
        engine.applyControllerState(state, ++restoredId);
        editor.stateChanged("ControllerState");
    }

    // Redraws asked for by one idle of the second editor.
    int otherIdleRedraws()
    {
        const int before = otherHost.redraws;
        other.idle();
        return otherHost.redraws - before;
    }

    Tessaro::Source& otherSource()
    {
        return *static_cast<Tessaro::Source*>(other.interface->world->room->sources->children.at(0));
    }

    RecordingHost otherHost;
    Tessaro::Editor other;
    int64_t restoredId = 500;
};

// Input as DGL delivers it, to either editor.
void clickIn(Tessaro::Editor& target, Pos at)
{
    target.onMotion(at.x, at.y);
    target.onMouse(Mouse::left, true);
    target.onMouse(Mouse::left, false);
}

} // namespace

TEST_F(SharedRoomTest, AfterARestoreAtTheSameCountsNoEditorTouchesARecordBeforeItsNextFrame)
{
    struct Case
    {
        const char* what;
        Pos at;      // window pixels
        bool press;  // else the pointer only passes over
        std::function<int32_t(RoomModel&)> selection;
    };
    const Case cases[] = {
        {"press on a wall", {400, 250, true}, true, [](RoomModel& r) { return r.walls[0].selected; }},
        {"press on a microphone's handle", {370, 300, true}, true, [](RoomModel& r) { return r.mics[0].selected; }},
        {"hover over a source", {400, 330, true}, false, [](RoomModel& r) { return r.sources[0].selected; }},
    };
    for (const Case& c : cases)
        for (const bool restoredOne : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.what << (restoredOne ? ", restored editor" : ", other editor"));
            Tessaro::Editor& target = restoredOne ? editor : other;
            restoreSameRoom();
            target.onMotion(c.at.x, c.at.y);
            if (c.press)
            {
                target.onMouse(Mouse::left, true);
                target.onMouse(Mouse::left, false);
            }
            EXPECT_EQ(c.selection(room()), 0);
            EXPECT_EQ(room().sources[0].name, "Voice");
            EXPECT_EQ(otherIdleRedraws(), 1);  // the editor nobody told asks for its frame

            frame();
            drawOther();
            target.onMotion(c.at.x + 1, c.at.y);
            if (c.press)
            {
                target.onMouse(Mouse::left, true);
                target.onMouse(Mouse::left, false);
                EXPECT_NE(c.selection(room()), 0);
            }
            room().keepSelection(-1);
            frame();
            drawOther();
        }
}

TEST_F(SharedRoomTest, HoverInASecondEditorKeepsTheRenameTypedInTheFirst)
{
    const Elements::TextInput& field = *sourceElement(0).nameField;
    click(field.x + 1, field.y + field.h / 2);  // the caret before the first letter
    type('X');
    ASSERT_EQ(room().sources[0].name, "XVoice");
    ASSERT_EQ(otherSource().nameField->value->text, "Voice");  // its last frame

    settle();
    const Elements::TextInput& otherField = *otherSource().nameField;
    other.onMotion(400, 330);  // over the handle, the field, and away
    other.onMotion(otherField.x + otherField.w / 2, otherField.y + otherField.h / 2);
    other.onMotion(100, 500);
    clickIn(other, Pos{100, 500, true});
    EXPECT_EQ(room().sources[0].name, "XVoice");
    EXPECT_FALSE(engine.editPending);
    EXPECT_TRUE(otherHost.parameterLog.empty());

    drawOther();
    EXPECT_EQ(otherSource().nameField->value->text, "XVoice");
}

TEST_F(SharedRoomTest, EveryEditorShowsAnEditWithinOneIdleAndAnIdleWithNothingNewAsksForNothing)
{
    struct Case
    {
        const char* what;
        std::function<void()> edit;  // through the first editor (or the host)
    };
    const Case cases[] = {
        {"microphone selected", [this] { click(370, 300); }},
        {"microphone moved", [this] { drag(370, 300, 370, 280); }},
        {"knob turned",
         [this] {
             select(Pos{0, -3, true});
             frame();
             turn(*sourceAndMic().sourceGain, 0, -30);
         }},
        {"display band turned",
         [this] {
             select(Pos{0, -3, true});
             frame();
             turn(*sourceAndMic().sourceBand, 0, -30);
         }},
        {"source renamed",
         [this] {
             const Elements::TextInput& field = *sourceElement(0).nameField;
             click(field.x + 1, field.y + field.h / 2);
             type('Y');
         }},
        {"view panned", [this] { scroll(0, 1); }},
        {"state restored", [this] { restoreSameRoom(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(otherIdleRedraws(), 0);
        c.edit();
        frame();
        EXPECT_EQ(otherIdleRedraws(), 1);
        drawOther();
        EXPECT_EQ(otherIdleRedraws(), 0);
        advanceMs(300);
        EXPECT_EQ(otherIdleRedraws(), 0);
    }
}
