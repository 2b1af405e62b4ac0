// Text editing by character: UTF-8 helpers, caret moves, selection, typing and
// deleting around multi-byte characters, and the text input's focus.

#include "ElementFixtures.hpp"
#include "Input.hpp"
#include "InputCodes.hpp"
#include "Text.hpp"
#include "TextInput.hpp"
#include "Utf8.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// One millisecond in nanoseconds, the unit that routeButton's time argument takes.
constexpr int64_t ms = 1000000; // ns

// "é" is 2 bytes, "€" 3 and "𝄞" 4.
const std::string eAcute = "\xC3\xA9";
const std::string euro = "\xE2\x82\xAC";
const std::string clef = "\xF0\x9D\x84\x9E";

// sanitize replaces each invalid byte with U+FFFD (EF BF BD, as the test below shows). Output
// equal to the input therefore means nothing needed replacing.
bool validUtf8(const std::string& text)
{
    return Utf8::sanitize(text) == text;
}

// An editable text without a parent, with its selection.
std::unique_ptr<Elements::Text> editable(const std::string& content, int32_t anchor, int32_t caret)
{
    // anchor and caret are character indices, not byte offsets. The caller owns the element
    // through the unique_ptr, since it has no parent.
    auto text = std::make_unique<Elements::Text>(nullptr);
    text->editable = true;
    text->text = content;
    text->anchor = anchor;
    text->caret = caret;
    return text;
}

} // namespace

