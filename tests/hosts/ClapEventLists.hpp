#pragma once

// The event lists a CLAP host passes with every block: the input list holds
// the parameter changes queued for the block, the output list keeps every
// parameter value the plug-in sends back (its editor's edits, for one).
// Both are used on the thread that processes.

#include <clap/events.h>

#include <cstdint>
#include <vector>

namespace TestHost
{

class ClapInputEvents
{
public:
    ClapInputEvents();
    ClapInputEvents(const ClapInputEvents&) = delete;
    ClapInputEvents& operator=(const ClapInputEvents&) = delete;

    // Adds a parameter change at frame 0 of the next block.
    void addParamValue(clap_id paramId, double value);
    void clear() { events.clear(); }

    const clap_input_events_t* list() const { return &inputEvents; }

private:
    static uint32_t size(const clap_input_events_t* list);
    static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index);

    clap_input_events_t inputEvents;               // ctx points here
    std::vector<clap_event_param_value_t> events;  // in time order
};

class ClapOutputEvents
{
public:
    ClapOutputEvents();
    ClapOutputEvents(const ClapOutputEvents&) = delete;
    ClapOutputEvents& operator=(const ClapOutputEvents&) = delete;

    const clap_output_events_t* list() const { return &outputEvents; }

    // Parameter values pushed so far, over all blocks, in push order.
    const std::vector<clap_event_param_value_t>& paramValues() const { return values; }
    // Every event pushed so far, of any type.
    uint32_t pushCount() const { return pushes; }

private:
    static bool tryPush(const clap_output_events_t* list, const clap_event_header_t* event);

    clap_output_events_t outputEvents;             // ctx points here
    std::vector<clap_event_param_value_t> values;  // kept parameter values
    uint32_t pushes = 0;                           // events of any type
};

} // namespace TestHost
