#include "EngineState.hpp"

#include "Engine.hpp"
#include "JsonRelease.hpp"
#include "Pattern.hpp"
#include "RoomJson.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

using json = nlohmann::json;

namespace
{
// What a state load reads into. A restore reads into copies of the engine's
// records and puts them in place only once the whole object has been read, so
// a state that the readers reject leaves the room as it was.
struct RoomEdit
{
    Atmosphere atmosphere;           // only the three inputs are read and taken over
    std::vector<WallModel> walls;
    std::vector<SourceModel> sources;
    std::vector<MicModel> mics;      // copies own no slots: those stay with the engine's microphones
    ViewTransform view;
};

// Truncates the channel of records appended at or past oldCount, and gives them
// the flat pattern, as every creator of a source or microphone does.
template <typename Record>
void prepareAppended(std::vector<Record>& records, size_t oldCount)
{
    for (size_t i = oldCount; i < records.size(); ++i)
    {
        records[i].channel = std::trunc(records[i].channel);
        records[i].pattern = omniPattern();
    }
}

// Reads every key of a "ControllerState" object that the room takes into the
// edit. The state must be an object with a well-typed "stateId", whoever
// supplies the id.
void readState(const json& state, RoomEdit& edit)
{
    readStateId(state);

    const auto atmosphere = state.find("atmosphere");
    if (atmosphere != state.end())
        readAtmosphere(*atmosphere, edit.atmosphere);

    const auto room = state.find("room");
    if (room != state.end() && room->is_object())
    {
        const auto walls = room->find("walls");
        if (walls != room->end())
            readElements(*walls, edit.walls, [](const json& value, WallModel& wall) {
                readWall(value, wall);
                wall.dirty = true;
            });

        const auto sources = room->find("sources");
        if (sources != room->end())
        {
            const size_t oldCount = edit.sources.size();
            readElements(*sources, edit.sources, [](const json& value, SourceModel& source) { from_json(value, source); });
            prepareAppended(edit.sources, oldCount);
        }

        const auto mics = room->find("mics");
        if (mics != room->end())
        {
            const size_t oldCount = edit.mics.size();
            readElements(*mics, edit.mics, [](const json& value, MicModel& mic) {
                readMic(value, mic);
                mic.dirty = true;
            });
            prepareAppended(edit.mics, oldCount);
        }
    }

    const auto view = state.find("view");
    if (view != state.end())
        readView(*view, edit.view);
}
} // namespace

json writeControllerState(const Engine& engine)
{
    engine.room.lock.expectHeld("writeControllerState");
    ReleasedJson state;
    state.value = json::object();
    writeAtmosphere(state.value["atmosphere"], engine.atmosphere);
    to_json(state.value["room"], engine.room);
    state.value["stateId"] = engine.stateId.load();
    writeView(state.value["view"], engine.view);
    return std::move(state.value);
}

int64_t checkControllerState(const json& state)
{
    RoomEdit scratch;
    readState(state, scratch);
    return readStateId(state);
}

void Engine::applyControllerState(const json& state, int64_t id)
{
    if (id == stateId.load())
        return;

    ExclusiveHold hold(room.lock);

    // Everything that can throw (the readers' type errors, allocation) happens
    // on the copies or on spare capacity, before the first change to the engine.
    RoomEdit edit;
    edit.atmosphere.altitude = atmosphere.altitude;
    edit.atmosphere.temperature = atmosphere.temperature;
    edit.atmosphere.humidityPct = atmosphere.humidityPct;
    edit.walls = room.walls;
    edit.sources = room.sources;
    edit.mics = room.mics;
    edit.view = view;
    readState(state, edit);

    const auto roomValue = state.find("room");
    const bool replaceRecords = roomValue != state.end() && roomValue->is_object();
    const size_t sourceCount = replaceRecords ? edit.sources.size() : room.sources.size();
    particleSystems.reserve(sourceCount);
    for (MicModel& mic : room.mics)
        mic.slots.reserve(sourceCount);
    if (replaceRecords)
        for (size_t i = room.mics.size(); i < edit.mics.size(); ++i)
            edit.mics[i].slots.reserve(sourceCount);

    // From here on nothing allocates and nothing throws.
    if (state.contains("atmosphere"))
    {
        atmosphere.altitude = edit.atmosphere.altitude;
        atmosphere.temperature = edit.atmosphere.temperature;
        atmosphere.humidityPct = edit.atmosphere.humidityPct;
        atmosphere.dirty = true;
    }

    if (replaceRecords)
    {
        // The microphones kept keep their slots; those removed from the end
        // take theirs along when the edit goes.
        for (size_t i = 0; i < room.mics.size() && i < edit.mics.size(); ++i)
            edit.mics[i].slots = std::move(room.mics[i].slots);
        room.walls.swap(edit.walls);
        room.sources.swap(edit.sources);
        room.mics.swap(edit.mics);
    }
    if (roomValue != state.end())
    {
        room.changed = true;
        room.flagEverySourceForRestart();
        // The traces in progress are of the room before: each source's restart
        // starts its own, and one whose source now has no instance to restart
        // it must not go on taking a share of the tracing.
        for (const std::unique_ptr<ParticleSystem>& tracer : particleSystems)
            if (tracer != nullptr)
                tracer->stop();
    }

    if (state.contains("view"))
        view = edit.view;

    // The per-source lists follow the source count at once, as Engine::update
    // would size them: a block that took the shared lock while this waited must
    // find one entry per source. (Their capacity was reserved above.)
    sizePerSourceLists();

    needsUpdate = true;
    // The records may have been replaced at the same counts: every editor's
    // elements are stale until its next frame binds them again.
    ++changeCounter;
    stateRevision = roomRevision.load();
    stateId = id;
}
