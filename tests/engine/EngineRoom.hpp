#pragma once

// An Engine of its own (not the process-wide one) with a room set by hand under
// the exclusive hold, every record already derived and every per-source list
// sized, so that Engine::process runs its passes on exactly this room. Renders
// blocks of one owner's input into the eight outputs.

#include "ConvolutionSlot.hpp"
#include "Engine.hpp"
#include "ParticleSystem.hpp"
#include "Pattern.hpp"
#include "RenderedSignals.hpp"
#include "TracerRoom.hpp"

#include <array>
#include <memory>
#include <vector>

struct EngineRoom
{
    using Outputs = std::array<std::vector<float>, 8>;

    std::unique_ptr<Engine> engine = std::make_unique<Engine>();

    // The stand-in clock's time per beam pass, ns: a 512-frame call's tracing
    // share holds sixteen parts of a step's work (the moves, or one
    // microphone's collection, 360 passes each) on any machine.
    static constexpr int64_t passTime = 463;

    // A room of the given temperature (deg C) at a sample rate (Hz).
    explicit EngineRoom(float temperature = 22.0f, float rate = 48000.0f)
    {
        engine->schedule.useStandInClock(passTime);
        ExclusiveHold hold(engine->room.lock);
        clear();
        engine->sampleRate = rate;
        engine->atmosphere.temperature = temperature;
        engine->atmosphere.dirty = true;
        engine->atmosphere.update(engine->binCount, engine->sampleRate);
        omniPattern()->prepare(engine->binCount, engine->angleCount, engine->sampleRate);
        engine->needsUpdate = false;
    }

    RoomModel& room() { return engine->room; }

    // Empties the room, with every slot and tracer.
    void clear()
    {
        engine->room.walls.clear();
        engine->room.sources.clear();
        engine->room.mics.clear();
        engine->sizePerSourceLists();
    }

    // The caller holds the lock exclusively (or no block runs yet).
    SourceModel& addSource(Pos pos, int32_t owner)
    {
        SourceModel source;
        source.pos = pos;
        source.owner = owner;
        source.pattern = omniPattern();
        source.dirty = false;
        engine->room.sources.push_back(source);
        engine->sizePerSourceLists();
        return engine->room.sources.back();
    }

    MicModel& addMic(Pos pos, float channel)
    {
        MicModel mic;
        mic.pos = pos;
        mic.channel = channel;
        mic.pattern = omniPattern();
        mic.dirty = false;
        engine->room.mics.push_back(std::move(mic));
        engine->sizePerSourceLists();
        return engine->room.mics.back();
    }

    void addBox(float x0, float y0, float x1, float y1, float reflectivity = 0.9f)
    {
        std::vector<WallModel>& walls = engine->room.walls;
        walls.push_back(derivedWall({x0, y0, true}, {x1, y0, true}, reflectivity));
        walls.push_back(derivedWall({x1, y0, true}, {x1, y1, true}, reflectivity));
        walls.push_back(derivedWall({x1, y1, true}, {x0, y1, true}, reflectivity));
        walls.push_back(derivedWall({x0, y1, true}, {x0, y0, true}, reflectivity));
    }

    // Runs blocks of one owner until the input is used up; the outputs collect
    // every block. The input is read as channel 1.
    Outputs render(int32_t owner, const std::vector<float>& input, int32_t frames)
    {
        Outputs outputs;
        std::array<std::vector<float>, 8> block;
        for (auto& channel : block)
            channel.assign(size_t(frames), 0.0f);
        for (size_t done = 0; done + size_t(frames) <= input.size(); done += size_t(frames))
        {
            const float* in[1] = {input.data() + done};
            float* out[8];
            for (size_t c = 0; c < 8; ++c)
                out[c] = block[c].data();
            engine->process(in, out, frames, owner);
            for (size_t c = 0; c < 8; ++c)
                outputs[c].insert(outputs[c].end(), block[c].begin(), block[c].end());
        }
        return outputs;
    }

    // A unit impulse at sample at (the first start fades a new response in over
    // 9600 samples: impulses after it meet the whole response).
    static std::vector<float> impulse(float seconds, size_t at = 0)
    {
        return RenderedSignals::impulse(seconds, at);
    }
};
