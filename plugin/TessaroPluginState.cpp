#include "TessaroPlugin.hpp"

#include "Engine.hpp"
#include "EngineState.hpp"
#include "GuardedCall.hpp"
#include "JsonRelease.hpp"
#include "RoomJson.hpp"
#include "StateText.hpp"
#include "StateVerdict.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// The two named states. Both texts come from the host's project and are outside
// input: a text that does not parse, is nested too deep or holds a value the
// readers reject is dropped whole, before anything of the instance or the room
// changes; the refusal is printed on the standard error stream and told to the
// framework's state loads (StateVerdict.hpp). Nothing thrown here reaches the
// framework. Memory may run out anywhere here: a state that cannot be read is
// refused like a bad one, and a save that cannot build its state says so
// (stateServed); JSON values are released (JsonRelease.hpp) rather than left
// to a destructor that would need memory.

START_NAMESPACE_DISTRHO

namespace
{
using json = nlohmann::json;

const char* const controllerKey = "ControllerState";
const char* const pluginKey = "PluginState";

// What the framework's save is told of the last getState (stateServed).
const char* const ranOut = "memory ran out";

// A state text parsed and checked as setState reads it.
struct CheckedState
{
    ReleasedJson state;    // the parsed text
    int64_t stateId = 0;   // "ControllerState": its state id
};

// Parses a state text and reads it into scratch as setState would, changing
// nothing; throws what setState would refuse it for. Texts of other keys are
// not read.
void checkState(const char* key, const char* value, CheckedState& checked)
{
    if (std::strcmp(key, controllerKey) == 0)
    {
        checked.state.value = parseStateText(value);
        checked.stateId = checkControllerState(checked.state.value);
    }
    else if (std::strcmp(key, pluginKey) == 0)
    {
        checked.state.value = parseStateText(value);
        int32_t id = 0;
        if (checked.state.value.is_object())
            readKey(checked.state.value, "ownerId", id);
    }
}

// One line on the standard error stream: the state and why it was refused.
// Asks for no memory (it may have run out): a long reason is cut.
void printRefusal(const char* key, const char* reason) noexcept
{
    char line[256] = {};
    for (size_t i = 0; reason != nullptr && reason[i] != '\0' && i + 1 < sizeof(line); ++i)
        line[i] = reason[i] == '\n' ? ' ' : reason[i];
    std::fprintf(stderr, "Tessaro: state \"%s\" refused: %s\n", key, line);
}

} // namespace

String TessaroPlugin::getState(const char* key) const
{
    servedFailure = nullptr;
    if (engine == nullptr || key == nullptr)
        return served(String("{}"));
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
                return served(controllerText);
            ReleasedJson state;
            int64_t revision = 0;
            {
                SharedHold hold(engine->room.lock);
                state.value = writeControllerState(*engine);
                revision = engine->roomRevision.load();
            }
            const std::string text = dumpStateText(state.value);
            releaseJson(controllerJson);
            controllerJson = std::move(state.value);
            controllerText = text.c_str();
            controllerTextRevision = revision;
            return served(String(text.c_str()), text.size());
        }
        if (std::strcmp(key, pluginKey) == 0)
        {
            const int32_t id = ownerId.load();
            if (id == 0)
                return served(String("null"));
            ReleasedJson state;
            state.value = json::object();
            state.value["ownerId"] = id;
            const std::string text = dumpStateText(state.value);
            return served(String(text.c_str()), text.size());
        }
    }
    catch (const std::bad_alloc&)
    {
        // No other text stands in for the room: "{}" is an empty room, and the
        // last text built may be of a room since changed. The save fails.
        servedFailure = ranOut;
        return String("{}");
    }
    catch (...)
    {
        servedFailure = "it could not be written";
        return String("{}");
    }
    return served(String("{}"));
}

String TessaroPlugin::served(const String& text, size_t length) const noexcept
{
    // A copy that memory could not hold is empty (the framework's String).
    servedLength = length;
    return text;
}

String TessaroPlugin::served(const String& text) const noexcept
{
    return served(text, text.length());
}

void TessaroPlugin::setState(const char* key, const char* value)
{
    stateRefused = false;
    if (engine == nullptr || key == nullptr || value == nullptr)
        return;
    reportSilencedBlocks();
    try
    {
        CheckedState checked;
        checkState(key, value, checked);
        if (std::strcmp(key, controllerKey) == 0)
        {
            const int64_t id = checked.stateId;
            releaseJson(controllerJson);
            controllerJson = std::move(checked.state.value);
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
            if (checked.state.value.is_object())
                readKey(checked.state.value, "ownerId", id);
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
        stateRefused = true;
        printRefusal(key, failureReason());
    }
}

bool stateAcceptable(void* plugin, const char* key, const char* value) noexcept
{
    const auto* self = static_cast<const TessaroPlugin*>(static_cast<Plugin*>(plugin));
    if (self == nullptr || self->engine == nullptr || key == nullptr || value == nullptr)
        return true;
    try
    {
        CheckedState checked;
        checkState(key, value, checked);
        return true;
    }
    catch (...)
    {
        printRefusal(key, failureReason());
    }
    return false;
}

bool stateTaken(void* plugin) noexcept
{
    const auto* self = static_cast<const TessaroPlugin*>(static_cast<Plugin*>(plugin));
    return self == nullptr || !self->stateRefused;
}

bool stateServed(void* plugin, const char* key, const char* value) noexcept
{
    const auto* self = static_cast<const TessaroPlugin*>(static_cast<Plugin*>(plugin));
    if (self == nullptr)
        return true;
    const char* failure = self->servedFailure;
    if (failure == nullptr && (value == nullptr || std::strlen(value) != self->servedLength))
        failure = ranOut;
    if (failure == nullptr)
        return true;
    std::fprintf(stderr, "Tessaro: state \"%s\" not saved: %s\n", key != nullptr ? key : "", failure);
    return false;
}

END_NAMESPACE_DISTRHO
