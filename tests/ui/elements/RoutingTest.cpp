// Input routing: press ids, drag capture, keyboard focus, hover, double clicks,
// listeners and the event record's key tracking.

#include "ElementFixtures.hpp"
#include "Input.hpp"
#include "InputCodes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// One millisecond in nanoseconds, so press times given to routeButton, which take nanoseconds,
// read as 150 * ms.
constexpr int64_t ms = 1000000; // ns

// Two side-by-side probes, A with a child A1 in its top-left corner, and B.
struct TwoPanels : ::testing::Test
{
    // Builds the tree: A covers (0, 0) to (100, 100), A1 covers A's top-left quarter, and B sits
    // at x = 200. layOut must run before any routing, so that hit tests see these rectangles.
    TwoPanels()
    {
        a = new Probe(&root, log, "A", {0, 0, 100, 100});
        a1 = new Probe(a, log, "A1", {0, 0, 50, 50});
        b = new Probe(&root, log, "B", {200, 0, 100, 100});
        layOut(root);
    }

    // The helpers route through the fixture's one shared event record. Pointer position, held
    // buttons and the press counter therefore carry over from call to call within a test.
    void move(float x, float y) { Dynamic::routeMotion(root, event, x, y); }
    void button(uint32_t number, bool press, int64_t at = 0) { Dynamic::routeButton(root, event, number, press, at); }
    void key(uint32_t code, bool press) { Dynamic::routeKey(root, event, code, press, 0); }
    // Swapping hands back everything logged since the last call and leaves the log empty. Tests
    // call it bare to throw away setup events, so each expectation sees only the events caused by
    // the steps before it.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    std::vector<std::string> log;
    TestRoot root;
    Dynamic::Event event;
    Probe* a;
    Probe* a1;
    Probe* b;
};

} // namespace

// The edges are inclusive: x runs over [10, 40] and y over [20, 60], so (40, 60) is inside and
// 40.01 is not. intersects(41, 60, 5, 5) fails because its left edge lies one pixel past the right
// edge at 40, while at 40 they only touch.
TEST(Element, ContainsIncludesTheRightAndBottomEdges)
{
    Element e(nullptr);
    e.x = 10;
    e.y = 20;
    e.w = 30;
    e.h = 40;
    EXPECT_TRUE(e.contains(Pos{40, 60}));
    EXPECT_TRUE(e.contains(Pos{10, 20}));
    EXPECT_FALSE(e.contains(Pos{40.01f, 60}));
    EXPECT_TRUE(e.intersects(40, 60, 5, 5));
    EXPECT_FALSE(e.intersects(41, 60, 5, 5));
}

// A press at (10, 10) hits A and A1, and both take the record's new press id 1 while B keeps -1.
// Keys then go down that marked path, parent before child.
TEST_F(TwoPanels, PressMarksTheHitPathAndKeysFollowIt)
{
    move(10, 10);
    take();
    button(1, true);
    EXPECT_EQ(event.pressId, 1);
    EXPECT_THAT(take(), ElementsAre("A down", "A1 down"));
    EXPECT_EQ(a->pressId, 1);
    EXPECT_EQ(a1->pressId, 1);
    EXPECT_EQ(b->pressId, -1);

    key('x', true);
    key('x', false);
    EXPECT_THAT(take(), ElementsAre("A keydown", "A1 keydown", "A keyup", "A1 keyup"));

    // A press elsewhere moves the focus: A's path no longer hears keys.
    button(1, false);
    // The right-button press over B gives a fresh press id that only B carries, so A's path, still
    // marked with the old id, hears no more keys.
    move(250, 10);
    button(3, true);
    take();
    key('y', true);
    EXPECT_THAT(take(), ElementsAre("B keydown"));
}

// After a left press on A, each motion is routed twice. First comes the ordinary hover pass (B
// enter and B move), then the drag to the captured path. dragDelta counts from the press point:
// 250 - 10 = 240 and 50 - 10 = 40.
TEST_F(TwoPanels, DragIsCapturedByThePressedPathAndReleaseGoesUnderThePointer)
{
    move(10, 10);
    button(1, true);
    take();
    move(250, 50); // off A, over B: B hovers as usual, A keeps the drag
    EXPECT_THAT(take(), ElementsAre("B enter", "B move", "A drag", "A1 drag"));
    EXPECT_FLOAT_EQ(event.dragDelta.x, 240);
    EXPECT_FLOAT_EQ(event.dragDelta.y, 40);
    EXPECT_TRUE(a->hovered); // captured motion changes no hover state
    // The release goes to whatever is under the pointer, here B, and not to the captured path. A's
    // leave only arrives with the next motion after capture ends.
    button(1, false);
    EXPECT_THAT(take(), ElementsAre("B up"));
    move(260, 50);
    EXPECT_THAT(take(), ElementsAre("B move", "A leave", "A1 leave"));
}

