/*
 * Shared behaviour of sources and microphones in the room view. The constructor builds the lobe
 * and handle and wires their listeners. placeItem maps a record's point, orientation and pattern
 * onto them every frame. The press and drag listeners select, move or turn items through the
 * derived hooks and the World. Presses change the selection only while the World's records are
 * current.
 */
#include "RoomItem.hpp"

#include "Engine.hpp"
#include "InputCodes.hpp"
#include "Room.hpp"
#include "World.hpp"
#include "WorldView.hpp"

#include <cmath>

namespace Tessaro
{

namespace
{
StyleColor tinted(StyleColor tint, StyleColor color)
{
    // The product is taken per component. For example, tint (1, 1, 1, 0.5) times red (1, 0, 0, 1)
    // gives (1, 0, 0, 0.5).
    return StyleColor::rgba(tint.r * color.r, tint.g * color.g, tint.b * color.b, tint.a * color.a);
}
} // namespace

bool turnToward(Pos& orientation, Pos position, Pos target)
{
    const float dx = target.x - position.x;
    const float dy = target.y - position.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Rejects a zero length and a NaN or infinite one, so the division below always gives a finite
    // unit vector.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    // For example, from (0, 0) toward (3, 4): length 5, orientation (0.6, 0.8).
    orientation = Pos{dx / length, dy / length, true};
    return true;
}

RoomItem::RoomItem(Element* parent, const char* elementName, StyleColor itemColor)
    : Element(parent),
      color(itemColor)
{
    name = elementName;
    view = parent->view;
    width = StyleValue::pixels(0.0f);
    height = StyleValue::pixels(0.0f);
    alignX = alignCenter;
    alignY = alignCenter;
    direction = flowColumn;

    lobe = new Elements::PfrPattern(this);
    lobe->left = StyleValue::pixels(0.0f);
    lobe->top = StyleValue::pixels(0.0f);
    lobe->width = StyleValue::pixels(0.0f);
    lobe->height = StyleValue::pixels(0.0f);
    lobe->on(&Element::onMouseEnter, [this](Dynamic::Event& event) { onLobeEnter(event); });
    lobe->on(&Element::onMouseLeave, [this](Dynamic::Event& event) { onLobeLeave(event); });
    lobe->on(&Element::onMouseDown, [this](Dynamic::Event& event) { onLobeDown(event); });
    lobe->on(&Element::onMouseDrag, [this](Dynamic::Event& event) { onLobeDrag(event); });

    handle = new Elements::Circle(this);
    handle->radius = 5.0f;
    handle->fill = color;
    handle->stroke = StyleColor{};
    handle->strokeWidth = StyleValue::pixels(1.0f);
    handle->cursor = CursorCode::hand;
    handle->on(&Element::onMouseEnter, [this](Dynamic::Event& event) { onHandleEnter(event); });
    handle->on(&Element::onMouseLeave, [this](Dynamic::Event& event) { onHandleLeave(event); });
    handle->on(&Element::onMouseDown, [this](Dynamic::Event& event) { onHandleDown(event); });
    handle->on(&Element::onMouseDrag, [this](Dynamic::Event& event) { onHandleDrag(event); });
}

void RoomItem::placeItem(Pos position, Pos orientation, Pattern* pattern, float band, int32_t selected)
{
    const Pos at = view->worldToScreen(position);
    left = StyleValue::pixels(at.x);
    top = StyleValue::pixels(at.y);
    lobe->rotation = static_cast<float>(std::atan2(static_cast<double>(orientation.y), static_cast<double>(orientation.x)));
    // The lobe's size is the length of the view's scale vector, so it follows the zoom.
    lobe->size = StyleValue::pixels(std::sqrt(view->scale.x * view->scale.x + view->scale.y * view->scale.y));
    lobe->pattern = pattern;
    lobe->frequency = band;
    // Colours are derived only when flagged, so the hover alpha set on the stroke survives the
    // frames in between.
    if (colorsChanged)
    {
        lobe->fillColor = tinted(fillTint, color);
        lobe->strokeColor = tinted(strokeTint, color);
        colorsChanged = false;
    }
    // Every frame the fill alpha follows the selection, overriding the tint's alpha: 0.2 when
    // selected, 0.05 otherwise.
    lobe->fillColor.a = selected != 0 ? 0.2f : 0.05f;
}

bool RoomItem::contains(Pos point)
{
    return anyVisibleChildContains(*this, point);
}

void RoomItem::onLobeEnter(Dynamic::Event& event)
{
    lobe->strokeColor.a = 1.0f;
    invalidate(event);
}

void RoomItem::onLobeLeave(Dynamic::Event& event)
{
    lobe->strokeColor.a = 0.5f;
    invalidate(event);
}

void RoomItem::onHandleEnter(Dynamic::Event& event)
{
    handle->radius = 7.5f;
    invalidate(event);
}

void RoomItem::onHandleLeave(Dynamic::Event& event)
{
    handle->radius = 5.0f;
    invalidate(event);
}

void RoomItem::onLobeDown(Dynamic::Event& event)
{
    onHandleDown(event);
}

void RoomItem::onHandleDown(Dynamic::Event& event)
{
    // The selection id is read only while the World's records are current; otherwise, as while
    // unbound, the press passes on untouched.
    int32_t* selected = worldOf(*this).recordsCurrent() ? selectedId() : nullptr;
    if (!selected)
        return;
    // A press on a selected item keeps the selection for the drag that follows
    // and goes no further: it must not select an item whose lobe lies under it.
    if (*selected != 0)
    {
        event.propagate = false;
        return;
    }
    // Without Shift, the room's keepSelection runs with this press's id before the item takes that
    // id as its selection id.
    if (!event.shiftKey.held())
        engine->room.keepSelection(event.pressId);
    *selected = event.pressId;
    engine->markShown();
    event.propagate = false;
    invalidate(event);
}

void RoomItem::onLobeDrag(Dynamic::Event& event)
{
    const Pos target = view->screenToWorld(event.mouse.x, event.mouse.y);
    // A record edit is marked only when some item actually turned, with the restart the derived
    // class names.
    if (turnSelectionToward(target))
        engine->markRecordEdit(restartOnTurn());
    event.propagate = false;
    invalidate(event);
}

void RoomItem::onHandleDrag(Dynamic::Event& event)
{
    worldOf(*this).moveSelection(event);
    event.propagate = false;
    invalidate(event);
}

} // namespace Tessaro
