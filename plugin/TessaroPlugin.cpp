#include "TessaroPlugin.hpp"

#include "ActivationVerdict.hpp"
#include "Engine.hpp"
#include "GuardedCall.hpp"
#include "JsonRelease.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

START_NAMESPACE_DISTRHO

namespace
{
int64_t wallClockMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
} // namespace

TessaroPlugin::TessaroPlugin()
    : Plugin(1, 0, 2),
      controllerTextId(wallClockMilliseconds())
{
    if (isDummyInstance())
        return;
    // The first instance builds the engine with its default room. An instance
    // without its room is no instance: what this throws fails the creation.
    Engine& shared = Engine::instance();
    shared.attachInstance();
    engine = &shared;
}

TessaroPlugin::~TessaroPlugin()
{
    // Memory may be short: the library's destructor would ask for some.
    releaseJson(controllerJson);
    if (engine == nullptr)
        return;
    reportSilencedBlocks();
    // Nothing may reach the host from here; a failed removal still detaches.
    try
    {
        if (registered && ownerId != 0)
            engine->removeOwner(ownerId);
    }
    catch (...)
    {
    }
    try
    {
        // Also for an instance that never ran: the last one leaves the default room.
        engine->detachInstance();
    }
    catch (...)
    {
    }
}

void TessaroPlugin::initAudioPort(bool input, uint32_t index, AudioPort& port)
{
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
}

void TessaroPlugin::initParameter(uint32_t index, Parameter& parameter)
{
    if (index != 0)
        return;
    parameter.hints = kParameterIsAutomatable;
    parameter.name = "Dummy Param";
    parameter.symbol = "dummy_param";
    parameter.unit = "stateChanges";
    parameter.ranges.def = 0.0f;
    parameter.ranges.min = -1.0f;
    parameter.ranges.max = 1.0f;
}

void TessaroPlugin::initState(uint32_t index, State& state)
{
    if (isDummyInstance())
        return;
    if (index == 0)
    {
        state.key = "PluginState";
        state.label = "State of the plugin";
    }
    else if (index == 1)
    {
        state.key = "ControllerState";
        state.label = "State of the controller";
    }
    else
    {
        return;
    }
    state.defaultValue = "{}";
    state.hints = 0;
}

float TessaroPlugin::getParameterValue(uint32_t index) const
{
    return index == 0 ? parameterValue : 0.0f;
}

void TessaroPlugin::setParameterValue(uint32_t index, float value)
{
    // Host events and a project's "dummy_param" text may hold any float (the
    // framework reads "nan" and "1e400" as they are): the value is kept inside
    // its declared range, a NaN as the default, so that a save writes a number
    // that reads back.
    if (index == 0)
        parameterValue = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
}

void TessaroPlugin::run(const float** inputs, float** outputs, uint32_t frames, const MidiEvent*, uint32_t) noexcept
{
    if (isDummyInstance())
        return;
    if (engine == nullptr || (!registered && !registerAtFirstBlock()))
    {
        // A real instance without a room still owes the host a silent block.
        // A registration that failed ran out of memory (or of the lock).
        if (engine != nullptr)
            engine->silencedBlocks.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t channel = 0; channel < DISTRHO_PLUGIN_NUM_OUTPUTS; ++channel)
            std::fill(outputs[channel], outputs[channel] + frames, 0.0f);
        return;
    }
    const int32_t length = static_cast<int32_t>(std::min<uint32_t>(frames, INT32_MAX));
    engine->process(inputs, outputs, length, ownerId.load());
}

bool TessaroPlugin::registerAtFirstBlock() noexcept
{
    // An id restored from "PluginState" survives only when a state reached the
    // instance before this block; a new instance draws a fresh one.
    try
    {
        std::lock_guard<std::mutex> guard(registration);
        int32_t id = ownerId;
        if (id == 0)
            id = std::rand();
        if (!stateReceived)
            id = std::rand();
        ownerId = engine->registerOwner(id);
        stateReceived = true;
        registered = true;
        return true;
    }
    catch (...)
    {
        // Tried again at the next block.
        return false;
    }
}

void TessaroPlugin::activate() noexcept
{
    reportSilencedBlocks();
    activationRefused = false;
    if (engine == nullptr)
        return;
    const double rate = getSampleRate();
    try
    {
        const size_t remade = engine->changeSampleRate(rate);
        if (remade != 0)
            std::fprintf(stderr,
                         "Tessaro: memory ran out at the sample rate of %.0f Hz: %zu convolver(s) are made again "
                         "when their sources restart\n",
                         rate, remade);
    }
    catch (...)
    {
        // The room keeps its rate: the framework's CLAP activation answers
        // false (ActivationVerdict.hpp), and the next activation tries again.
        activationRefused = true;
        std::fprintf(stderr, "Tessaro: the sample rate of %.0f Hz could not be taken: %s\n", rate, failureReason());
    }
}

void TessaroPlugin::deactivate() noexcept
{
    reportSilencedBlocks();
}

void TessaroPlugin::reportSilencedBlocks() const noexcept
{
    if (engine == nullptr)
        return;
    const uint64_t count = engine->takeSilencedBlocks();
    if (count != 0)
        std::fprintf(stderr, "Tessaro: %llu audio block(s) silenced: memory ran out\n",
                     static_cast<unsigned long long>(count));
}

bool activationTaken(void* plugin) noexcept
{
    const auto* self = static_cast<const TessaroPlugin*>(static_cast<Plugin*>(plugin));
    return self == nullptr || !self->activationRefused;
}

Plugin* createPlugin()
{
    return new TessaroPlugin();
}

END_NAMESPACE_DISTRHO
