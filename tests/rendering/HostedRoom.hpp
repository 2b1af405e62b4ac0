#pragma once

// Instances of the linked-in CLAP plug-in rendering rooms that a test loads
// through the plug-in's "ControllerState", as a host restores a project.

#include "ClapInstance.hpp"
#include "ConvolutionSlot.hpp"
#include "Engine.hpp"
#include "EngineRoom.hpp"
#include "InProcessPlugin.hpp"
#include "Pattern.hpp"
#include "RenderedSignals.hpp"
#include "StateBlob.hpp"

#include <nlohmann/json.hpp>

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
// registered, its source exists and the crossfade of its first response is
// over (a room set during it would wait for its end).
class HostedInstance
{
public:
    // Activated at a sample rate (Hz).
    explicit HostedInstance(const TestHost::ClapModule& module, double rate = 48000.0) : clap(module)
    {
        // Tracing on the stand-in clock, as in the engine's own renders: the
        // same responses on a busy machine as on a quiet one.
        Engine::instance().schedule.useStandInClock(EngineRoom::passTime);
        clap.activate(rate, 1, kMaxFrames);
        clap.process(64);
        clap.process(64);
        Engine& engine = Engine::instance();
        {
            SharedHold hold(engine.room.lock);
            if (engine.ownerIds.empty())
                throw std::runtime_error("the instance registered no owner id");
            owner = engine.ownerIds.back();
        }
        for (int block = 0; crossfading(); ++block)
        {
            if (block == 100)
                throw std::runtime_error("the first crossfade never ends");
            clap.process(512);
        }
    }

    // Some slot of the instance's source is still crossfading.
    bool crossfading() const
    {
        Engine& engine = Engine::instance();
        SharedHold hold(engine.room.lock);
        for (size_t i = 0; i < engine.room.sources.size(); ++i)
        {
            if (engine.room.sources[i].owner != owner)
                continue;
            for (const MicModel& mic : engine.room.mics)
            {
                const ConvolutionSlot* slot = i < mic.slots.size() ? mic.slots[i].get() : nullptr;
                if (slot != nullptr && slot->convolver->crossfading())
                    return true;
            }
        }
        return false;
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

// A CLAP state stream that carries only a "ControllerState".
inline TestHost::Blob controllerStateBlob(const nlohmann::json& state)
{
    const std::string text = state.dump();
    TestHost::Blob blob;
    for (const std::string piece : {"__dpf_state_begin__", "ControllerState", text.c_str(), "__dpf_state_end__", "\xfe"})
        blob.insert(blob.end(), piece.c_str(), piece.c_str() + piece.size() + 1);
    return blob;
}

// Loads a room into the shared Engine through the instance's "ControllerState",
// as a host restores a project: the instance's own room as it saves it, with
// its source (type "Omni") moved to a place, the microphones replaced by
// omnidirectional ones, the temperature set and, unless walls is set, no walls
// (the default room's four walls otherwise). The restored sources restart in
// the next block. Call it between blocks, from the thread that made the instance.
inline void setRoom(HostedInstance& instance, Pos source, const std::vector<MicPlacement>& mics,
                    float temperature = 22.0f, bool walls = false)
{
    static int64_t nextStateId = 5000;
    const auto saved = TestHost::blobValue(instance.clap.saveState(), "ControllerState");
    if (!saved)
        throw std::runtime_error("no ControllerState saved");
    nlohmann::json state = nlohmann::json::parse(*saved);
    state["stateId"] = ++nextStateId;
    state["atmosphere"]["temperature"] = temperature;
    nlohmann::json& room = state["room"];
    if (!walls)
        room["walls"] = nlohmann::json::array();
    for (nlohmann::json& record : room["sources"])
    {
        if (record["owner"].get<int32_t>() != instance.owner)
            continue;
        record["pos"] = {{"x", source.x}, {"y", source.y}};
        record["type"] = 0.0f;
    }
    room["mics"] = nlohmann::json::array();
    for (const MicPlacement& placement : mics)
        room["mics"].push_back({{"channel", placement.channel},
                                {"gain", 0.0f},
                                {"orientation", {{"x", 0.0f}, {"y", 1.0f}}},
                                {"pos", {{"x", placement.pos.x}, {"y", placement.pos.y}}},
                                {"selected", 0},
                                {"type", 0.0f}});
    if (!instance.clap.loadState(controllerStateBlob(state)))
        throw std::runtime_error("the instance refused the state");
}

using RenderedSignals::impulse;

// Past the first start's fade-in of 9600 samples: an impulse here meets the
// whole response. (0.256 s at 48 kHz: 24 blocks of 512.)
constexpr size_t kAfterFade = 12288;

} // namespace Rendering
