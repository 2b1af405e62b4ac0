/*
 * Shows each room wall as a stroked line between two Vertex handles and turns presses on the line
 * or on an end into selection ids on the room's records. Wall hands its record's two ends to the
 * handles in beforeDraw; each handle then takes its screen centre from its end's world position,
 * and Wall's hit test measures pixel distance to the segment between those centres. A press on the
 * line or an end stores the press's id in selected, calling the room's keepSelection first unless
 * Shift is held, and raises the engine's shown mark. Dragging a handle hands the event to
 * World::moveSelection.
 */
#include "Wall.hpp"

#include "Engine.hpp"
#include "InputCodes.hpp"
#include "LineSmoothing.hpp"
#include "NanoVG.hpp"
#include "World.hpp"
#include "WorldView.hpp"

#include <algorithm>
#include <cmath>

namespace Tessaro
{

namespace
{

// Ends closer than this are picked up together by a press on one of them, m.
constexpr float meetingEnds = 0.1f;

// A hidden handle must not count as hit, neither for the wall's hit area nor for leaving the press
// to the handle.
bool visibleAndContains(Element& handle, Pos point)
{
    return handle.visible && handle.contains(point);
}

} // namespace

Wall::Wall(Element* parent)
    : Element(parent)
{
    name = "Wall";
    // view must be set before the handles are created, since each Vertex copies its view from this
    // Wall in its constructor.
    view = parent->view;
    left = StyleValue::pixels(0.0f);
    top = StyleValue::pixels(0.0f);
    width = StyleValue::fraction(1.0f);
    height = StyleValue::fraction(1.0f);
    cursor = CursorCode::hand;
    startHandle = new Vertex(this);
    endHandle = new Vertex(this);
}

void Wall::beforeDraw(Dynamic::Event& event)
{
    startHandle->record = &record->start;
    endHandle->record = &record->end;
    Element::beforeDraw(event);
}

// Projects the point onto the segment and clamps the projection to its ends. For a = (0, 0), b =
// (10, 0): point (5, 3) gives t = 0.5 and distance 3; point (-4, 3) clamps to t = 0 and gives 5. A
// zero-length segment keeps t at 0, the distance to a.
float Wall::segmentDistance(Pos point) const
{
    const Pos a = startHandle->center;
    const Pos b = endHandle->center;
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    float t = 0.0f;
    if (lengthSquared > 0.0f)
        t = std::clamp(((point.x - a.x) * dx + (point.y - a.y) * dy) / lengthSquared, 0.0f, 1.0f);
    return std::hypot(point.x - (a.x + t * dx), point.y - (a.y + t * dy));
}

void Wall::draw(Dynamic::Event& event)
{
    // Both ends selected counts as a selected wall, so a wall picked up by its two ends looks like
    // one pressed on its line; the hover test only runs while the event carries a valid pointer
    // position.
    if (record->selected != 0 || (record->start.selected != 0 && record->end.selected != 0))
    {
        color = selectedColor;
        strokeWidth = 2.0f;
    }
    else if (event.mouse.valid && segmentDistance(event.mouse) < hitDistance)
    {
        color = hoverColor;
        strokeWidth = 2.0f;
    }
    else
    {
        color = normalColor;
        strokeWidth = 1.0f;
    }
    // color and strokeWidth are updated even when nothing is stroked (no context, or a fully
    // transparent colour). The line is drawn from the records' positions, not from the handles'
    // centres.
    if (context && color.a != 0.0f)
    {
        const Pos a = view->worldToScreen(record->start.pos);
        const Pos b = view->worldToScreen(record->end.pos);
        // Smoothing is switched on only around this stroke and off again before the children draw.
        setLineSmoothing(true);
        context->beginPath();
        context->moveTo(a.x, a.y);
        context->lineTo(b.x, b.y);
        context->strokeColor(color.r, color.g, color.b, color.a);
        context->strokeWidth(strokeWidth);
        context->stroke();
        setLineSmoothing(false);
    }
    Element::draw(event);
}

bool Wall::contains(Pos point)
{
    return segmentDistance(point) < hitDistance || visibleAndContains(*startHandle, point) ||
           visibleAndContains(*endHandle, point);
}

void Wall::onMouseEnter(Dynamic::Event& event)
{
    invalidate(event);
    Element::onMouseEnter(event);
}

void Wall::onMouseLeave(Dynamic::Event& event)
{
    invalidate(event);
    Element::onMouseLeave(event);
}

void Wall::onMouseDown(Dynamic::Event& event)
{
    Element::onMouseDown(event);
    // A press on a handle is left to that Vertex; the wall only handles the band around its line.
    if (visibleAndContains(*startHandle, event.mouse) || visibleAndContains(*endHandle, event.mouse))
        return;
    World& world = worldOf(*this);
    // Nothing is written unless the world's records are current. A press on a wall that is already
    // selected leaves the selection as it is, so pressing one of several selected walls does not
    // drop the others.
    if (!world.recordsCurrent() || record->selected != 0 || !(segmentDistance(event.mouse) < hitDistance))
        return;
    if (!event.shiftKey.held())
        engine->room.keepSelection(event.pressId);
    record->selected = event.pressId;
    engine->markShown();
    invalidate(event);
}

Vertex::Vertex(Element* parent)
    : Circle(parent)
{
    view = parent->view;
    // Radius 6 is the resting size; onMouseEnter and onMouseLeave switch it between 10 and 6.
    radius = 6.0f;
    fill = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.25f);
    stroke = StyleColor{};
    strokeWidth = StyleValue::pixels(1.0f);
}

