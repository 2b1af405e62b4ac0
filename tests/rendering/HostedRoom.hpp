#pragma once

// Instances of the linked-in CLAP plug-in rendering a room set by hand in the
// process's shared Engine (the records are edited under the exclusive hold, as
// the editor does, between blocks).

#include "ClapInstance.hpp"
#include "Engine.hpp"
#include "InProcessPlugin.hpp"
#include "Pattern.hpp"

#include <array>
#include <stdexcept>
#include <memory>
#include <utility>
#include <vector>

namespace Rendering
{

constexpr uint32_t kMaxFrames = 4096;

struct MicPlacement
{
    Pos pos;        // metres
    float channel;  // output channel 1..8
};

// One instance, activated, that has run its first blocks: its owner id is
// registered and its source exists.
class HostedInstance
{
public:
    explicit HostedInstance(const TestHost::ClapModule& module) : clap(module)
    {
        clap.activate(48000.0, 1, kMaxFrames);
        clap.process(64);
        clap.process(64);
        Engine& engine = Engine::instance();
        SharedHold hold(engine.room.lock);
        if (engine.ownerIds.empty())
            throw std::runtime_error("the instance registered no owner id");
        owner = engine.ownerIds.back();
    }

    // Runs blocks over the input until it is used up; returns the eight outputs.
    std::array<std::vector<float>, 8> render(const std::vector<float>& input, uint32_t frames)
    {
        std::array<std::vector<float>, 8> outputs;
        for (size_t done = 0; done + frames <= input.size(); done += frames)
        {
            std::copy(input.begin() + long(done), input.begin() + long(done + frames), clap.input(0, 0));
            clap.process(frames);
            for (uint32_t c = 0; c < 8; ++c)
                outputs[c].insert(outputs[c].end(), clap.output(0, c), clap.output(0, c) + frames);
        }
        return outputs;
    }

    TestHost::ClapInstance clap;
    int32_t owner = 0;
};

// The source of an owner; the caller holds the lock.
inline SourceModel& sourceOf(Engine& engine, int32_t owner)
{
    for (SourceModel& source : engine.room.sources)
        if (source.owner == owner)
            return source;
    throw std::runtime_error("no source for the owner");
}

// Replaces the room's walls and microphones (all omnidirectional) and the
// temperature, puts the owner's source at a place and asks for its restart in
// the next block. The caller holds nothing.
inline void setRoom(int32_t owner, Pos source, const std::vector<MicPlacement>& mics, float temperature = 22.0f,
                    bool walls = false)
{
    Engine& engine = Engine::instance();
    ExclusiveHold hold(engine.room.lock);
    for (WallModel& wall : engine.room.walls)
        wall.deleted = true;
    for (MicModel& mic : engine.room.mics)
        mic.deleted = true;
    engine.room.removeDeleted(engine.particleSystems);
    if (walls)
    {
        const Pos corners[] = {{-6.0f, -5.0f, true}, {7.0f, -5.0f, true}, {7.0f, 6.0f, true}, {-6.0f, 6.0f, true}};
        for (int i = 0; i < 4; ++i)
            engine.room.walls.emplace_back(VertexModel{corners[i], 0}, VertexModel{corners[(i + 1) % 4], 0});
    }
    for (const MicPlacement& placement : mics)
    {
        MicModel mic;
        mic.pos = placement.pos;
        mic.channel = placement.channel;
        mic.pattern = omniPattern();
        engine.room.mics.push_back(mic);
    }
    SourceModel& own = sourceOf(engine, owner);
    own.pos = source;
    own.type = 0.0f; // "Omni": the levels then follow the geometry alone
    own.dirty = true;
    own.needsImpulseResponse = true;
    own.secondsSinceCheck = 100.0f;
    engine.atmosphere.temperature = temperature;
    engine.atmosphere.dirty = true;
    engine.room.changed = true;
    engine.changeCounter += 1;
    engine.needsUpdate = true;
}

// A unit impulse at sample at (the first start fades a new response in over
// 9600 samples: impulses after it meet the whole response).
inline std::vector<float> impulse(float seconds, size_t at = 0)
{
    std::vector<float> input(size_t(seconds * 48000.0f), 0.0f);
    input.at(at) = 1.0f;
    return input;
}

constexpr size_t kAfterFade = 12288; // 0.256 s: 24 blocks of 512

} // namespace Rendering
