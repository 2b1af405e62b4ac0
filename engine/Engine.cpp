#include "Engine.hpp"

#include "AudioFFTPlans.hpp"
#include "Pattern.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

VertexModel corner(float x, float y)
{
    return VertexModel{Pos{x, y, true}, 0};
}

// Plans the transforms of the grains (256) and of the convolvers' head (1024),
// middle (8192) and long (32768) blocks, here on the host's main thread rather
// than in an audio block.
void prepareTransforms()
{
    audiofft::preparePlans({256, 1024, 8192, 32768});
}

MicModel defaultMic(Pos pos, Pos orientation, float channel)
{
    MicModel mic;
    mic.pos = pos;
    mic.orientation = orientation;
    mic.type = 1.0f;
    mic.channel = channel;
    mic.pattern = omniPattern();
    return mic;
}

} // namespace

Engine::Engine()
{
    prepareTransforms();
    // The tracers' beam table (about 0.1 s of baking), here rather than in the
    // first audio block that starts a tracer.
    sharedIntensityTable();
    ExclusiveHold hold(room.lock);  // nobody else can reach the engine yet; the checks ask for it
    resetToDefaultRoom();
}

Engine::~Engine()
{
    // The tracers and slots go first: then no transform holds the plans, which
    // go with the engine.
    particleSystems.clear();
    for (MicModel& mic : room.mics)
        mic.slots.clear();
    audiofft::releasePlans();
}

Engine& Engine::instance()
{
    static Engine engine;
    return engine;
}

int32_t Engine::registerOwner(int32_t id)
{
    ExclusiveHold hold(room.lock);
    // 0 means "no owner", so a draw of 0 is drawn again like a taken id.
    while (id == 0 || std::find(ownerIds.begin(), ownerIds.end(), id) != ownerIds.end())
        id = std::rand();
    ownerIds.push_back(id);
    needsUpdate = true;
    room.changed = true;
    ++changeCounter;
    return id;
}

void Engine::removeOwner(int32_t id)
{
    ExclusiveHold hold(room.lock);
    for (SourceModel& source : room.sources)
        if (source.owner == id)
            source.deleted = true;
    ownerIds.erase(std::remove(ownerIds.begin(), ownerIds.end(), id), ownerIds.end());
    const size_t sourceCount = room.sources.size();
    room.removeDeletedSources(particleSystems);
    if (room.sources.size() != sourceCount)
        ++roomRevision;
    ++changeCounter;
    room.changed = true;
    needsUpdate = true;
    resetWhenUnused();
}

void Engine::attachInstance()
{
    {
        ExclusiveHold hold(room.lock);
        ++liveInstances;
    }
    // The plans went with the last instance (resetWhenUnused). Counted above,
    // this one keeps them from going again before its blocks use them.
    prepareTransforms();
}

void Engine::detachInstance()
{
    ExclusiveHold hold(room.lock);
    if (liveInstances > 0)
        --liveInstances;
    ++changeCounter;
    needsUpdate = true;
    resetWhenUnused();
}

void Engine::resetWhenUnused()
{
    room.lock.expectExclusive("Engine::resetWhenUnused");
    // A live instance that has not run yet may hold a room just restored from
    // its project: only when nobody is left does the room start afresh.
    if (!ownerIds.empty() || liveInstances > 0)
        return;
    resetToDefaultRoom();  // frees every particle system with the sources
    // No tracer or slot is left to transform: the plans go too, so that a
    // module loaded and unloaded over and over does not leave them behind at
    // every unload. The next instance plans again (attachInstance).
    audiofft::releasePlans();
}

void Engine::resetToDefaultRoom()
{
    room.lock.expectExclusive("Engine::resetToDefaultRoom");
    view = ViewTransform{{0.0f, 0.0f, true}, {10.0f, -10.0f, true}};

    // Every record goes, with the sources' tracers and the microphones' slots.
    room.walls.clear();
    room.sources.clear();
    room.mics.clear();
    sizePerSourceLists();

    const VertexModel corners[] = {corner(-10, 10), corner(10, 10), corner(15, -10), corner(-15, -10)};
    for (size_t i = 0; i < 4; ++i)
        room.walls.emplace_back(corners[i], corners[(i + 1) % 4]);
    // Single-precision cosine and sine of 150 and 30 degrees: 60 degrees
    // outward from straight up, 1 m apart, feeding outputs 1 and 2.
    room.mics.push_back(defaultMic({-0.5f, -5.0f, true}, {-0.8660254f, 0.50000006f, true}, 1.0f));
    room.mics.push_back(defaultMic({0.5f, -5.0f, true}, {0.8660254f, 0.5f, true}, 2.0f));
    room.changed = true;

    stateId = -1;
    ++roomRevision;
    stateRevision = roomRevision.load();
}

size_t Engine::changeSampleRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0.0)
        return 0;
    ExclusiveHold hold(room.lock);
    // Every instance brings its rate when it is activated: the rate the room
    // already runs at restarts nothing.
    if (static_cast<float>(rate) == sampleRate)
        return 0;
    sampleRate = static_cast<float>(rate);
    atmosphere.dirty = true;
    for (WallModel& wall : room.walls)
        wall.dirty = true;
    for (SourceModel& source : room.sources)
    {
        source.dirty = true;
        if (source.pattern != nullptr)
            source.pattern->dirty = true;
        // The restart follows at the source's next quarter-second check.
        source.needsImpulseResponse = true;
    }
    for (MicModel& mic : room.mics)
    {
        mic.dirty = true;
        if (mic.pattern != nullptr)
            mic.pattern->dirty = true;
    }
    room.changed = true;
    needsUpdate = true;
    // The responses, their lengths and the convolvers' partitions follow the new
    // rate here, on the main thread, rather than in an audio block. A slot that
    // cannot follow (memory ran out) goes rather than stay at the old rate or
    // silent for good: its source's restart makes it anew.
    size_t deleted = 0;
    for (MicModel& mic : room.mics)
        for (std::unique_ptr<ConvolutionSlot>& slot : mic.slots)
            if (slot != nullptr && !slot->followSampleRate(sampleRate))
            {
                slot.reset();
                ++deleted;
            }
    // The traces in progress wrote responses of the old rate: they end here and
    // no longer take a share of the tracing until their sources restart.
    for (const std::unique_ptr<ParticleSystem>& tracer : particleSystems)
        if (tracer != nullptr)
            tracer->stop();
    return deleted;
}

void Engine::markValueEdit()
{
    room.lock.expectExclusive("Engine::markValueEdit");
    editPending = true;
    ++editGeneration;
}

void Engine::markRecordEdit(RoomModel::Restart restart)
{
    markValueEdit();
    room.markEdited(restart);
    needsUpdate = true;
}

void Engine::markStructuralChange(RoomModel::Restart restart)
{
    markRecordEdit(restart);
    ++changeCounter;
}

void Engine::markShown()
{
    room.lock.expectExclusive("Engine::markShown");
    ++editGeneration;
}
