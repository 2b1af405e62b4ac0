// The room view's editing gestures: selection by press and rubber band, moving,
// new walls, snapping and clean-up at release, Delete and "m".

#include "World.hpp"

#include "Engine.hpp"
#include "Pattern.hpp"
#include "WorldView.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tessaro
{

namespace
{

// Wall ends this close, or walls this short, count as one point, metres.
constexpr float coincident = 0.05f;

float distance(Pos a, Pos b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool samePosition(Pos a, Pos b)
{
    return a.x == b.x && a.y == b.y && a.valid == b.valid;
}

} // namespace

void World::moveSelection(Dynamic::Event& event)
{
    // The model flags the restarts that the move calls for.
    if (engine->room.moveSelection(Pos{event.motionDelta.x / view->scale.x, event.motionDelta.y / view->scale.y, true}))
        engine->markRecordEdit(RoomModel::Restart::none);
}

void World::startWall(Dynamic::Event& event, Pos start)
{
    RoomModel& model = engine->room;
    model.keepSelection(event.pressId);
    const Pos end = view->screenToWorld(event.mouse.x, event.mouse.y);
    model.walls.emplace_back(VertexModel{start, 0}, VertexModel{end, 1});
    engine->markStructuralChange(RoomModel::Restart::now);
    event.propagate = false;
    invalidate(event);
}

void World::onMouseDown(Dynamic::Event& event)
{
    Element::onMouseDown(event);
    // An item took the press (the room stops it), or it was no left press.
    if (!event.propagate || !event.leftButton.held())
        return;
    if (!event.shiftKey.held() && engine->room.keepSelection(-1))
        engine->markShown();
    const Pos at = view->screenToWorld(event.mouse.x, event.mouse.y);
    if (event.ctrlKey.held() || event.superKey.held())
    {
        bandStart = at;
        bandEnd = at;
        selecting = true;
        // The walls whole-selected before the band stay so; the band's own
        // follow its rectangle.
        wholeBeforeBand.clear();
        for (const WallModel& wall : engine->room.walls)
            wholeBeforeBand.push_back(wall.selected != 0);
    }
    if (event.isDoubleClick())
        startWall(event, at);
    invalidate(event);
}

void World::selectInBand(int32_t pressId)
{
    const float xmin = std::min(bandStart.x, bandEnd.x);
    const float xmax = std::max(bandStart.x, bandEnd.x);
    const float ymin = std::min(bandStart.y, bandEnd.y);
    const float ymax = std::max(bandStart.y, bandEnd.y);
    bool changed = false;
    const auto apply = [&](Pos p, int32_t& id) {
        if (xmin < p.x && p.x < xmax && ymin < p.y && p.y < ymax)
        {
            if (id > 0)
                return;
            id = pressId;
            changed = true;
        }
        else if (id == pressId)
        {
            id = 0;
            changed = true;
        }
    };
    RoomModel& model = engine->room;
    for (size_t i = 0; i < model.walls.size(); ++i)
    {
        WallModel& wall = model.walls[i];
        apply(wall.start.pos, wall.start.selected);
        apply(wall.end.pos, wall.end.selected);
        // A wall that the band whole-selected (both ends inside at some motion:
        // RoomModel::selectWholeWalls) lets go once an end is outside again.
        const bool before = i < wholeBeforeBand.size() && wholeBeforeBand[i];
        if (!before && wall.selected != 0 && (wall.start.selected == 0 || wall.end.selected == 0))
        {
            wall.selected = 0;
            changed = true;
        }
    }
    for (SourceModel& source : model.sources)
        apply(source.pos, source.selected);
    for (MicModel& mic : model.mics)
        apply(mic.pos, mic.selected);
    if (changed)
        engine->markShown();
}

void World::onMouseDrag(Dynamic::Event& event)
{
    if (selecting && event.leftButton.held())
    {
        bandEnd = view->screenToWorld(event.mouse.x, event.mouse.y);
        selectInBand(event.pressId);
        invalidate(event);
        Element::onMouseDrag(event);
        return;
    }
    Element::onMouseDrag(event);
    // No end or handle took the drag: the press was on a wall's line or on the
    // ground, and the World moves the selection itself.
    if (event.leftButton.held() && event.propagate)
    {
        moveSelection(event);
        invalidate(event);
    }
}

bool World::snapSelectedEnds()
{
    RoomModel& model = engine->room;
    const float threshold = 5.0f / std::sqrt(view->scale.x * view->scale.x + view->scale.y * view->scale.y);
    struct End
    {
        WallModel* wall;
        VertexModel* vertex;
        Pos before;  // where the pass found it
    };
    std::vector<End> ends;
    ends.reserve(model.walls.size() * 2);
    for (WallModel& wall : model.walls)
    {
        ends.push_back(End{&wall, &wall.start, wall.start.pos});
        ends.push_back(End{&wall, &wall.end, wall.end.pos});
    }
    for (const End& v : ends)
    {
        if (v.vertex->selected == 0 && v.wall->selected == 0)
            continue;
        for (const End& u : ends)
        {
            // An end already in place is no snap: it would restart every
            // response and commit at every click on a corner.
            if (u.wall == v.wall || !(threshold > distance(u.vertex->pos, v.vertex->pos)) ||
                samePosition(u.vertex->pos, v.vertex->pos))
                continue;
            v.vertex->pos = u.vertex->pos;
        }
    }
    // Only an end that ended up elsewhere snapped: one that snapped away and
    // back (the last match wins) changed nothing.
    bool snapped = false;
    for (const End& v : ends)
    {
        if (samePosition(v.vertex->pos, v.before))
            continue;
        v.wall->dirty = true;
        snapped = true;
    }
    return snapped;
}

bool World::removeDegenerateWalls()
{
    RoomModel& model = engine->room;
    for (WallModel& q : model.walls)
    {
        if (distance(q.start.pos, q.end.pos) < coincident)
            q.deleted = true;
        for (const WallModel& r : model.walls)
        {
            if (&r == &q)
                continue;
            const bool same = distance(r.start.pos, q.start.pos) < coincident && distance(r.end.pos, q.end.pos) < coincident;
            const bool reversed =
                distance(r.end.pos, q.start.pos) < coincident && distance(r.start.pos, q.end.pos) < coincident;
            if (same || reversed)
                q.deleted = true;
        }
    }
    const size_t before = model.walls.size();
    model.removeDeletedWalls();
    return model.walls.size() != before;
}

void World::endGesture(Dynamic::Event& event)
{
    releaseReached = true;
    if (selecting)
    {
        // The selection is what the final rectangle holds.
        bandEnd = view->screenToWorld(event.mouse.x, event.mouse.y);
        selectInBand(event.pressId);
        selecting = false;
        invalidate(event);
    }
    const bool snapped = snapSelectedEnds();
    if (removeDegenerateWalls())
        engine->markStructuralChange(RoomModel::Restart::now);
    else if (snapped)
        engine->markRecordEdit(RoomModel::Restart::atNextCheck);
    invalidate(event);
}

void World::endGestureElsewhere(Dynamic::Event& event)
{
    if (selecting || pressId == event.pressId)
        endGesture(event);
}

void World::onMouseUp(Dynamic::Event& event)
{
    endGesture(event);
    Element::onMouseUp(event);
}

void World::onKeyDown(Dynamic::Event& event)
{
    RoomModel& model = engine->room;
    bool structural = false;
    if (event.deleteKey.count > 0)
    {
        bool any = false;
        for (WallModel& wall : model.walls)
        {
            wall.deleted = wall.selected != 0 || wall.start.selected != 0 || wall.end.selected != 0;
            any = any || wall.deleted;
        }
        for (MicModel& mic : model.mics)
        {
            mic.deleted = mic.selected != 0;
            any = any || mic.deleted;
        }
        for (SourceModel& source : model.sources)
        {
            source.deleted = source.selected != 0;
            any = any || source.deleted;
        }
        // Only a Delete that removes records is the room's: else the key goes
        // on (to a name field that has the focus).
        if (any)
        {
            // A wall that goes restarts every source (RoomModel::removeDeletedWalls).
            model.removeDeleted(engine->particleSystems);
            engine->markStructuralChange(RoomModel::Restart::none);
            structural = true;
            invalidate(event);
        }
    }
    if (event.typed == 'm')
    {
        MicModel mic;
        mic.pos = view->screenToWorld(event.mouse.x, event.mouse.y);
        mic.orientation = Pos{-4.371139e-8f, 1.0f, true};
        mic.gain = 0.0f;
        mic.type = 0.0f;
        mic.band = 1000.0f;
        mic.channel = 1.0f;
        mic.selected = 0;
        mic.pattern = omniPattern();
        mic.dirty = true;
        mic.deleted = false;
        model.mics.push_back(std::move(mic));
        engine->markStructuralChange(RoomModel::Restart::now);
        structural = true;
        invalidate(event);
    }
    // Records were added or removed: the room's elements point into the old
    // vectors until the next frame, so the key goes no further.
    if (structural)
    {
        dispatch(&Element::onKeyDown, event);
        return;
    }
    Element::onKeyDown(event);
}

} // namespace Tessaro
