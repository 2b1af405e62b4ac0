// The knob: number formatting, the dial mapping and its guards, value labels,
// binding and writing through, dragging and the double-click reset.

#include "ElementFixtures.hpp"
#include "Input.hpp"
#include "InputCodes.hpp"
#include "Knob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Button timestamps are in nanoseconds, so 1000 * ms is one second.
constexpr int64_t ms = 1000000; // ns
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// A knob at (100, 100): its 26 x 26 dial spans (100, 100) to (126, 126).
struct KnobFixture : ::testing::Test
{
    // The knob is created as a child of the root at (100, 100), and a frame runs so that the dial
    // has its rectangle before any input is routed.
    void make(const char* unit, float min, float max, float initial, float power, int digits)
    {
        knob = new Elements::Knob(&root, "Gain", unit, min, max, initial, power, digits);
        knob->left = StyleValue::pixels(100);
        knob->top = StyleValue::pixels(100);
        frame();
    }
    // A new knob in place of the last one, bound to one field, after a frame.
    void makeBound(float* field, const char* unit, float min, float max, float initial, float power, int digits)
    {
        // The old knob is removed from the root's child list before it is deleted, so the root
        // keeps no pointer to freed memory.
        if (knob)
        {
            root.children.clear();
            delete knob;
        }
        make(unit, min, max, initial, power, digits);
        knob->bind(field);
        // A second frame runs after binding so that the dial and text show the bound field.
        frame();
    }
    // All the helpers share one event, so Shift fed by feedKey and the click timestamps carry from
    // one call to the next.
    void frame() { ::frame(root, event); }
    void move(float x, float y) { Dynamic::routeMotion(root, event, x, y); }
    void press(int64_t at) { Dynamic::routeButton(root, event, 1, true, at); }
    void release(int64_t at) { Dynamic::routeButton(root, event, 1, false, at); }

    TestRoot root;
    Dynamic::Event event;
    Elements::Knob* knob = nullptr;
};

} // namespace

