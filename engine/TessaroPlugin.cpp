/*
 * Binds a plugin instance to the process-wide engine: the constructor declares one parameter, no
 * programs and two states, and only a non-dummy instance takes the engine. run hands each block to
 * the engine with the instance's owner id; the single parameter is only stored and reported back.
 */
#include "TessaroPlugin.hpp"

#include "Engine.hpp"

#include <chrono>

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
    // A dummy instance keeps a null engine, so run and the state calls do nothing for it.
    if (isDummyInstance())
        return;
    engine = &Engine::instance();
}

TessaroPlugin::~TessaroPlugin() = default;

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
    // A dummy instance leaves every state undeclared.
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
    // Both states default to an empty JSON object.
    state.defaultValue = "{}";
    state.hints = 0;
}

float TessaroPlugin::getParameterValue(uint32_t index) const
{
    return index == 0 ? parameterValue : 0.0f;
}

void TessaroPlugin::setParameterValue(uint32_t index, float value)
{
    if (index == 0)
        parameterValue = value;
}

void TessaroPlugin::run(const float** inputs, float** outputs, uint32_t frames, const MidiEvent*, uint32_t)
{
    // Without the engine the output buffers are left untouched.
    if (engine == nullptr)
        return;
    // ownerId is loaded each block, so an id taken by setState applies from the next block.
    engine->process(inputs, outputs, static_cast<int32_t>(frames), ownerId.load());
}

void TessaroPlugin::sampleRateChanged(double)
{
}

Plugin* createPlugin()
{
    return new TessaroPlugin();
}

END_NAMESPACE_DISTRHO
