/*
 * Backs the CLAP event lists. The static callbacks find their object through ctx, and the input
 * list serves queued parameter changes while the output list records what the plug-in pushes.
 */
#include "ClapEventLists.hpp"

#include <cstring>

namespace TestHost
{

// ctx is set to this so the static callbacks can reach the object, which is why copying is
// deleted.
ClapInputEvents::ClapInputEvents()
    : inputEvents{this, &ClapInputEvents::size, &ClapInputEvents::get}
{
}

void ClapInputEvents::addParamValue(clap_id paramId, double value)
{
    // The -1 values in note_id, port_index, channel and key are CLAP wildcards, so the change is
    // not tied to one note or channel.
    clap_event_param_value_t event{};
    event.header.size = sizeof(event);
    event.header.time = 0;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.header.flags = 0;
    event.param_id = paramId;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    events.push_back(event);
}

uint32_t ClapInputEvents::size(const clap_input_events_t* list)
{
    return static_cast<uint32_t>(static_cast<const ClapInputEvents*>(list->ctx)->events.size());
}

const clap_event_header_t* ClapInputEvents::get(const clap_input_events_t* list, uint32_t index)
{
    const auto& events = static_cast<const ClapInputEvents*>(list->ctx)->events;
    // An index past the end gives nullptr instead of reading out of range.
    return index < events.size() ? &events[index].header : nullptr;
}

ClapOutputEvents::ClapOutputEvents()
    : outputEvents{this, &ClapOutputEvents::tryPush}
{
}

// Every push is counted, but only core parameter-value events of full size are kept. They are
// copied out, so the plug-in's event need not outlive the call. Every push is accepted.
bool ClapOutputEvents::tryPush(const clap_output_events_t* list, const clap_event_header_t* event)
{
    auto* self = static_cast<ClapOutputEvents*>(list->ctx);
    ++self->pushes;
    if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE
        && event->size >= sizeof(clap_event_param_value_t))
    {
        clap_event_param_value_t value;
        std::memcpy(&value, event, sizeof(value));
        self->values.push_back(value);
    }
    return true;
}

} // namespace TestHost
