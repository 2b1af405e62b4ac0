// The editor's selection operations on the room's records.

#include "RoomModel.hpp"

#include <cmath>

namespace
{

float distance(Pos a, Pos b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

void moveBy(Pos& p, Pos delta)
{
    p.x += delta.x;
    p.y += delta.y;
}

// True when it cleared the id.
bool clearUnless(int32_t& selected, int32_t id)
{
    // A zero id is never touched, and no id equals -1, so keepSelection(-1) clears every non-zero
    // id.
    if (selected == id || selected == 0)
        return false;
    selected = 0;
    return true;
}

// Wall ends closer than this move together with a whole wall, metres.
constexpr float touching = 0.001f;

} // namespace

bool RoomModel::keepSelection(int32_t id)
{
    bool cleared = false;
    // The call comes before the or, so every item is cleared even after one already returned true.
    for (WallModel& wall : walls)
        cleared = clearUnless(wall.selected, id) || cleared;
    for (WallModel& wall : walls)
    {
        cleared = clearUnless(wall.start.selected, id) || cleared;
        cleared = clearUnless(wall.end.selected, id) || cleared;
    }
    for (SourceModel& source : sources)
        cleared = clearUnless(source.selected, id) || cleared;
    for (MicModel& mic : mics)
        cleared = clearUnless(mic.selected, id) || cleared;
    return cleared;
}

bool RoomModel::moveSelection(Pos delta)
{
    bool moved = false;

    bool wholeWallMoved = false;
    for (WallModel& r : walls)
    {
        if (r.selected == 0)
            continue;
        // Copies of the ends are taken before r moves, so touching is judged against the wall's
        // positions before the move.
        const Pos start = r.start.pos;
        const Pos end = r.end.pos;
        for (WallModel& s : walls)
        {
            // Whole-selected walls move themselves in this loop, and selected ends are left to the
            // second pass, so neither moves twice here.
            if (&s == &r || s.selected != 0)
                continue;
            for (VertexModel* v : {&s.start, &s.end})
            {
                if (v->selected == 0 && (distance(v->pos, start) < touching || distance(v->pos, end) < touching))
                {
                    moveBy(v->pos, delta);
                    s.dirty = true;
                }
            }
        }
        moveBy(r.start.pos, delta);
        moveBy(r.end.pos, delta);
        r.dirty = true;
        wholeWallMoved = true;
    }
    if (wholeWallMoved)
        flagEverySourceAtNextCheck();
    moved = moved || wholeWallMoved;

    bool endMoved = false;
    // Ends of whole-selected walls have already moved with their wall, so only the selected ends
    // of other walls move here.
    for (WallModel& wall : walls)
    {
        if (wall.selected != 0)
            continue;
        for (VertexModel* v : {&wall.start, &wall.end})
        {
            if (v->selected == 0)
                continue;
            moveBy(v->pos, delta);
            wall.dirty = true;
            endMoved = true;
        }
    }
    if (endMoved)
        flagEverySourceAtNextCheck();
    moved = moved || endMoved;

    // A moved source only marks itself edited, restarting its own responses at its next check
    // rather than every source's.
    for (SourceModel& source : sources)
    {
        if (source.selected == 0)
            continue;
        moveBy(source.pos, delta);
        source.markEdited();
        moved = true;
    }

    bool micMoved = false;
    for (MicModel& mic : mics)
    {
        if (mic.selected == 0)
            continue;
        // The microphone is not marked dirty; its new position restarts every source at that
        // source's next check.
        moveBy(mic.pos, delta);
        micMoved = true;
    }
    if (micMoved)
        flagEverySourceAtNextCheck();
    moved = moved || micMoved;

    if (moved)
        changed = true;
    return moved;
}

bool RoomModel::selectWholeWalls()
{
    bool any = false;
    for (WallModel& wall : walls)
    {
        // A wall that is already whole-selected keeps its id; a newly whole-selected wall gets id
        // 1, not the press id.
        if (wall.selected != 0 || wall.start.selected == 0 || wall.end.selected == 0)
            continue;
        wall.selected = 1;
        any = true;
    }
    return any;
}
