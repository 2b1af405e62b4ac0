/*
 * Edits mark the room as changed and, when asked, flag sources for restart; removals compact each
 * record vector in place, keeping the survivors' order. A removal raises changed only when a
 * record actually went, and only a wall removal restarts every source in the very next block.
 * Removing sources first drops their entries from each microphone's slots, so position k keeps
 * naming the same source in every list.
 */
#include "RoomModel.hpp"

namespace
{

template <typename Record>
void eraseDeleted(std::vector<Record>& records)
{
    // The predicate reads records[k] before position k is written, because the compaction only
    // writes positions below k.
    erasePositions(records, [&records](size_t k) { return records[k].deleted; });
}

} // namespace

WallModel::WallModel(const VertexModel& start, const VertexModel& end)
    : start(start), end(end)
{
    // Reflectivity falls from 0.95 at 0 Hz to 0.40 at 24 kHz, and diffusivity rises from 0 to 1
    // over the same range.
    resampleCurve(reflectivity, {{0.0f, 0.95f, true}, {12000.0f, 0.80f, true}, {24000.0f, 0.40f, true}});
    resampleCurve(diffusivity, {{0.0f, 0.0f, true}, {24000.0f, 1.0f, true}});
}

void RoomModel::markEdited(Restart restart)
{
    // With the hold checks built in, a caller without the exclusive hold aborts the process here.
    lock.expectExclusive("RoomModel::markEdited");
    changed = true;
    if (restart == Restart::now)
        flagEverySourceForRestart();
    else if (restart == Restart::atNextCheck)
        flagEverySourceAtNextCheck();
}

void RoomModel::flagEverySourceForRestart()
{
    for (SourceModel& source : sources)
        source.flagForRestart();
}

void RoomModel::flagEverySourceAtNextCheck()
{
    for (SourceModel& source : sources)
        source.needsImpulseResponse = true;
}

void RoomModel::removeDeletedWalls()
{
    const size_t before = walls.size();
    eraseDeleted(walls);
    if (walls.size() == before)
        return;
    changed = true;
    flagEverySourceForRestart();
}

void RoomModel::removeDeletedSourceRecords()
{
    const size_t before = sources.size();
    // Positions at or past the source count are kept, so a slot list longer than sources is never
    // indexed past its end.
    const auto removed = [this](size_t k) { return k < sources.size() && sources[k].deleted; };
    // The slot lists first, while the flags still name the positions.
    for (MicModel& mic : mics)
        erasePositions(mic.slots, removed);
    eraseDeleted(sources);
    if (sources.size() != before)
        changed = true;
}

void RoomModel::removeDeletedMics()
{
    const size_t before = mics.size();
    eraseDeleted(mics);
    if (mics.size() != before)
        changed = true;
}
