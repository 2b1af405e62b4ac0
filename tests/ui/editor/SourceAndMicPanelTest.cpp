// The "Source / Mic" panel through the editor's input entry points: knobs
// bound to the selected sources and microphones, the marks and commits of
// their turns, the pattern plots, the tabs.

#include "PanelFixture.hpp"

#include <cmath>

namespace
{

using Panel = Tessaro::SourceAndMicPanel;

// Selection goes through the room view as a user's clicks would, so each test's knobs are bound by
// the panel's own frame and not set by hand.
class SourceAndMicPanelTest : public PanelTest
{
protected:
    // Two sources (-6 and 0 dB, type 1) and two microphones (type 3), all left
    // of the panel; nothing selected yet.
    SourceAndMicPanelTest()
    {
        clearRoom();
        // Only A's gain is set; B keeps the gain addSource gives it, which a later test reads as 0
        // dB.
        addSource(-6.0f, 3.0f, "A").gain = -6.0f;
        addSource(-6.0f, -3.0f, "B");
        addMic(-2.0f, 3.0f);
        addMic(-2.0f, -3.0f);
        // Types are set after adding so that every source shows as type 1 and every microphone as
        // type 3; updateEngine then runs before the first frame, so the records' patterns follow
        // these types.
        for (SourceModel& source : room().sources)
            source.type = 1.0f;
        for (MicModel& mic : room().mics)
            mic.type = 3.0f;
        updateEngine();
        frame();
    }

    static constexpr Pos sourceA{-6.0f, 3.0f, true};
    static constexpr Pos sourceB{-6.0f, -3.0f, true};
    static constexpr Pos mic0{-2.0f, 3.0f, true};
    static constexpr Pos mic1{-2.0f, -3.0f, true};

    // Selects the given items (the first alone), then clears the marks and the
    // host's log, and runs a frame so that the panel binds them.
    void selectOnly(std::initializer_list<Pos> items)
    {
        bool first = true;
        for (Pos item : items)
        {
            select(item, !first);
            first = false;
        }
        settle();
        host.parameterLog.clear();
        frame();
    }

    // The knob is named by its member and read from the current panel at each call, so a table row
    // reaches whatever knob the last frame bound.
    Elements::Knob& knob(Elements::Knob* Panel::*member) { return *(sourceAndMic().*member); }
};

TEST_F(SourceAndMicPanelTest, KnobTurnsWriteEverySelectedRecordAndCommitOnlyWhatIsSaved)
{
    struct Row
    {
        const char* what;
        Elements::Knob* Panel::*knob;
        float dx, dy;
        float expected;                      // the field's value after the turn
        float SourceModel::*sourceField;     // or null
        float MicModel::*micField;           // or null
        // False for the two band knobs: they change what is drawn, and their turns send the host
        // nothing.
        bool commits;
    } rows[] = {
        {"mic gain 30 px down", &Panel::micGain, 0, 30, -39.6f, nullptr, &MicModel::gain, true},
        {"channel 15 px right", &Panel::micChannel, 15, 0, 2.05f, nullptr, &MicModel::channel, true},
        {"distance 20 px up", &Panel::sourceDistance, 0, -20, 2.98f, &SourceModel::ogDist, nullptr, true},
        {"source band 10 px right", &Panel::sourceBand, 10, 0, 2094.43f, &SourceModel::band, nullptr, false},
        {"mic band 10 px right", &Panel::micBand, 10, 0, 2094.43f, nullptr, &MicModel::band, false},
    };
    // All four are selected, so each row checks that every record of the written kind, not just
    // the first, takes the new value.
    selectOnly({sourceA, sourceB, mic0, mic1});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Every row starts from the same values, so its expected value is the result of one turn
        // from a known start; the frame after the reset lets the knobs show these values before
        // the turn.
        for (SourceModel& source : room().sources)
        {
            source.ogDist = 1.0f;
            source.band = 1000.0f;
        }
        for (MicModel& mic : room().mics)
        {
            mic.gain = 0.0f;
            mic.channel = 1.0f;
            mic.band = 1000.0f;
        }
        // Cleared per row, so committed() reports only this row's turn.
        host.parameterLog.clear();
        frame();

        turn(knob(row.knob), row.dx, row.dy);

        for (SourceModel& source : room().sources)
        {
            // A null member means the row writes no source field; the microphones' loop below
            // works the same way.
            if (row.sourceField)
            {
                EXPECT_NEAR(source.*row.sourceField, row.expected, 0.01f);
            }
        }
        for (MicModel& mic : room().mics)
        {
            if (row.micField)
            {
                EXPECT_NEAR(mic.*row.micField, row.expected, 0.01f);
            }
        }
        EXPECT_EQ(committed(), row.commits);
        EXPECT_FALSE(engine.editPending);
        // Read by the audio path at every block: nothing to update or restart.
        EXPECT_FALSE(engine.needsUpdate);
        for (SourceModel& source : room().sources)
            EXPECT_FALSE(source.needsImpulseResponse);
    }
    ASSERT_EQ(host.parameterLog.size(), 0u);  // the last row (a band) sent nothing
}