void Vertex::beforeDraw(Dynamic::Event& event)
{
    center = view->worldToScreen(record->pos);
    // Alpha 1 while the end carries any selection id, 0.25 otherwise.
    fill.a = record->selected != 0 ? 1.0f : 0.25f;
    Circle::beforeDraw(event);
}

void Vertex::onMouseEnter(Dynamic::Event& event)
{
    radius = 10.0f;
    invalidate(event);
    Circle::onMouseEnter(event);
}

void Vertex::onMouseLeave(Dynamic::Event& event)
{
    radius = 6.0f;
    invalidate(event);
    Circle::onMouseLeave(event);
}

void Vertex::onMouseDown(Dynamic::Event& event)
{
    World& world = worldOf(*this);
    if (event.leftButton.held() && world.recordsCurrent())
    {
        if (event.isDoubleClick())
        {
            // The new wall may move the wall records: nothing below reads this
            // end's record again in this event.
            world.startWall(event, record->pos);
            invalidate(event);
        }
        else if (record->selected == 0)
        {
            RoomModel& model = engine->room;
            if (!event.shiftKey.held())
                model.keepSelection(event.pressId);
            record->selected = event.pressId;
            const Pos at = record->pos;
            // Every wall end within meetingEnds of the pressed end takes the same id, the pressed
            // end itself included at distance 0. Ends at x = 1.00 and x = 1.05 are picked up
            // together; an end at x = 1.15 is 0.15 from the pressed one and stays out even though
            // it lies within 0.1 of the second.
            for (WallModel& wall : model.walls)
                for (VertexModel* end : {&wall.start, &wall.end})
                    if (std::hypot(end->pos.x - at.x, end->pos.y - at.y) < meetingEnds)
                        end->selected = event.pressId;
            engine->markShown();
            invalidate(event);
        }
    }
    // The base handler runs for every press, whatever the button or the selection did above.
    Circle::onMouseDown(event);
}

void Vertex::onMouseDrag(Dynamic::Event& event)
{
    worldOf(*this).moveSelection(event);
    // Propagation is stopped right after the move, so the drag is handled here and moves the
    // selection once.
    event.propagate = false;
    invalidate(event);
    Circle::onMouseDrag(event);
}

} // namespace Tessaro
