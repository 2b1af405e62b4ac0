#pragma once

// Elements::Text: one line of text in the framework's DejaVu Sans, and, when
// editable, a caret and a selection edited with the keyboard.
//
// Indices (caret, anchor, glyphX) count characters, that is UTF-8 code points:
// moving, selecting and deleting never split a character, so a valid text
// stays valid. Caret offsets are measured lazily with the drawing context;
// without one (headless) they stay as they are. The font size is twice `size`.

#include "Element.hpp"

#include <string>
#include <vector>

namespace Elements
{

class Text : public Element
{
public:
    explicit Text(Element* parent);

    // Formats like printf into a 512-byte buffer and replaces the text (at most
    // 511 bytes, cut before an incomplete character). Callers pass composed
    // texts as the format, so a literal percent sign is written "%%" (and the
    // compiler's format check is off for that reason). Does not invalidate.
    void printf(const char* format, ...);

    // Draws a string in this text's style at (px, py), left or centre aligned
    // and vertically middled; when editable and focused also the caret or the
    // selection of this text's own caret and anchor.
    void drawText(const std::string& string, float px, float py);

    // Measures the caret offsets again when text, size or line height changed
    // (and a context is there).
    void updateGlyphCache();

    // The character index nearest to a window x (needs the caret offsets).
    int32_t characterIndexAt(float windowX);

    // Number of characters of the text.
    int32_t characterCount() const;

    // Text bounds with the context (else zero, rectangle unchanged); a pixel
    // width or height replaces the measured one. An empty text measures like ".".
    Rect measure() override;
    void beforeDraw(Dynamic::Event& event) override;
    void draw(Dynamic::Event& event) override;

    // Editable texts: a press puts the caret under the pointer (a double click
    // selects everything), a drag moves the caret and so selects; keys move,
    // select, delete and type (Left, Right with or without Shift, Delete,
    // Backspace, printable ASCII, Control or Super + v for the paste text).
    // These stop the event; others route as any element.
    void onMouseDown(Dynamic::Event& event) override;
    void onMouseDrag(Dynamic::Event& event) override;
    void onKeyDown(Dynamic::Event& event) override;

    StyleColor color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 1.0f); // text colour
    std::string text = "Hello\nworld!";  // drawn as one line
    float size = 10.0f;                  // half the font size, px
    float lineHeight = 2.0f;             // line-height factor when caret offsets are measured
    bool centered = false;               // centre on the rectangle instead of starting at its left
    bool focused = false;                // show caret or selection (set by the owning input)
    bool editable = false;               // accept caret placement, selection and keys
    int32_t anchor = 0;                  // selection anchor, character index
    int32_t caret = 0;                   // caret, character index; the selection runs to the anchor
    std::string cachedText;              // text that glyphX was measured for
    float cachedSize = 0.0f;             // size of that measurement
    float cachedLineHeight = 0.0f;       // line height of that measurement
    std::vector<float> glyphX;           // px from the start to caret i, i = 0 ... characters

private:
    void applyStyle(float textLineHeight, int alignment);
    void eraseSelection();
};

} // namespace Elements