TEST_F(SourceAndMicPanelTest, KnobShowsTheFirstSelectedRecordAndTheFirstTurnMakesAllEqual)
{
    selectOnly({sourceB, sourceA});
    EXPECT_EQ(shown(*sourceAndMic().sourceGain), "-6.00 dB ");  // A comes first in the room

    // Worked example: A shows -6 dB and B holds 0 dB; after 10 px right both hold 7.2 dB, not 7.2
    // and 13.2, so the turn writes one value to every selected source instead of adding a step to
    // each.
    turn(*sourceAndMic().sourceGain, 10.0f, 0.0f);

    EXPECT_NEAR(room().sources[0].gain, 7.2f, 0.001f);
    EXPECT_EQ(room().sources[0].gain, room().sources[1].gain);
    EXPECT_TRUE(committed());
}

TEST_F(SourceAndMicPanelTest, WithOnlyMicrophonesSelectedTheSourceSideShowsNothingAndWritesNothing)
{
    selectOnly({mic0});
    for (Elements::Knob* Panel::*member : {&Panel::sourceGain, &Panel::sourceDistance, &Panel::sourceBand,
                                           &Panel::sourceType})
        EXPECT_EQ(shown(knob(member)), "---");
    EXPECT_EQ(shown(*sourceAndMic().micType), "3 NT2A (Bidir.)");
    EXPECT_EQ(sourceAndMic().emissionPlot->pattern, nullptr);
    EXPECT_EQ(sourceAndMic().emissionPlot->polarPlot->lineColor.a, 0.0f);
    EXPECT_EQ(sourceAndMic().emissionPlot->polarPlot->fillColor.a, 0.0f);
    EXPECT_EQ(sourceAndMic().responsePlot->pattern, room().mics[0].pattern);
    EXPECT_EQ(sourceAndMic().responsePlot->polarPlot->lineColor.a, 1.0f);

    // No source is selected, so this turn must leave A at -6 and B at 0 and send no commit.
    turn(*sourceAndMic().sourceGain, 20.0f, 0.0f);
    EXPECT_EQ(room().sources[0].gain, -6.0f);
    EXPECT_EQ(room().sources[1].gain, 0.0f);
    EXPECT_FALSE(committed());
}

TEST_F(SourceAndMicPanelTest, SourceTypeRestartsOnlyTheSelectedSourcesAndThePlotFollowsTheUpdate)
{
    selectOnly({sourceA});
    EXPECT_EQ(shown(*sourceAndMic().sourceType), "1 Voice");
    Pattern* voice = room().sources[0].pattern;
    EXPECT_EQ(sourceAndMic().emissionPlot->pattern, voice);

    // 25 px right takes the type from 1 to 2.
    turn(*sourceAndMic().sourceType, 25.0f, 0.0f);
    // The frame redraws the knob's label from the record.
    frame();

    EXPECT_EQ(shown(*sourceAndMic().sourceType), "2 Brass");
    EXPECT_TRUE(room().sources[0].dirty);
    EXPECT_TRUE(room().sources[0].needsImpulseResponse);
    EXPECT_FALSE(room().sources[1].dirty);
    EXPECT_FALSE(room().sources[1].needsImpulseResponse);
    EXPECT_TRUE(room().changed);
    EXPECT_TRUE(engine.needsUpdate);
    EXPECT_TRUE(committed());
    // A type turn only marks the record; the new pattern appears after the engine's update, and
    // the plot takes it at the frame after that.
    EXPECT_EQ(sourceAndMic().emissionPlot->pattern, voice);  // until the update selects the new one

    updateEngine();
    frame();
    EXPECT_NE(room().sources[0].pattern, voice);
    EXPECT_EQ(sourceAndMic().emissionPlot->pattern, room().sources[0].pattern);
}