// A middle press captures motion as drag, but dragDelta stays 0. A right press still marks the hit
// path with the press id, yet later motion is routed as plain moves.
TEST_F(TwoPanels, MiddleDragIsCapturedWithoutDragDeltaAndRightButtonNeverDrags)
{
    move(10, 10);
    button(2, true);
    take();
    move(30, 10);
    EXPECT_THAT(take(), ElementsAre("A drag", "A1 drag"));
    EXPECT_FLOAT_EQ(event.dragDelta.x, 0);
    button(2, false);

    button(3, true);
    EXPECT_EQ(a1->pressId, event.pressId);
    take();
    move(40, 10);
    EXPECT_THAT(take(), ElementsAre("A move", "A1 move"));
}

TEST_F(TwoPanels, FrameworkButtonsReachTheRecordAsLeftMiddleAndRight)
{
    // DGL counts 1 left, 2 right, 3 middle; the record 1 left, 2 middle, 3 right.
    struct Case
    {
        uint32_t frameworkButton;
        // A pointer to a member of the record, naming the PressState that this button should hold.
        PressState Dynamic::Event::*state;
        // Whether motion after the press is captured as drag or stays hover motion.
        bool drags;
    };
    const Case cases[] = {
        {DGL::kMouseButtonLeft, &Dynamic::Event::leftButton, true},
        {DGL::kMouseButtonMiddle, &Dynamic::Event::middleButton, true}, // the editor pans with it
        {DGL::kMouseButtonRight, &Dynamic::Event::rightButton, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frameworkButton);
        move(10, 10);
        // Maps the framework's numbering onto the record's. DGL's middle button, for example,
        // comes out as the record's 2.
        const uint32_t button = ButtonCode::fromFramework(c.frameworkButton);
        Dynamic::routeButton(root, event, button, true, 0);
        EXPECT_TRUE((event.*c.state).held());
        take();
        move(30, 10);
        if (c.drags)
            EXPECT_THAT(take(), ElementsAre("A drag", "A1 drag"));
        else
            EXPECT_THAT(take(), ElementsAre("A move", "A1 move"));
        Dynamic::routeButton(root, event, button, false, 0);
        EXPECT_FALSE((event.*c.state).held());
    }

    // Further buttons (back, forward) keep their number: they only raise the press id.
    const int32_t pressId = event.pressId;
    Dynamic::routeButton(root, event, ButtonCode::fromFramework(8), true, 0);
    EXPECT_EQ(event.pressId, pressId + 1);
    EXPECT_FALSE(event.leftButton.held() || event.middleButton.held() || event.rightButton.held());
}

// Entering sends enter to the whole newly hit path before the moves. Moving within A but off A1
// gives A a move and A1 a leave. Going over empty space then sends only A's leave.
TEST_F(TwoPanels, HoverEntersMovesAndLeaves)
{
    move(10, 10);
    EXPECT_THAT(take(), ElementsAre("A enter", "A1 enter", "A move", "A1 move"));
    move(70, 10); // still in A, out of A1
    EXPECT_THAT(take(), ElementsAre("A move", "A1 leave"));
    move(150, 10);
    EXPECT_THAT(take(), ElementsAre("A leave"));
    EXPECT_FALSE(a->hovered);

    // An element that turns invisible keeps its hover flag and hears no leave.
    move(250, 10);
    // Hiding B happens while B is hovered. The empty log afterwards also shows that the move to
    // (150, 10), over no element, sends nothing further to A, which has already been left.
    b->visible = false;
    take();
    move(150, 10);
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_TRUE(b->hovered);
}

