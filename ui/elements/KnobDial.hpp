#pragma once

// Elements::KnobDial: the rotary dial of a knob, the part the user drags.
// Dragging right or up turns it up (100 px cover the whole travel, 200 with
// Shift); every turn invalidates it, which reaches its Elements::Knob, which
// writes the new value through. It draws a disc, a full circular track and a
// pointer from 300 degrees of travel: position 0 at the lower left, 0.5 straight
// up, 1 at the lower right.

#include "Element.hpp"

namespace Elements
{

// A style value in three looks: normal, hover and active (being dragged).
// Unset hover and active values fall back to the normal one.
template <class Value>
struct DialLooks
{
    Value normal;
    Value hover;
    Value active;

    const Value& forState(int32_t state) const
    {
        const Value& chosen = state == 2 ? active : state == 1 ? hover : normal;
        return chosen.set ? chosen : normal;
    }
};

class KnobDial : public Element
{
public:
    explicit KnobDial(Element* parent);

    // State: hover while the pointer is inside, active while it holds the
    // current press with the left or middle button down.
    void beforeDraw(Dynamic::Event& event) override;
    void draw(Dynamic::Event& event) override;

    // Left drag: position += (dx - dy) x sensitivity (half with Shift), kept
    // within 0 ... 1, then invalidate.
    void onMouseDrag(Dynamic::Event& event) override;
    void onMouseDown(Dynamic::Event& event) override;
    void onMouseUp(Dynamic::Event& event) override;
    void onMouseEnter(Dynamic::Event& event) override;
    void onMouseLeave(Dynamic::Event& event) override;

    DialLooks<StyleColor> trackColor{StyleColor::rgba(1, 1, 1, 0.3f), StyleColor::rgba(1, 1, 1, 0.6f),
                                     StyleColor::rgba(1, 1, 1, 1.0f)};
    DialLooks<StyleColor> discColor;   // unset: no disc
    DialLooks<StyleColor> pointerColor{StyleColor::rgba(1, 1, 1, 0.3f), {}, {}};
    DialLooks<StyleValue> trackWidth{StyleValue::fraction(0.2f), {}, {}};   // relative: of half the smaller side
    DialLooks<StyleValue> pointerWidth{StyleValue::fraction(0.1f), {}, {}};
    DialLooks<StyleValue> innerRadius{StyleValue::fraction(0.25f), {}, {}};
    DialLooks<StyleValue> outerRadius{StyleValue::fraction(1.0f), {}, {}};
    int32_t state = 0;                 // 0 normal, 1 hover, 2 active
    float sensitivity = 0.01f;         // dial travel per pixel
    float position = 0.5f;             // 0 ... 1
    float startAngle = -4.18879020f;   // pointer angle at position 0, radians (-4 pi / 3)
    float endAngle = 1.04719755f;      // pointer angle at position 1, radians (pi / 3)
};

} // namespace Elements