TEST(Utf8, CountsAndSplitsByCodePoint)
{
    struct Case
    {
        const char* name;
        std::string text;
        int32_t length;
        std::vector<size_t> offsets; // byte offset of each character index, and of the end
    };
    const Case cases[] = {
        {"ascii", "ab", 2, {0, 1, 2}},
        {"two, three and four bytes", eAcute + euro + clef, 3, {0, 2, 5, 9}},
        {"a lone continuation byte is a character", "a\x80" "b", 3, {0, 1, 2, 3}},
        {"a truncated sequence is one character per byte", "\xE2\x82", 2, {0, 1, 2}},
        {"overlong forms and surrogates are no sequences", "\xC0\xAF\xED\xA0\x80", 5, {0, 1, 2, 3, 4, 5}},
        {"nothing above U+10FFFF", "\xF4\x90\x80\x80", 4, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8::length(c.text), c.length);
        for (size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(Utf8::offset(c.text, static_cast<int32_t>(i)), c.offsets[i]) << "index " << i;
        // Indices out of range are clamped: anything past the last character maps to the byte
        // size, and negative indices map to 0.
        EXPECT_EQ(Utf8::offset(c.text, 99), c.text.size());
        EXPECT_EQ(Utf8::offset(c.text, -1), 0u);
    }
    // C3 starts a two-byte sequence, but '(' is no continuation byte. Only C3 is replaced, and the
    // '(' and the euro sign survive.
    EXPECT_EQ(Utf8::sanitize("a\xC3(" + euro), "a\xEF\xBF\xBD(" + euro);
    // dropIncompleteTail removes a multi-byte character cut short at the end, here the first 2 of
    // the euro's 3 bytes. Text that ends with a whole character is left as it is.
    std::string cut = "ab" + euro.substr(0, 2);
    Utf8::dropIncompleteTail(cut);
    EXPECT_EQ(cut, "ab");
    std::string whole = "ab" + euro;
    Utf8::dropIncompleteTail(whole);
    EXPECT_EQ(whole, "ab" + euro);
}

TEST(TextEditing, KeysEditByWholeCharacters)
{
    struct Key
    {
        uint32_t code;
        bool shift = false;
        bool control = false;
    };
    struct Case
    {
        const char* name;
        std::string text;
        int32_t anchor;
        int32_t caret;
        std::vector<Key> keys;
        std::string paste;
        std::string expectedText;
        int32_t expectedAnchor;
        int32_t expectedCaret;
    };
    const uint32_t left = KeyCode::left, right = KeyCode::right, del = KeyCode::del, back = KeyCode::backspace;
    // As one traced case: "a" + clef + euro + "b" with anchor 3 and caret 1 selects characters 1
    // and 2, so delete leaves "ab" with the caret at 1. For the clamp case, euro is 1 character
    // long, so anchor 5 and caret 9 become 1 and 1, and backspace then empties the text.
    const Case cases[] = {
        {"left steps over a whole character", "a" + euro + "b", 3, 3, {{left}, {left}}, "", "a" + euro + "b", 1, 1},
        {"backspace removes all three bytes of the euro sign", "a" + euro + "b", 2, 2, {{back}}, "", "ab", 1, 1},
        {"delete removes all four bytes of the clef", "x" + clef + "y", 1, 1, {{del}}, "", "xy", 1, 1},
        {"shift and right extend the selection one character per press", eAcute + euro, 0, 0,
         {{right, true}, {right, true}}, "", eAcute + euro, 0, 2},
        {"typing replaces the selection", eAcute + euro + "!", 0, 2, {{'z'}}, "", "z!", 1, 1},
        {"right without shift collapses the selection onto the caret", eAcute + euro, 0, 1, {{right}}, "",
         eAcute + euro, 2, 2},
        {"delete erases a multi-byte selection", "a" + clef + euro + "b", 3, 1, {{del}}, "", "ab", 1, 1},
        {"backspace at the start changes nothing", eAcute, 0, 0, {{back}}, "", eAcute, 0, 0},
        {"delete at the end changes nothing", eAcute, 1, 1, {{del}}, "", eAcute, 1, 1},
        {"typing between multi-byte characters", eAcute + eAcute, 1, 1, {{'x'}, {'y'}}, "",
         eAcute + "xy" + eAcute, 3, 3},
        {"control v without a paste text and selection changes nothing", "ab", 1, 1, {{'v', false, true}}, "",
         "ab", 1, 1},
        {"a paste goes in as whole valid characters", "ab", 1, 1, {{'v', false, true}}, "\xC3(" + eAcute,
         "a\xEF\xBF\xBD(" + eAcute + "b", 4, 4},
        {"an out-of-range caret is clamped first", euro, 5, 9, {{back}}, "", "", 0, 0},
        {"characters beyond ASCII are not typed", "a", 1, 1, {{0xE9}, {0x20AC}, {KeyCode::escape}}, "", "a", 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Elements::Text> owned = editable(c.text, c.anchor, c.caret);
        Elements::Text& text = *owned;
        Dynamic::Event event;
        event.paste = c.paste;
        for (const Key& key : c.keys)
        {
            if (key.shift)
                event.feedKey(KeyCode::shift, true, 0);
            if (key.control)
                event.feedKey(KeyCode::control, true, 0);
            Dynamic::routeKey(text, event, key.code, true, 0);
            Dynamic::routeKey(text, event, key.code, false, 0);
            if (key.shift)
                event.feedKey(KeyCode::shift, false, 0);
            if (key.control)
                event.feedKey(KeyCode::control, false, 0);
        }
        EXPECT_EQ(text.text, c.expectedText);
        EXPECT_EQ(text.anchor, c.expectedAnchor);
        EXPECT_EQ(text.caret, c.expectedCaret);
        // Every edit must leave whole UTF-8 characters behind, including the pasted text with its
        // invalid byte replaced.
        EXPECT_TRUE(validUtf8(text.text));
    }
}

// With Left still held, pressing 'x' repeats Left instead of typing. The caret goes from 3 to 2 on
// Left, then to 1 on the repeat. The text clears propagate because it consumed the key.
TEST(TextEditing, AKeyPressedWhileAnArrowIsHeldRepeatsTheArrow)
{
    const std::unique_ptr<Elements::Text> owned = editable("abc", 3, 3);
    Elements::Text& text = *owned;
    Dynamic::Event event;
    Dynamic::routeKey(text, event, KeyCode::left, true, 0);
    Dynamic::routeKey(text, event, 'x', true, 0);
    EXPECT_EQ(text.text, "abc");
    EXPECT_EQ(text.caret, 1);
    EXPECT_FALSE(event.propagate);
}

TEST(TextEditing, PointerPlacesTheCaretAndDragSelects)
{
    TestRoot root;
    auto* text = new Elements::Text(&root);
    text->editable = true;
    text->text = "a" + eAcute + euro;
    text->left = StyleValue::pixels(100);
    text->width = StyleValue::pixels(200);
    text->height = StyleValue::pixels(20);
    layOut(root);
    // Caret offsets as a frame would measure them: 10 px per character.
    text->glyphX = {0, 10, 20, 30};
    text->cachedText = text->text;
    text->cachedSize = text->size;
    text->cachedLineHeight = text->lineHeight;

    Dynamic::Event event;
    Dynamic::routeMotion(root, event, 114, 5);
    Dynamic::routeButton(root, event, 1, true, 1000 * ms);
    EXPECT_EQ(text->anchor, 1);
    EXPECT_EQ(text->caret, 1);
    Dynamic::routeMotion(root, event, 126, 5);
    EXPECT_EQ(text->anchor, 1);
    EXPECT_EQ(text->caret, 3);
    Dynamic::routeMotion(root, event, 40, 5); // far left of the text: still captured
    EXPECT_EQ(text->caret, 0);
    Dynamic::routeButton(root, event, 1, false, 1050 * ms);

    // A second press within 200 ms and 10 px selects everything.
    Dynamic::routeMotion(root, event, 104, 5);
    Dynamic::routeButton(root, event, 1, true, 1100 * ms);
    Dynamic::routeButton(root, event, 1, false, 1120 * ms);
    Dynamic::routeMotion(root, event, 105, 5);
    Dynamic::routeButton(root, event, 1, true, 1200 * ms);
    EXPECT_EQ(text->anchor, 0);
    EXPECT_EQ(text->caret, 3);
}

// Output is cut to at most 511 bytes. With two-byte é, byte 511 would split the 256th character,
// so the cut falls back to 510 bytes, which is 255 characters.
TEST(TextFormatting, PrintfCutsAt511BytesWithoutSplittingACharacter)
{
    Elements::Text text(nullptr);
    text.printf("%s", std::string(600, 'a').c_str());
    EXPECT_EQ(text.text.size(), 511u);
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += eAcute;
    text.printf("%s", accents.c_str());
    EXPECT_EQ(text.text.size(), 510u);
    EXPECT_TRUE(validUtf8(text.text));
    text.printf("%.1f dB %d%%", 12.0, 65);
    EXPECT_EQ(text.text, "12.0 dB 65%");
}

namespace
{

// A 200 x 30 text input at (50, 50) and a plain box beside it.
struct InputFixture : ::testing::Test
{
    // The first frame runs in the constructor so the placeholder and value visibility are set
    // before any test looks at them.
    InputFixture()
    {
        input = new Elements::TextInput(&root);
        input->left = StyleValue::pixels(50);
        input->top = StyleValue::pixels(50);
        input->width = StyleValue::pixels(200);
        input->height = StyleValue::pixels(30);
        elsewhere = new Element(&root);
        elsewhere->left = StyleValue::pixels(400);
        elsewhere->width = StyleValue::pixels(100);
        elsewhere->height = StyleValue::pixels(100);
        frame();
    }
    // The global frame is named with :: because this member's own name hides it.
    void frame() { ::frame(root, event); }
    // A press and release at the same point with the same timestamp. Two such clicks less than 200
    // ms apart make a double click.
    void click(float px, float py, int64_t at)
    {
        Dynamic::routeMotion(root, event, px, py);
        Dynamic::routeButton(root, event, 1, true, at);
        Dynamic::routeButton(root, event, 1, false, at);
    }
    void type(const std::string& keys)
    {
        for (char c : keys)
        {
            // The cast keeps bytes above 127 from becoming negative before they widen into a key
            // code.
            Dynamic::routeKey(root, event, static_cast<unsigned char>(c), true, 0);
            Dynamic::routeKey(root, event, static_cast<unsigned char>(c), false, 0);
        }
    }

    TestRoot root;
    Dynamic::Event event;
    Elements::TextInput* input;
    Element* elsewhere;
};

} // namespace

// A click focuses the input at once, but the placeholder and value visibility only follow at the
// next frame. Clicking elsewhere stops typing right away ('c' is lost), while the state returns to
// normal only at the next frame.
TEST_F(InputFixture, ClickingAnEmptyInputFocusesItForTyping)
{
    EXPECT_TRUE(input->placeholder->visible);
    EXPECT_FALSE(input->value->visible);
    click(60, 60, 1000 * ms);
    EXPECT_EQ(input->state, Elements::TextInput::focusedState);
    frame();
    EXPECT_FALSE(input->placeholder->visible);
    EXPECT_TRUE(input->value->visible);
    EXPECT_TRUE(input->value->focused);
    EXPECT_EQ(input->value->caret, 0);
    type("ab");
    EXPECT_EQ(input->value->text, "ab");
    EXPECT_EQ(input->value->caret, 2);

    // Moving away keeps the focus; pressing elsewhere drops it at the next frame.
    Dynamic::routeMotion(root, event, 450, 50);
    frame();
    EXPECT_EQ(input->state, Elements::TextInput::focusedState);
    click(450, 50, 2000 * ms);
    type("c");
    EXPECT_EQ(input->value->text, "ab");
    frame();
    EXPECT_EQ(input->state, Elements::TextInput::normal);
    EXPECT_FALSE(input->value->focused); // no caret left behind in this frame
    EXPECT_TRUE(input->value->visible);
    EXPECT_FALSE(input->placeholder->visible);
}

// (52, 65) is inside the input but outside its value text. The press still focuses the value, with
// the caret at 0, so 'x' lands before "Mic". The second press in the bottom-right padding leaves
// the caret after the x.
TEST_F(InputFixture, APressInThePaddingFocusesTheInputForTyping)
{
    // The value text leaves 4 px of the input free on every side.
    input->value->text = "Mic";
    frame();
    ASSERT_FALSE(input->value->contains(Pos{52, 65, true}));
    click(52, 65, 1000 * ms);
    frame();
    EXPECT_TRUE(input->value->focused);
    type("x");
    EXPECT_EQ(input->value->text, "xMic");

    // Focused already, pressed in the padding again: it stays focused and typed into.
    click(248, 78, 2000 * ms);
    frame();
    EXPECT_TRUE(input->value->focused);
    type("y");
    EXPECT_EQ(input->value->text, "xyMic");
}

TEST_F(InputFixture, DoubleClickSelectsAllAndTypingReplacesIt)
{
    input->value->text = "old name";
    frame();
    // The clicks are 100 ms and 1 px apart, which makes a double click, so all 8 characters of
    // "old name" are selected and the typed x replaces them.
    click(60, 60, 1000 * ms);
    frame();
    click(61, 60, 1100 * ms);
    EXPECT_EQ(input->value->anchor, 0);
    EXPECT_EQ(input->value->caret, 8);
    type("x");
    EXPECT_EQ(input->value->text, "x");
}

// Hover and normal follow the pointer until a click focuses the input. After that, leaving keeps
// focusedState, and previousState remembers the hover the click came from.
TEST_F(InputFixture, HoverLooksFollowThePointerButNotWhileFocused)
{
    Dynamic::routeMotion(root, event, 60, 60);
    EXPECT_EQ(input->state, Elements::TextInput::hover);
    EXPECT_FLOAT_EQ(input->borderColor.a, input->hoverBorder.a);
    Dynamic::routeMotion(root, event, 450, 60);
    EXPECT_EQ(input->state, Elements::TextInput::normal);
    EXPECT_FLOAT_EQ(input->value->color.a, input->normalText.a);

    click(60, 60, 1000 * ms);
    Dynamic::routeMotion(root, event, 450, 60);
    EXPECT_EQ(input->state, Elements::TextInput::focusedState);
    EXPECT_EQ(input->previousState, Elements::TextInput::hover);
}

TEST(TextEditing, CharacterInputTypesShiftedCharactersOnce)
{
    const std::unique_ptr<Elements::Text> owned = editable("ab", 2, 2);
    Elements::Text& text = *owned;
    Dynamic::Event event;
    // With charactersFromInput set, printable text comes from routeCharacter and not from key
    // presses. The key 'm' types nothing and the character 'M' types once. The later Left press
    // moves the caret from 4 to 3, and the held 'q' repeats it to 2.
    event.charactersFromInput = true;
    event.paste = "!";
    // Shift + m: the key carries 'm', the character input 'M'.
    Dynamic::routeKey(text, event, KeyCode::shift, true, 0);
    Dynamic::routeKey(text, event, 'm', true, 0);
    Dynamic::routeCharacter(text, event, 'M');
    Dynamic::routeKey(text, event, 'm', false, 0);
    Dynamic::routeKey(text, event, KeyCode::shift, false, 0);
    EXPECT_EQ(text.text, "abM");
    // Control + v pastes from its key; its control character types nothing.
    Dynamic::routeKey(text, event, KeyCode::control, true, 0);
    Dynamic::routeKey(text, event, 'v', true, 0);
    Dynamic::routeCharacter(text, event, 0x16);
    Dynamic::routeKey(text, event, KeyCode::control, false, 0);
    EXPECT_EQ(text.text, "abM!");
    // A key while Left is held repeats Left once, and types nothing.
    Dynamic::routeKey(text, event, KeyCode::left, true, 0);
    Dynamic::routeKey(text, event, 'q', true, 0);
    Dynamic::routeCharacter(text, event, 'q');
    EXPECT_EQ(text.text, "abM!");
    EXPECT_EQ(text.caret, 2);
    // Without the flag the character input is ignored (keys type by themselves).
    Dynamic::routeKey(text, event, KeyCode::left, false, 0);
    event.charactersFromInput = false;
    Dynamic::routeCharacter(text, event, 'Z');
    EXPECT_EQ(text.text, "abM!");
}