// (60, 60) lies in A but outside A1, which spans 0 to 50, so only A hears the scroll. The record
// keeps the vertical amount in scroll.y.
TEST_F(TwoPanels, ScrollGoesToHitElements)
{
    move(60, 60);
    take();
    Dynamic::routeScroll(root, event, 0.0f, -1.0f);
    EXPECT_THAT(take(), ElementsAre("A scroll"));
    EXPECT_FLOAT_EQ(event.scroll.y, -1.0f);
}

TEST_F(TwoPanels, ListenersRunFirstAndCanStopTheEvent)
{
    std::vector<int> order;
    a->on(&Element::onMouseDown, [&](Dynamic::Event&) { order.push_back(1); });
    a->on(&Element::onMouseUp, [&](Dynamic::Event&) { order.push_back(9); });
    a->on(&Element::onMouseDown, [&](Dynamic::Event& e) {
        order.push_back(2);
        e.propagate = false;
    });
    // Both onMouseDown callbacks share one entry for that handler, and onMouseUp has the other. As
    // the order 1, 2 shows, the shared entry runs its callbacks in the order they were added.
    ASSERT_EQ(a->listeners.size(), 2u); // one entry per handler
    move(10, 10);
    take();
    button(1, true);
    EXPECT_THAT(order, ElementsAre(1, 2));
    // The listeners run before A's own handler, which still logs. Clearing propagate stops the
    // press from going on to A1, so A1 never takes the press id.
    EXPECT_THAT(take(), ElementsAre("A down")); // A1 never sees it
    EXPECT_EQ(a1->pressId, -1);

    Element empty(nullptr);
    // An empty Listener is stored as it is. Dispatching onKeyDown calls it and throws
    // std::bad_function_call. onKeyUp has nothing registered, so its dispatch does nothing.
    empty.on(&Element::onKeyDown, Listener{});
    EXPECT_THROW(empty.dispatch(&Element::onKeyDown, event), std::bad_function_call);
    EXPECT_NO_THROW(empty.dispatch(&Element::onKeyUp, event));
}

// Routing sets event.cursor from the elements it reaches along the hit path, and the deepest one
// sets it last. A hit on A1 gives caret, A alone gives hand, and hitting nothing gives arrow.
// toFramework sends unknown codes to the arrow.
TEST_F(TwoPanels, CursorCodeOfTheLastElementReachedWins)
{
    a->cursor = CursorCode::hand;
    a1->cursor = CursorCode::caret;
    move(10, 10);
    EXPECT_EQ(event.cursor, CursorCode::caret);
    move(70, 10);
    EXPECT_EQ(event.cursor, CursorCode::hand);
    move(150, 10);
    EXPECT_EQ(event.cursor, CursorCode::arrow);
    EXPECT_EQ(CursorCode::toFramework(CursorCode::dialDrag), DGL::kMouseCursorUpDown);
    EXPECT_EQ(CursorCode::toFramework(0), DGL::kMouseCursorArrow);
    EXPECT_EQ(CursorCode::toFramework(10), DGL::kMouseCursorArrow); // the framework has no tenth cursor
}

TEST(PressState, DoubleClickNeedsLessThan200MsAndLessThan10Px)
{
    struct Case
    {
        int64_t gapNs;
        float dx;
        float dy;
        bool expected;
    };
    // A double click needs a gap under 200 ms and a distance under 10 px. (3, 4) is 5 px away. (6,
    // 7.9) is about 9.92 px, so it passes. (6, 8) and (10, 0) are exactly 10 px, so they fail, as
    // does exactly 200 ms. 1999999 ns is just under 2 ms.
    const Case cases[] = {
        {150 * ms, 3, 4, true},   {199 * ms, 6, 7.9f, true}, {200 * ms, 0, 0, false},
        {100 * ms, 6, 8, false},  {100 * ms, 10, 0, false},  {1999999, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.gapNs << " ns, " << c.dx << ", " << c.dy);
        Dynamic::Event event;
        const int64_t start = 5000 * ms;
        event.feedMotion(100, 100);
        event.feedButton(1, true, start);
        EXPECT_FALSE(event.isDoubleClick()) << "a first press is measured from the clock's zero";
        event.feedButton(1, false, start);
        event.feedMotion(100 + c.dx, 100 + c.dy);
        event.feedButton(1, true, start + c.gapNs);
        EXPECT_EQ(event.isDoubleClick(), c.expected);
        // count holds the number of presses so far while the button is held, so it reads 2 after
        // the second press.
        EXPECT_EQ(event.leftButton.count, 2);
    }
}