TEST_F(SourceAndMicPanelTest, MicrophoneTypeFlagsEverySourceAndMarksTheSelectedMicrophones)
{
    selectOnly({mic1});

    // 20 px left takes mic1's type from 3 to 2.
    turn(*sourceAndMic().micType, -20.0f, 0.0f);

    EXPECT_NEAR(room().mics[1].type, 2.0f, 0.001f);
    EXPECT_EQ(room().mics[0].type, 3.0f);
    EXPECT_TRUE(room().mics[1].dirty);
    EXPECT_FALSE(room().mics[0].dirty);
    // Every source, not only selected ones, needs a new impulse response once a microphone
    // changes.
    for (SourceModel& source : room().sources)
        EXPECT_TRUE(source.needsImpulseResponse);
    EXPECT_TRUE(room().changed);
    EXPECT_TRUE(engine.needsUpdate);
    EXPECT_TRUE(committed());
}

TEST_F(SourceAndMicPanelTest, DoubleClickOnTheMicrophoneTypeDialSetsItsDefault)
{
    selectOnly({mic0, mic1});
    const Pos dial = centre(*sourceAndMic().micType->dial);
    move(dial.x, dial.y);
    // Two presses with no time advanced between them count as a double click.
    press();
    release();
    press();
    release();
    frame();

    EXPECT_EQ(shown(*sourceAndMic().micType), "1 SM-57 (Cardi.)");
    for (MicModel& mic : room().mics)
    {
        EXPECT_EQ(mic.type, 1.0f);
        EXPECT_TRUE(mic.dirty);
    }
    EXPECT_TRUE(committed());
}

TEST_F(SourceAndMicPanelTest, PressBesideTheTabsHidesBothPanelsUntilATabIsPressed)
{
    Tessaro::Tabs& tabs = *controlPanel().tabs;
    EXPECT_TRUE(sourceAndMic().visible);
    EXPECT_FALSE(wallsAndAtmosphere().visible);

    // A press 2 px inside the right end of the tab bar, at half its height, lands beside the tabs
    // rather than on either one.
    click(tabs.x + tabs.w - 2.0f, tabs.y + tabs.h / 2.0f);
    frame();
    EXPECT_FALSE(sourceAndMic().visible);
    EXPECT_FALSE(wallsAndAtmosphere().visible);

    // Either tab brings its panel back after both were hidden.
    openWallsTab();
    EXPECT_FALSE(sourceAndMic().visible);
    EXPECT_TRUE(wallsAndAtmosphere().visible);
    EXPECT_TRUE(tabs.wallsAtmosphereTab->active);
    EXPECT_FALSE(tabs.sourceMicTab->active);

    clickOn(*tabs.sourceMicTab);
    frame();
    EXPECT_TRUE(sourceAndMic().visible);
    EXPECT_FALSE(wallsAndAtmosphere().visible);
}

TEST_F(SourceAndMicPanelTest, InactiveTabIsDimmedWithAHandAndLightensWhileHovered)
{
    Tessaro::Tab& active = *controlPanel().tabs->sourceMicTab;
    Tessaro::Tab& inactive = *controlPanel().tabs->wallsAtmosphereTab;
    // The active tab has a brighter title, cursor 0 and an opaque bottom border; the inactive one
    // has a dimmer title, cursor 4 (the hand, by the test's name) and no border.
    EXPECT_FLOAT_EQ(active.titleText->color.a, 0.8f);
    EXPECT_EQ(active.cursor, 0);
    EXPECT_EQ(active.borderBottom.color.a, 1.0f);
    EXPECT_FLOAT_EQ(inactive.titleText->color.a, 0.4f);
    EXPECT_EQ(inactive.cursor, 4);
    EXPECT_EQ(inactive.borderBottom.color.a, 0.0f);

    moveTo(centre(inactive));
    // The hover look applies only while the pointer is over the inactive tab.
    EXPECT_FLOAT_EQ(inactive.background.a, 0.1f);
    move(300.0f, 300.0f);
    EXPECT_FLOAT_EQ(inactive.background.a, 0.0f);

    moveTo(centre(inactive));
    press();
    release();
    frame();
    // The pointer still rests on the tab, but once it is active it shows no hover background.
    EXPECT_FLOAT_EQ(inactive.background.a, 0.0f);  // active: no hover look
    EXPECT_FLOAT_EQ(inactive.titleText->color.a, 0.8f);
    EXPECT_FLOAT_EQ(active.titleText->color.a, 0.4f);
}

TEST_F(SourceAndMicPanelTest, PressesOverThePanelDoNotReachTheRoomView)
{
    selectOnly({sourceA});
    // Empty panel space below the knobs: a press there on the room view would
    // clear the selection.
    click(centre(controlPanel()).x, controlPanel().y + controlPanel().h - 4.0f);
    // The frame runs before the check, so a selection cleared during the press would show here.
    frame();
    EXPECT_NE(room().sources[0].selected, 0);
}

} // namespace
