/*
 * A rotary dial whose state (normal, hover, active) is worked out each frame in beforeDraw and
 * picks the looks draw uses for disc, track and pointer. A left drag turns position within 0 ...
 * 1. Each mouse handler invalidates, so the owning knob writes the value through and the new look
 * is drawn. The cursor switches between the hand and the drag cursor with the press.
 */
#include "KnobDial.hpp"

#include "InputCodes.hpp"
#include "LineSmoothing.hpp"
#include "NanoVG.hpp"

#include <algorithm>
#include <cmath>

namespace Elements
{

KnobDial::KnobDial(Element* parent)
    : Element(parent)
{
    name = "KnobDial";
    cursor = CursorCode::hand;
}

void KnobDial::beforeDraw(Dynamic::Event& event)
{
    // mouse.valid is false once the pointer has left the window, which drops the hover.
    state = (event.mouse.valid && contains(event.mouse)) ? 1 : 0;
    // A held button alone is not enough: the element's pressId must equal the event's current
    // pressId.
    if ((event.leftButton.held() || event.middleButton.held()) && pressId == event.pressId)
    {
        state = 2;
        cursor = CursorCode::dialDrag;
    }
    else
    {
        cursor = CursorCode::hand;
    }
    Element::beforeDraw(event);
}

void KnobDial::draw(Dynamic::Event& event)
{
    if (!context)
        return;
    // Relative sizes resolve against this radius: a 26 px dial has radius 13 and a 0.2 track is
    // 2.6 px wide.
    const float radius = std::min(w, h) / 2.0f;
    const float cx = x + w / 2.0f;
    const float cy = y + h / 2.0f;
    const float track = trackWidth.forState(state).resolve(radius);

    const StyleColor& disc = discColor.forState(state);
    if (disc.set && disc.a != 0.0f)
    {
        context->beginPath();
        context->circle(cx, cy, radius);
        context->fillColor(disc.r, disc.g, disc.b, disc.a);
        context->fill();
    }

    const StyleColor& trackLook = trackColor.forState(state);
    if (trackLook.set)
    {
        setLineSmoothing(true);
        if (trackLook.a != 0.0f)
        {
            context->beginPath();
            // Stroking at radius minus half the track keeps the outer edge on the radius: 13 - 1.3
            // = 11.7.
            context->circle(cx, cy, radius - track / 2.0f);
            context->strokeWidth(track);
            context->strokeColor(trackLook.r, trackLook.g, trackLook.b, trackLook.a);
            context->stroke();
        }
        setLineSmoothing(false);
    }

    const StyleColor& pointer = pointerColor.forState(state);
    float pointerW = pointerWidth.forState(state).resolve(radius);
    if (pointerW == 0.0f)
        pointerW = 1.0f;
    const float inner = innerRadius.forState(state).resolve(radius);
    // The pointer ends inside the track: 13 - 2.6 = 10.4 px out, starting 0.25 x 13 = 3.25 px from
    // the centre.
    float outer = outerRadius.forState(state).resolve(radius) - track;
    if (outer == 0.0f)
        outer = 1.0f;
    // Position 0.5 gives -4 pi / 3 + (5 pi / 3) x 0.5 = -pi / 2, straight up since screen y grows
    // downward.
    const float angle = startAngle + (endAngle - startAngle) * position;
    setLineSmoothing(true);
    if (pointer.a != 0.0f)
    {
        context->beginPath();
        context->moveTo(cx + inner * std::cos(angle), cy + inner * std::sin(angle));
        context->lineTo(cx + outer * std::cos(angle), cy + outer * std::sin(angle));
        context->strokeWidth(pointerW);
        context->strokeColor(pointer.r, pointer.g, pointer.b, pointer.a);
        context->stroke();
    }
    setLineSmoothing(false);
    Element::draw(event);
}

void KnobDial::onMouseDrag(Dynamic::Event& event)
{
    if (event.leftButton.held())
    {
        const float factor = event.shiftKey.held() ? 0.5f : 1.0f;
        // Rightward dx and upward (negative) dy both turn up: 50 px right gives +0.5, or +0.25
        // with Shift.
        const float turned = position + (event.motionDelta.x - event.motionDelta.y) * sensitivity * factor;
        // NaN (from a broken motion) would stick: keep the old position then.
        if (!std::isnan(turned))
            position = std::min(1.0f, std::max(0.0f, turned));
        // The invalidate runs even when the position did not change.
        invalidate(event);
    }
    Element::onMouseDrag(event);
}

void KnobDial::onMouseDown(Dynamic::Event& event)
{
    cursor = CursorCode::dialDrag;
    // The editor applies event.cursor after the call, so the drag cursor shows at once rather than
    // at the next frame.
    event.cursor = CursorCode::dialDrag;
    invalidate(event);
    Element::onMouseDown(event);
}

void KnobDial::onMouseUp(Dynamic::Event& event)
{
    cursor = CursorCode::hand;
    invalidate(event);
    Element::onMouseUp(event);
}

void KnobDial::onMouseEnter(Dynamic::Event& event)
{
    invalidate(event);
    Element::onMouseEnter(event);
}

void KnobDial::onMouseLeave(Dynamic::Event& event)
{
    invalidate(event);
    Element::onMouseLeave(event);
}

} // namespace Elements
