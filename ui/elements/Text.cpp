/*
 * One line of text drawn with NanoVG, optionally editable with a caret and a selection. anchor and
 * caret are character indices; Utf8 helpers turn them into byte offsets whenever text is cut or
 * inserted. Mouse handlers place them through characterIndexAt, which reads the glyphX advance
 * cache kept by updateGlyphCache, and drawText clamps them before drawing.
 */
#include "Text.hpp"

#include "InputCodes.hpp"
#include "NanoVG.hpp"
#include "Utf8.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Elements
{

namespace
{

constexpr int alignLeftMiddle = 17;   // NanoVG ALIGN_LEFT | ALIGN_MIDDLE
constexpr int alignCenterMiddle = 18; // NanoVG ALIGN_CENTER | ALIGN_MIDDLE
constexpr size_t formatBuffer = 512;

} // namespace

Text::Text(Element* parent)
    : Element(parent)
{
    name = "Text";
}

void Text::printf(const char* format, ...)
{
    char buffer[formatBuffer];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole result would have had, so 512 or more means the text
    // was cut to 511 bytes.
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        return;
    text.assign(buffer);
    // A cut at 511 bytes must not leave half a character behind.
    if (static_cast<size_t>(written) >= formatBuffer)
        Utf8::dropIncompleteTail(text);
}

int32_t Text::characterCount() const
{
    return Utf8::length(text);
}

void Text::applyStyle(float textLineHeight, int alignment)
{
    context->loadSharedResources();
    context->fontFace(NANOVG_DEJAVU_SANS_TTF);
    // The font size is twice the size field: size 4 draws 8 px text.
    context->fontSize(2.0f * size);
    context->textLineHeight(textLineHeight);
    context->textAlign(alignment);
}

Rect Text::measure()
{
    if (!context)
        return Rect{};
    applyStyle(size, centered ? alignCenterMiddle : alignLeftMiddle);
    // Empty text is measured as "." so an empty line still gets a height.
    const char* shown = text.empty() ? "." : text.c_str();
    DGL::Rectangle<float> bounds;
    context->textBounds(0.0f, 0.0f, shown, nullptr, bounds);
    w = bounds.getWidth();
    h = bounds.getHeight();
    // A set pixel width or height overrides the measured one; relative units keep the measurement.
    if (width.set && width.unit == unitPixels)
        w = width.value;
    if (height.set && height.unit == unitPixels)
        h = height.value;
    return Rect{bounds.getX(), bounds.getY(), w, h};
}

void Text::beforeDraw(Dynamic::Event& event)
{
    cursor = editable ? CursorCode::caret : CursorCode::none;
    Element::beforeDraw(event);
}

void Text::draw(Dynamic::Event& event)
{
    if (!context)
        return;
    // The y given is the vertical middle, matching the middle alignment that applyStyle sets.
    drawText(text, x, y + h / 2.0f);
    Element::draw(event);
}

void Text::drawText(const std::string& string, float px, float py)
{
    if (!context)
        return;
    applyStyle(size, centered ? alignCenterMiddle : alignLeftMiddle);
    context->fillColor(color.r, color.g, color.b, color.a);
    if (!string.empty()) // the framework asserts on empty strings
        context->text(px, py, string.c_str(), nullptr);

    if (!editable || !focused)
        return;
    updateGlyphCache();
    if (glyphX.empty())
        return;
    const int32_t last = static_cast<int32_t>(glyphX.size()) - 1;
    // Text may have changed since the indices were set, so they are clamped to glyphX, which holds
    // one entry per character plus one.
    anchor = std::min(std::max(anchor, 0), last);
    caret = std::min(std::max(caret, 0), last);
    if (anchor == caret)
    {
        const float cx = px + glyphX[static_cast<size_t>(caret)];
        context->beginPath();
        // The caret, like the selection, spans py - size to py + size.
        context->moveTo(cx, py - size);
        context->lineTo(cx, py + size);
        context->strokeColor(1.0f, 1.0f, 1.0f, 1.0f);
        context->strokeWidth(1.0f);
        context->stroke();
    }
    else
    {
        const int32_t lo = std::min(anchor, caret);
        const int32_t hi = std::max(anchor, caret);
        const float x0 = px + glyphX[static_cast<size_t>(lo)];
        const float x1 = px + glyphX[static_cast<size_t>(hi)];
        context->beginPath();
        context->rect(x0, py - size, x1 - x0, 2.0f * size);
        context->fillColor(0.3f, 0.5f, 0.9f, 0.5f);
        context->fill();
    }
}

void Text::updateGlyphCache()
{
    if (!context)
        return;
    if (text == cachedText && size == cachedSize && lineHeight == cachedLineHeight && !glyphX.empty())
        return;
    applyStyle(lineHeight, alignLeftMiddle);
    glyphX.clear();
    const float py = y + h / 2.0f;
    const int32_t count = characterCount();
    // glyphX[i] is the advance of the first i characters: for "ab" it holds 0, the advance of "a",
    // then that of "ab".
    for (int32_t i = 0; i <= count; ++i)
    {
        const size_t end = Utf8::offset(text, i);
        // The advance, not the ink: a caret after a space must move past it.
        DGL::Rectangle<float> bounds;
        const float advance = end == 0 ? 0.0f : context->textBounds(x, py, text.c_str(), text.c_str() + end, bounds);
        glyphX.push_back(advance);
    }
    cachedText = text;
    cachedSize = size;
    cachedLineHeight = lineHeight;
}

int32_t Text::characterIndexAt(float windowX)
{
    if (context)
        updateGlyphCache();
    if (glyphX.empty())
        return 0;
    const int32_t n = static_cast<int32_t>(glyphX.size()) - 1;
    const float d = windowX - x;
    // A point goes to the nearest gap: with glyphX 0, 8, 16 and d = 5, the midpoint 4 is passed
    // and 12 is not, giving index 1.
    for (int32_t i = 0; i < n; ++i)
        if (d < (glyphX[static_cast<size_t>(i)] + glyphX[static_cast<size_t>(i) + 1]) / 2.0f)
            return i;
    return n;
}

void Text::onMouseDown(Dynamic::Event& event)
{
    if (!editable)
    {
        Element::onMouseDown(event);
        return;
    }
    if (event.isDoubleClick())
    {
        anchor = 0;
        // A double-click selects all; a single click collapses anchor and caret to one point.
        caret = characterCount();
    }
    else
    {
        anchor = caret = characterIndexAt(event.mouse.x);
    }
    event.propagate = false;
    invalidate(event);
    Element::onMouseDown(event);
}

void Text::onMouseDrag(Dynamic::Event& event)
{
    if (!editable)
    {
        Element::onMouseDrag(event);
        return;
    }
    // Only the caret follows the drag, so the selection runs from where the press set the anchor.
    caret = characterIndexAt(event.mouse.x);
    event.propagate = false;
    invalidate(event);
    Element::onMouseDrag(event);
}

void Text::eraseSelection()
{
    const int32_t lo = std::min(anchor, caret);
    const int32_t hi = std::max(anchor, caret);
    // Character indices become byte offsets before the erase, since one character may take several
    // bytes.
    const size_t from = Utf8::offset(text, lo);
    text.erase(from, Utf8::offset(text, hi) - from);
    anchor = caret = lo;
}

void Text::onKeyDown(Dynamic::Event& event)
{
    if (!editable)
    {
        Element::onKeyDown(event);
        return;
    }
    const int32_t length = characterCount();
    // Clamped first, since text may have been reassigned elsewhere since the last edit.
    anchor = std::min(std::max(anchor, 0), length);
    caret = std::min(std::max(caret, 0), length);
    const bool shift = event.shiftKey.held();

    // One branch per event, tested in this order; holding shift keeps the anchor so the arrows
    // extend the selection.
    if (event.leftKey.held())
    {
        caret = std::max(0, caret - 1);
        if (!shift)
            anchor = caret;
    }
    else if (event.rightKey.held())
    {
        caret = std::min(length, caret + 1);
        if (!shift)
            anchor = caret;
    }
    else if (event.deleteKey.held())
    {
        if (anchor != caret)
            eraseSelection();
        else if (caret < length)
        {
            const size_t at = Utf8::offset(text, caret);
            // Delete removes the one UTF-8 sequence at the caret, whatever its byte length, and
            // the caret stays put.
            text.erase(at, Utf8::sequenceLength(text, at));
        }
    }
    else if (event.backspaceKey.held())
    {
        if (anchor != caret)
            eraseSelection();
        else if (caret > 0)
        {
            const size_t at = Utf8::offset(text, caret - 1);
            text.erase(at, Utf8::sequenceLength(text, at));
            anchor = caret = caret - 1;
        }
    }
    else if (event.typed >= 32 && event.typed <= 126)
    {
        if (anchor != caret)
            eraseSelection();
        // Ctrl or Super with v inserts event.paste in place of the letter; the caret then advances
        // by the characters inserted, not bytes.
        const bool pasting = (event.ctrlKey.held() || event.superKey.held()) && event.typed == 'v';
        // Pasted text may come from anywhere: only whole, valid characters go in.
        const std::string inserted = pasting ? Utf8::sanitize(event.paste) : std::string(1, event.typed);
        text.insert(Utf8::offset(text, caret), inserted);
        caret += Utf8::length(inserted);
        anchor = caret;
    }

    event.propagate = false;
    invalidate(event);
    // After its own handling the event is passed on to the children through dispatch.
    dispatch(&Element::onKeyDown, event);
}

} // namespace Elements
