#include "TextInput.hpp"

#include "InputCodes.hpp"

namespace Elements
{

namespace
{

// The shared style of the value text and the placeholder.
Text* inputText(Element* parent)
{
    auto* text = new Text(parent);
    text->width = StyleValue::fraction(1.0f);
    text->height = StyleValue::fraction(1.0f);
    text->marginLeft = StyleValue::pixels(4.0f);
    text->marginRight = StyleValue::pixels(4.0f);
    text->marginTop = StyleValue::pixels(4.0f);
    text->marginBottom = StyleValue::pixels(4.0f);
    text->size = 6.0f;
    return text;
}

} // namespace

TextInput::TextInput(Element* parent)
    : Box(parent)
{
    name = "TextInput";
    direction = flowRow;
    value = inputText(this);
    value->text.clear();
    value->editable = true;
    placeholder = inputText(this);
    placeholder->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    placeholder->text = "Enter text";
    borderColor = normalBorder;
    value->color = normalText;
}

void TextInput::setState(int32_t next, StyleColor border, StyleColor textColor)
{
    previousState = state;
    state = next;
    borderColor = border;
    value->color = textColor;
}

void TextInput::beforeDraw(Dynamic::Event& event)
{
    if (state == focusedState)
    {
        value->visible = true;
        placeholder->visible = false;
        // A later press went elsewhere. The caret goes in this very frame: no
        // further frame may come soon to take it away, and a field that shows a
        // caret invites typing that no longer reaches it.
        const bool keepsFocus = pressId == event.pressId;
        value->focused = keepsFocus;
        if (!keepsFocus)
            setState(normal, normalBorder, normalText);
    }
    else
    {
        value->focused = false;
        value->visible = !value->text.empty();
        placeholder->visible = value->text.empty();
    }
    Box::beforeDraw(event);
    placeholder->cursor = CursorCode::caret;
}

void TextInput::onMouseDown(Dynamic::Event& event)
{
    if (state != focusedState)
        setState(focusedState, focusedBorder, focusedText);
    // The value text holds the focus for the keys of this press also where the
    // press missed it: hidden (empty input) or in the padding around it.
    value->pressId = pressId;
    invalidate(event);
    Box::onMouseDown(event);
}

void TextInput::onMouseEnter(Dynamic::Event& event)
{
    if (state == normal)
        setState(hover, hoverBorder, hoverText);
    invalidate(event);
    Box::onMouseEnter(event);
}

void TextInput::onMouseLeave(Dynamic::Event& event)
{
    if (state == hover)
        setState(normal, normalBorder, normalText);
    invalidate(event);
    Box::onMouseLeave(event);
}

} // namespace Elements