// The digits count significant digits and set the decimals from the number as given. For example,
// 9.999 with 3 digits has one integer digit, so it gets 2 decimals and only then rounds to
// "10.00". A zero integer part counts as one digit ("0.50"), large numbers never get negative
// decimals ("1000"), and −0 prints without its sign.
TEST(KnobNumbers, SignificantDigitsChooseTheDecimalsBeforeRounding)
{
    struct Case
    {
        float number;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {0.5f, 3, "0.50"},   {1.0f, 3, "1.00"},    {12.0f, 3, "12.0"},     {22.0f, 3, "22.0"},
        {100.0f, 3, "100"},  {1000.0f, 3, "1000"}, {-12.0f, 3, "-12.0"},   {-120.0f, 3, "-120.0"},
        {-0.5f, 3, "-0.50"}, {0.0f, 3, "0.00"},    {-0.0f, 3, "0.00"},     {0.125f, 3, "0.13"},
        {9.999f, 3, "10.00"}, {2.0f, 0, "2"},      {0.0f, 0, "0."},        {65.0f, 3, "65.0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.number << " with " << c.digits << " digits");
        EXPECT_EQ(Elements::Knob::formatNumber(c.number, c.digits), c.text);
    }
}

// The cases fit position = ((value − min) / (max − min))^(1/power) and its inverse. For example, 6
// in 0..24 is 0.25 of the range, and its square root under power 2 is 0.5. For 9/16 in 0..9 under
// power 4, (1/16)^(1/4) = 0.5.
TEST(KnobMapping, PowerLawBetweenValueAndDialPosition)
{
    struct Case
    {
        float min, max, power, value, position;
    };
    const Case cases[] = {
        {0, 100, 1, 25, 0.25f},
        {0, 24, 2, 6, 0.5f},       // a power above 1 gives the low end more travel
        {-60, 12, 1, 12, 1.0f},
        {-60, 12, 1, -60, 0.0f},
        {0, 9, 4, 9.0f / 16.0f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " ^" << c.power << " at " << c.value);
        Elements::Knob knob(nullptr, "K", "", c.min, c.max, c.min, c.power, 3);
        EXPECT_NEAR(knob.positionFor(c.value), c.position, 1e-6f);
        EXPECT_NEAR(knob.valueAt(c.position), c.value, 1e-4f);
    }
}

// Values outside the range clamp to 0 or 1, NaN maps to 0 and +∞ to 1. A power of zero or below
// acts as 1, so 5 in 0..10 gives 0.5, and an empty range gives 0.
TEST(KnobMapping, NeverYieldsNaNOrInfinityOutsideTheRange)
{
    struct Case
    {
        const char* name;
        float min, max, power, value;
        float expectedPosition;
    };
    const Case cases[] = {
        {"below the range under a fractional power", 0, 100, 0.5f, -5, 0.0f},
        {"below the range under a power law", 20, 20000, 2, 10, 0.0f},
        {"above the range", 0, 100, 3, 250, 1.0f},
        {"a NaN value", 0, 100, 2, notANumber, 0.0f},
        {"an infinite value", -60, 12, 1, infinity, 1.0f},
        {"a power of zero counts as one", 0, 10, 0, 5, 0.5f},
        {"a negative power counts as one", 0, 10, -2, 5, 0.5f},
        {"an empty range", 5, 5, 2, 7, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Elements::Knob knob(nullptr, "K", "", c.min, c.max, c.min, c.power, 3);
        const float position = knob.positionFor(c.value);
        EXPECT_NEAR(position, c.expectedPosition, 1e-6f);
        // Every position tried, including −1, 2 and NaN, must give a finite value inside [min,
        // max].
        for (float p : {position, -1.0f, 0.0f, 0.5f, 1.0f, 2.0f, notANumber})
        {
            const float v = knob.valueAt(p);
            EXPECT_TRUE(std::isfinite(v)) << "position " << p;
            EXPECT_GE(v, std::min(c.min, c.max));
            EXPECT_LE(v, std::max(c.min, c.max));
        }
    }
}

// Binding the same field twice and binding nullptr leave one target, so duplicates and null are
// ignored. The text ends with the unit followed by a space, and 12 is the top of −60..12, so the
// dial sits at 1.
TEST_F(KnobFixture, ShowsTheFirstTargetWithUnitAndNearestLabel)
{
    make(" dB", -60, 12, 0, 1, 3);
    float gain = 12.0f;
    knob->bind(&gain);
    knob->bind(&gain);
    knob->bind(nullptr);
    EXPECT_EQ(knob->targets.size(), 1u);
    frame();
    EXPECT_EQ(knob->valueText->text, "12.0 dB ");
    EXPECT_FLOAT_EQ(knob->dial->position, 1.0f);

    // With no targets the text becomes "---" and the value 0.
    knob->targets.clear();
    frame();
    EXPECT_EQ(knob->valueText->text, "---");
    EXPECT_FLOAT_EQ(knob->value, 0.0f);

    struct Case
    {
        float type;
        const char* text;
    };
    // A value label goes to the value rounded to the nearest integer, halves rounding up (2.5
    // gives 3 Brass). The label follows the number printed with the knob's digits, so 0 with 0
    // digits shows as "0.".
    const Case cases[] = {{2.4f, "2 Brass"}, {2.5f, "3 Brass"}, {0.0f, "0. Omni"}, {3.6f, "4 Strings"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Elements::Knob type(nullptr, "Type", "", 0, 4, 0, 1, 0);
        type.valueLabels = {{0, "Omni"}, {1, "Voice"}, {2, "Brass"}, {3, "Winds"}, {4, "Strings"}};
        float field = c.type;
        type.bind(&field);
        Dynamic::Event event;
        type.beforeDraw(event);
        EXPECT_EQ(type.valueText->text, c.text);
    }

    Elements::Knob humidity(nullptr, "Hum.", "%", 0, 100, 65, 1, 3);
    float percent = 65.0f;
    humidity.bind(&percent);
    humidity.beforeDraw(event);
    EXPECT_EQ(humidity.valueText->text, "65.0% ");
}

// The press lands on the dial's centre, (113, 113), and a pressed dial has state 2. Moving 10 px
// right adds 0.1, so 0.5 becomes 0.6 and writes 60 into both targets.
TEST_F(KnobFixture, DraggingWritesEveryTargetAndStaysWithinTheTravel)
{
    make("", 0, 100, 50, 1, 3);
    float first = 50.0f;
    float second = 10.0f;
    float scaled = 0.0f;
    knob->bind(&first);
    knob->bind(&second);
    frame();

    move(113, 113);
    press(1000 * ms);
    frame();
    EXPECT_EQ(knob->dial->state, 2);
    move(123, 113); // 10 px right
    EXPECT_NEAR(knob->dial->position, 0.6f, 1e-6f);
    EXPECT_NEAR(first, 60.0f, 1e-4f);
    EXPECT_FLOAT_EQ(second, first);
    EXPECT_TRUE(knob->changed);

    event.feedKey(KeyCode::shift, true, 0);
    // Moving up counts as positive, and with Shift 20 px make 0.1.
    move(123, 93); // 20 px up with Shift: +0.1
    event.feedKey(KeyCode::shift, false, 0);
    EXPECT_NEAR(knob->dial->position, 0.7f, 1e-6f);
    move(273, 93); // 150 px right, far off the dial: still captured, clamped at the end
    EXPECT_FLOAT_EQ(knob->dial->position, 1.0f);
    EXPECT_FLOAT_EQ(first, 100.0f);
    release(1200 * ms);

    // The next frame clears changed.
    frame();
    EXPECT_FALSE(knob->changed);
    // The shown value is the field divided by scale, here 2000 / 1000 = 2.
    knob->scale = 1000.0f; // knob in kHz, field in Hz
    knob->targets = {&scaled};
    scaled = 2000.0f;
    frame();
    EXPECT_FLOAT_EQ(knob->value, 2.0f);
}

// A stored value outside the range is drawn at the clamped position, and hovering or pressing
// alone must leave it untouched.
TEST_F(KnobFixture, AnOutOfRangeTargetIsDrawnClampedAndWrittenOnlyWhenTheDialMoves)
{
    struct Case
    {
        const char* name;
        float min, max, power, stored, position;
    };
    const Case cases[] = {
        {"a type above its range", 0, 4, 1, 7.0f, 1.0f},
        {"a channel below its range", 1, 8, 1, 0.0f, 0.0f},
        {"negative under a fractional power", 0, 100, 0.5f, -5.0f, 0.0f},
        {"below a power-law range", 20, 20000, 2, 10.0f, 0.0f},
        {"NaN in the record", -60, 12, 1, notANumber, 0.0f},
        {"infinity in the record", 0, 100, 2, infinity, 1.0f},
    };
    // Each case presses one second after the last, well apart from the 150 ms gap between the two
    // presses of the double-click test.
    int64_t at = 1000 * ms;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float field = c.stored;
        makeBound(&field, "", c.min, c.max, c.min, c.power, 3);
        EXPECT_FLOAT_EQ(knob->dial->position, c.position);
        move(500, 500);
        move(113, 113); // enters the dial: its invalidate reaches the knob
        press(at += 1000 * ms);
        frame();
        // memcmp compares the bits, so a stored NaN also counts as unchanged; == would always fail
        // on NaN.
        EXPECT_TRUE(std::memcmp(&field, &c.stored, sizeof field) == 0) << "hover and press wrote " << field;
        EXPECT_FALSE(knob->changed);

        // A drag of half the travel towards the middle writes a value in the range.
        const float toMiddle = c.position > 0.5f ? -25.0f : 25.0f;
        // The drag is 25 px along each axis, towards the middle, and the two together are expected
        // to reach position 0.5.
        move(113 + toMiddle, 113 - toMiddle);
        release(at);
        EXPECT_FLOAT_EQ(field, knob->valueAt(0.5f));
        EXPECT_TRUE(knob->changed);
    }
}

// On entering the dial, a value that is in range is replaced by its round trip through the
// position, and changed is set. A value that survives the round trip exactly, such as 50, is left
// alone.
TEST_F(KnobFixture, HoverWritesAnInRangeValueWhoseRoundTripChangesItsLastBits)
{
    float field = 6.7f;
    makeBound(&field, "", 0, 100, 0, 1, 3);
    const float roundTrip = knob->valueAt(knob->positionFor(field));
    // The test only means anything if 6.7 does not survive the round trip.
    ASSERT_NE(roundTrip, field) << "pick a value that the position does not carry exactly";
    move(113, 113);
    EXPECT_EQ(field, roundTrip);
    EXPECT_TRUE(knob->changed);

    float exact = 50.0f;
    knob->targets = {&exact};
    frame();
    // Leaving the dial first makes the next move a fresh entry.
    move(500, 500);
    move(113, 113);
    EXPECT_EQ(exact, 50.0f);
    EXPECT_FALSE(knob->changed);
}

// The first click (1000 to 1050 ms) writes nothing. The second press, 150 ms after the first,
// resets both targets to the initial value 0.
TEST_F(KnobFixture, DoubleClickResetsEveryTargetToTheDefault)
{
    make(" dB", -60, 12, 0, 1, 3);
    float a = -20.0f;
    float b = 7.0f;
    knob->bind(&a);
    knob->bind(&b);
    frame();
    move(113, 113);
    press(1000 * ms);
    release(1050 * ms);
    EXPECT_FLOAT_EQ(a, -20.0f);
    press(1150 * ms);
    release(1160 * ms);
    EXPECT_FLOAT_EQ(a, 0.0f);
    EXPECT_FLOAT_EQ(b, 0.0f);

    // A channel of 0 is drawn at the dial's start, where the default of 1 lies
    // too: the reset still writes, as the user asked for it.
    float channel = 0.0f;
    // The channel check runs after the second press and before its release, so the reset happens
    // on the press.
    makeBound(&channel, "", 1, 8, 1, 1, 0);
    move(113, 113);
    press(2000 * ms);
    release(2010 * ms);
    EXPECT_FLOAT_EQ(channel, 0.0f);
    press(2100 * ms);
    EXPECT_FLOAT_EQ(channel, 1.0f);
    EXPECT_TRUE(knob->changed);
    release(2110 * ms);
}

TEST_F(KnobFixture, ReleasingADraggedDialAnywhereEndsItsActiveLook)
{
    float field = 50.0f;
    makeBound(&field, "", 0, 100, 50, 1, 3);
    move(113, 113);
    press(1000 * ms);
    move(400, 300); // far off the dial, still turning it
    frame();
    EXPECT_EQ(knob->dial->state, 2);
    // Clearing dirty first shows that the release itself is what asks for a frame.
    root.dirty = false;
    release(1100 * ms); // over nothing: the dial hears no release
    EXPECT_TRUE(root.dirty) << "no frame is asked for to end the active look";
    frame();
    EXPECT_EQ(knob->dial->state, 0);
}

// Dragging 20 px right moves the unbound dial from 0.3 to 0.5 without setting changed. The next
// frame puts it back at the knob's value of 30.
TEST_F(KnobFixture, AnUnboundKnobOnlyMovesItsDialUntilTheNextFrame)
{
    make("", 0, 100, 30, 1, 3);
    move(113, 113);
    press(1000 * ms);
    move(133, 113);
    EXPECT_NEAR(knob->dial->position, 0.5f, 1e-6f);
    EXPECT_FALSE(knob->changed);
    release(1000 * ms);
    frame();
    EXPECT_NEAR(knob->dial->position, 0.3f, 1e-6f);
    EXPECT_EQ(knob->valueText->text, "---");
}
