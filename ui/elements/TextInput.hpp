#pragma once

// Elements::TextInput: an editable text in a bordered box, with a placeholder
// ("Enter text") while it is empty and unfocused, and three looks: normal,
// hover and focused. A press focuses it; it stays focused until the first frame
// after a press that does not reach it. Keys reach its value text because that
// text holds the press id (see Element's routing).

#include "Box.hpp"
#include "Text.hpp"

namespace Elements
{

class TextInput : public Box
{
public:
    // Builds the value text (first child) and the placeholder (second child).
    explicit TextInput(Element* parent);

    // Shows value or placeholder; drops the focus when a later press went elsewhere.
    void beforeDraw(Dynamic::Event& event) override;

    // Focuses; the value text takes the press id, so that the keys of this
    // press reach it also when the press missed it (hidden, or in the padding).
    void onMouseDown(Dynamic::Event& event) override;

    // Hover look from the normal look only, and back; a focused input stays focused.
    void onMouseEnter(Dynamic::Event& event) override;
    void onMouseLeave(Dynamic::Event& event) override;

    enum State : int32_t
    {
        normal = 0,
        hover = 1,
        focusedState = 2,
    };

    Text* placeholder;     // "Enter text", shown while empty and not focused
    Text* value;           // the editable text
    int32_t state = normal;
    int32_t previousState = normal;
    StyleColor normalBorder = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.333f);
    StyleColor hoverBorder = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    StyleColor focusedBorder = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.999f);
    StyleColor normalText = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.333f);
    StyleColor hoverText = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    StyleColor focusedText = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.999f);

private:
    void setState(int32_t next, StyleColor border, StyleColor textColor);
};

} // namespace Elements
