#include "TessaroPlugin.hpp"

#include "Engine.hpp"
#include "EngineState.hpp"
#include "RoomJson.hpp"
#include "StateText.hpp"
#include "StateVerdict.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

// The two named states. Both texts come from the host's project and are outside
// input: a text that does not parse, is nested too deep or holds a value the
// readers reject is dropped whole, before anything of the instance or the room
// changes; the refusal is printed on the standard error stream and told to the
// framework's state loads (StateVerdict.hpp). Nothing thrown here reaches the
// framework.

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

// A state text parsed and checked as setState reads it.
struct CheckedState
{
    json state;            // the parsed text
    int64_t stateId = 0;   // "ControllerState": its state id
};

// Parses a state text and reads it into scratch as setState would, changing
// nothing; throws what setState would refuse it for. Texts of other keys are
// not read.
CheckedState checkState(const char* key, const char* value)
{
    CheckedState checked;
    if (std::strcmp(key, controllerKey) == 0)
    {
        checked.state = parseStateText(value);
        checked.stateId = checkControllerState(checked.state);
    }
    else if (std::strcmp(key, pluginKey) == 0)
    {
        checked.state = parseStateText(value);
        int32_t id = 0;
        if (checked.state.is_object())
            readKey(checked.state, "ownerId", id);
    }
    return checked;
}

// One line on the standard error stream: the state and why it was refused.
void printRefusal(const char* key, const char* reason)
{
    std::string line = reason != nullptr ? reason : "";
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "Tessaro: state \"%s\" refused: %s\n", key, line.c_str());
}
} // namespace

String TessaroPlugin::getState(const char* key) const
{
    if (engine == nullptr || key == nullptr)
        return String("{}");
    reportSilencedBlocks();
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
    stateRefused = false;
    if (engine == nullptr || key == nullptr || value == nullptr)
        return;
    reportSilencedBlocks();
    try
    {
        CheckedState checked = checkState(key, value);
        if (std::strcmp(key, controllerKey) == 0)
        {
            const int64_t id = checked.stateId;
            controllerJson = std::move(checked.state);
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
            int32_t id = ownerId.load();
            if (checked.state.is_object())
                readKey(checked.state, "ownerId", id);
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
    catch (const std::exception& error)
    {
        // The text is dropped: nothing of it was taken.
        stateRefused = true;
        printRefusal(key, error.what());
    }
    catch (...)
    {
        stateRefused = true;
        printRefusal(key, "unknown error");
    }
}

bool stateAcceptable(void* plugin, const char* key, const char* value) noexcept
{
    const auto* self = static_cast<const TessaroPlugin*>(static_cast<Plugin*>(plugin));
    if (self == nullptr || self->engine == nullptr || key == nullptr || value == nullptr)
        return true;
    try
    {
        checkState(key, value);
        return true;
    }
    catch (const std::exception& error)
    {
        printRefusal(key, error.what());
    }
    catch (...)
    {
        printRefusal(key, "unknown error");
    }
    return false;
}

bool stateTaken(void* plugin) noexcept
{
    const auto* self = static_cast<const TessaroPlugin*>(static_cast<Plugin*>(plugin));
    return self == nullptr || !self->stateRefused;
}

END_NAMESPACE_DISTRHO
