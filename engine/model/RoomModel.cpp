#include "RoomModel.hpp"

#include "ConvolutionSlot.hpp"
#include "ParticleSystem.hpp"

#include <utility>

namespace
{

// Removes the entries whose position the predicate names, keeping the order of
// the others (each kept entry moves down into the first free place).
template <typename T, typename Removed>
void eraseAtPositions(std::vector<T>& list, Removed removed)
{
    size_t kept = 0;
    for (size_t k = 0; k < list.size(); ++k)
    {
        if (removed(k))
            continue;
        if (kept != k)
            list[kept] = std::move(list[k]);
        ++kept;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

template <typename Record>
void eraseDeleted(std::vector<Record>& records)
{
    eraseAtPositions(records, [&records](size_t k) { return records[k].deleted; });
}

} // namespace

WallModel::WallModel(const VertexModel& start, const VertexModel& end)
    : start(start), end(end)
{
    resampleCurve(reflectivity, {{0.0f, 0.95f, true}, {12000.0f, 0.80f, true}, {24000.0f, 0.40f, true}});
    resampleCurve(diffusivity, {{0.0f, 0.0f, true}, {24000.0f, 1.0f, true}});
}

void freeSlot(ConvolutionSlot*& slot)
{
    // The slot's destructor resets its convolver before deleting it.
    delete slot;
    slot = nullptr;
}

void freeSlots(MicModel& mic)
{
    for (ConvolutionSlot*& slot : mic.slots)
        freeSlot(slot);
    mic.slots.clear();
}

void RoomModel::removeDeletedWalls()
{
    const size_t before = walls.size();
    eraseDeleted(walls);
    if (walls.size() == before)
        return;
    changed = true;
    for (SourceModel& source : sources)
    {
        source.needsImpulseResponse = true;
        source.secondsSinceCheck = 100.0f;
    }
}

void RoomModel::removeDeletedSources(std::vector<ParticleSystem*>& particleSystems)
{
    const size_t before = sources.size();
    const auto removed = [this](size_t k) { return k < sources.size() && sources[k].deleted; };

    for (size_t k = 0; k < before; ++k)
    {
        if (!sources[k].deleted)
            continue;
        for (MicModel& mic : mics)
            if (k < mic.slots.size())
                freeSlot(mic.slots[k]);
        if (k < particleSystems.size())
        {
            delete particleSystems[k];
            particleSystems[k] = nullptr;
        }
    }

    // The per-source lists first, while the flags still name the positions.
    for (MicModel& mic : mics)
        eraseAtPositions(mic.slots, removed);
    eraseAtPositions(particleSystems, removed);
    eraseDeleted(sources);

    if (sources.size() != before)
        changed = true;
}

void RoomModel::removeDeleted(std::vector<ParticleSystem*>& particleSystems)
{
    removeDeletedWalls();
    removeDeletedSources(particleSystems);

    const size_t before = mics.size();
    for (MicModel& mic : mics)
        if (mic.deleted)
            freeSlots(mic);
    eraseDeleted(mics);
    if (mics.size() != before)
        changed = true;
}
