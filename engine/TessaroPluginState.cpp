#include "TessaroPlugin.hpp"

#include "Engine.hpp"
#include "EngineState.hpp"
#include "RoomJson.hpp"
#include "StateText.hpp"

#include <cstring>
#include <string>

// The two named states. Both texts come from the host's project and are outside
// input: a text that does not parse, is nested too deep or holds a value the
// readers reject is dropped whole, before anything of the instance or the room
// changes. Nothing thrown here reaches the framework.

START_NAMESPACE_DISTRHO

namespace
{
using json = nlohmann::json;

const char* const controllerKey = "ControllerState";
const char* const pluginKey = "PluginState";

String toString(const std::string& text)
{
    return String(text.c_str());
}
} // namespace

String TessaroPlugin::getState(const char* key) const
{
    if (engine == nullptr || key == nullptr)
        return String("{}");
    try
    {
        if (std::strcmp(key, controllerKey) == 0)
        {
            // The cached text serves while its room is still the engine's room:
            // same state id, and no source added or removed since (instances
            // that come and go change the room without a new id).
            if (controllerTextId.load() == engine->stateId.load()
                && controllerTextRevision == engine->roomRevision.load() && controllerText.isNotEmpty())
                return controllerText;
            json state;
            int64_t revision = 0;
            {
                SharedHold hold(engine->room.lock);
                state = writeControllerState(*engine);
                revision = engine->roomRevision.load();
            }
            const std::string text = dumpStateText(state);
            controllerJson = std::move(state);
            controllerText = text.c_str();
            controllerTextRevision = revision;
            return toString(text);
        }
        if (std::strcmp(key, pluginKey) == 0)
        {
            const int32_t id = ownerId.load();
            if (id == 0)
                return String("null");
            json state = json::object();
            state["ownerId"] = id;
            return toString(dumpStateText(state));
        }
    }
    catch (...)
    {
        // Only allocation can fail here: the last text built or restored is the
        // best the host can keep.
        if (std::strcmp(key, controllerKey) == 0 && controllerText.isNotEmpty())
            return controllerText;
    }
    return String("{}");
}

void TessaroPlugin::setState(const char* key, const char* value)
{
    if (engine == nullptr || key == nullptr || value == nullptr)
        return;
    try
    {
        if (std::strcmp(key, controllerKey) == 0)
        {
            json state = parseStateText(value);
            const int64_t id = checkControllerState(state);
            controllerJson = std::move(state);
            controllerText = value;
            controllerTextId = id;
            if (id != engine->stateId.load())
            {
                engine->applyControllerState(controllerJson, id);
                stateReceived = true;
            }
            // The text describes the room as it was when its id took effect.
            controllerTextRevision = engine->stateRevision.load();
        }
        else if (std::strcmp(key, pluginKey) == 0)
        {
            if (pluginStateLoaded)
                return;
            const json state = parseStateText(value);
            int32_t id = ownerId.load();
            if (state.is_object())
                readKey(state, "ownerId", id);
            pluginStateLoaded = true;
            // Once registered, the owner id is the engine's: a preset loaded
            // while playing must not orphan the registered id.
            std::lock_guard<std::mutex> guard(registration);
            if (registered)
                return;
            ownerId = id;
            stateReceived = true;
        }
        else
        {
            stateReceived = true;
        }
    }
    catch (...)
    {
        // The text is dropped: nothing of it was taken.
    }
}

END_NAMESPACE_DISTRHO