TEST(PressState, OnlyLeftPressesMakeDoubleClicks)
{
    // After a left double click, another button pressed on the same spot
    // within 200 ms makes none.
    struct Case
    {
        uint32_t button;
        bool expected;
    };
    // isDoubleClick reflects the latest press only. A third left press 40 ms after the last
    // release still counts as a double click, but a right or middle press at that moment does not.
    const Case cases[] = {{ButtonCode::left, true}, {ButtonCode::right, false}, {ButtonCode::middle, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        Dynamic::Event event;
        event.feedMotion(100, 100);
        event.feedButton(ButtonCode::left, true, 5000 * ms);
        event.feedButton(ButtonCode::left, false, 5010 * ms);
        event.feedButton(ButtonCode::left, true, 5100 * ms);
        ASSERT_TRUE(event.isDoubleClick());
        event.feedButton(ButtonCode::left, false, 5110 * ms);
        event.feedButton(c.button, true, 5150 * ms);
        EXPECT_EQ(event.isDoubleClick(), c.expected);
    }
}

TEST(PressState, FirstPressAfterWeeksOfUptimeIsNoDoubleClick)
{
    PressState state;
    // Writing int64_t{30} forces 64-bit arithmetic. 30 * 24 * 3600 * 1000 is already
    // 2,592,000,000, which does not fit a 32-bit int. The first press is measured from zero, so
    // its interval is huge.
    state.press(Pos{0, 0, true}, int64_t{30} * 24 * 3600 * 1000 * ms); // 30 days
    EXPECT_GT(state.intervalMs, 200);
}

// count is positive while the button is held and negated on release, and a second release leaves
// it at -1. The next press continues from the magnitude, giving 2. delta is the move since the
// last press: (4 - 1, 6 - 2) = (3, 4). intervalMs is 10.
TEST(PressState, CountsPressesAndFlipsOnRelease)
{
    PressState state;
    state.press(Pos{1, 2, true}, 0);
    EXPECT_EQ(state.count, 1);
    state.release();
    EXPECT_EQ(state.count, -1);
    state.release();
    EXPECT_EQ(state.count, -1);
    state.press(Pos{4, 6, true}, 10 * ms);
    EXPECT_EQ(state.count, 2);
    EXPECT_EQ(state.intervalMs, 10);
    EXPECT_FLOAT_EQ(state.delta.x, 3);
    EXPECT_FLOAT_EQ(state.delta.y, 4);
}

TEST(EventRecord, TracksModifierAndEditingKeysAndTypesTheRest)
{
    struct Case
    {
        uint32_t code;
        char typed;
        PressState Dynamic::Event::*state;
    };
    const Case cases[] = {
        {'a', 'a', nullptr},
        {KeyCode::escape, 27, nullptr},
        {KeyCode::shift, 0, &Dynamic::Event::shiftKey},
        {KeyCode::control, 0, &Dynamic::Event::ctrlKey},
        {KeyCode::super, 0, &Dynamic::Event::superKey},
        {KeyCode::alt, 0, &Dynamic::Event::altKey},
        {KeyCode::left, 0, &Dynamic::Event::leftKey},
        {KeyCode::right, 0, &Dynamic::Event::rightKey},
        {KeyCode::backspace, 0, &Dynamic::Event::backspaceKey},
        {KeyCode::del, 0, &Dynamic::Event::deleteKey},
        {KeyCode::enter, 0, &Dynamic::Event::enterKey},
        {DGL::kKeyShiftR, 0, nullptr},  // right-hand modifiers are not tracked
        {DGL::kKeyF1, 0, nullptr},
        {0x20AC, 0, nullptr},           // a code point beyond 255 types nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        Dynamic::Event event;
        // typed is preset to 'z' so each case shows the press overwriting it. ASCII keys and
        // escape type themselves. Tracked keys, F1, right-hand modifiers and code points above 255
        // type 0.
        event.typed = 'z';
        event.feedKey(c.code, true, 0);
        EXPECT_EQ(event.typed, c.typed);
        if (c.state)
        {
            EXPECT_TRUE((event.*c.state).held());
            event.feedKey(c.code, false, 0);
            EXPECT_EQ((event.*c.state).count, -1);
        }
    }
}
