/*
 * Hosts one CLAP plug-in for tests. The constructor creates and inits it from the module's
 * factory, passing a host struct whose host_data is this, so the static callbacks record their
 * calls on this object. activate builds audio buffers from the plug-in's audio ports and starts
 * processing, and process must follow it with blocks no longer than the activated maximum. idle
 * stands in for the main-thread loop by running a pending callback and every registered timer. The
 * destructor stops, deactivates and destroys the plug-in in that order.
 */
#include "ClapInstance.hpp"

#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestHost
{

// mainThread is the constructing thread, and the main-thread check compares against it.
ClapInstance::ClapInstance(const ClapModule& module, const std::string& pluginId)
    : host{CLAP_VERSION, this, "Tessaro test host", "Tessaro", "", "1.0",
           &ClapInstance::getExtension, &ClapInstance::requestRestart,
           &ClapInstance::requestProcess, &ClapInstance::requestCallback},
      mainThread(std::this_thread::get_id())
{
    // An empty id picks the module's first descriptor.
    const std::string id = pluginId.empty() ? module.descriptor(0).id : pluginId;
    clapPlugin = module.factory().create_plugin(&module.factory(), &host, id.c_str());
    if (clapPlugin == nullptr)
        throw std::runtime_error("create_plugin failed for " + id);
    // The plug-in is destroyed here because a throwing constructor never runs the destructor.
    if (!clapPlugin->init(clapPlugin))
    {
        clapPlugin->destroy(clapPlugin);
        throw std::runtime_error("init failed for " + id);
    }
}

ClapInstance::~ClapInstance()
{
    // deactivate does nothing when the plug-in was never activated, so destruction is always safe
    // to reach.
    deactivate();
    clapPlugin->destroy(clapPlugin);
}

// Only valid for host structs built by this class, whose host_data is a ClapInstance.
ClapInstance& ClapInstance::of(const clap_host_t* host)
{
    return *static_cast<ClapInstance*>(host->host_data);
}

// The host extensions; their lambdas reach the instance through host_data.
const void* ClapInstance::getExtension(const clap_host_t*, const char* id)
{
    // These function-local statics are shared by all instances and hold no state. Each lambda
    // reaches its own instance through of(h).
    static const clap_host_params_t params{
        [](const clap_host_t* h, clap_param_rescan_flags) { ++of(h).calls.paramRescans; },
        [](const clap_host_t* h, clap_id, clap_param_clear_flags) { ++of(h).calls.paramClears; },
        [](const clap_host_t* h) { ++of(h).calls.paramFlushes; }};
    static const clap_host_latency_t latency{
        [](const clap_host_t* h) { ++of(h).calls.latencyChanges; }};
    // audioThread is set only by process. Before the first block it holds a default id, which
    // matches no running thread, so the audio check answers false.
    static const clap_host_thread_check_t threadCheck{
        [](const clap_host_t* h) { return std::this_thread::get_id() == of(h).mainThread; },
        [](const clap_host_t* h) { return std::this_thread::get_id() == of(h).audioThread.load(); }};
    static const clap_host_state_t state{
        [](const clap_host_t* h) { ++of(h).calls.dirtyMarks; }};
    // A resize request records the asked size and is always granted, and the other GUI callbacks
    // accept or ignore.
    static const clap_host_gui_t gui{
        [](const clap_host_t*) {},
        [](const clap_host_t* h, uint32_t width, uint32_t height) {
            ClapInstance& self = of(h);
            self.calls.requestedWidth = width;
            self.calls.requestedHeight = height;
            ++self.calls.resizeRequests;
            return true;
        },
        [](const clap_host_t*) { return true; },
        [](const clap_host_t*) { return true; },
        [](const clap_host_t*, bool) {}};
    static const clap_host_timer_support_t timerSupport{&ClapInstance::registerTimer, &ClapInstance::unregisterTimer};

    // An unknown extension id gives nullptr.
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return &latency;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0)
        return &threadCheck;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &gui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;
    return nullptr;
}

void ClapInstance::requestRestart(const clap_host_t* host)
{
    ++of(host).calls.restartRequests;
}

void ClapInstance::requestProcess(const clap_host_t* host)
{
    ++of(host).calls.processRequests;
}

// The flag only marks the request. idle makes the on_main_thread call.
void ClapInstance::requestCallback(const clap_host_t* host)
{
    ClapInstance& self = of(host);
    ++self.calls.callbackRequests;
    self.callbackPending = true;
}

// Ids are handed out in sequence and the period is ignored. Timers fire only when idle is called.
bool ClapInstance::registerTimer(const clap_host_t* host, uint32_t, clap_id* timerId)
{
    ClapInstance& self = of(host);
    *timerId = self.nextTimerId++;
    self.timers.push_back(*timerId);
    return true;
}

// An id that was never registered, or was already removed, gives false.
bool ClapInstance::unregisterTimer(const clap_host_t* host, clap_id timerId)
{
    auto& timers = of(host).timers;
    const auto found = std::find(timers.begin(), timers.end(), timerId);
    if (found == timers.end())
        return false;
    timers.erase(found);
    return true;
}

// Each audio port gets channel_count zeroed buffers of maxFrames samples, and the pointer table is
// filled after those buffers exist. Moving the Port moves its vectors without reallocating, so the
// pointers stay valid.
std::vector<ClapInstance::Port> ClapInstance::makePorts(bool isInput, uint32_t maxFrames) const
{
    std::vector<Port> ports;
    for (const clap_audio_port_info_t& info : audioPorts(isInput))
    {
        Port port;
        port.channels.assign(info.channel_count, std::vector<float>(maxFrames, 0.0f));
        for (auto& channel : port.channels)
            port.pointers.push_back(channel.data());
        ports.push_back(std::move(port));
    }
    return ports;
}

// Deactivating first lets a second activate rebuild the buffers for a new block size. The
// clap_audio_buffer_t entries point into each port's pointer table and have no 64-bit data, zero
// latency and no constant mask.
void ClapInstance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    deactivate();
    inputPorts = makePorts(true, maxFrames);
    outputPorts = makePorts(false, maxFrames);
    inputBuffers.clear();
    outputBuffers.clear();
    for (Port& port : inputPorts)
        inputBuffers.push_back({port.pointers.data(), nullptr, static_cast<uint32_t>(port.pointers.size()), 0, 0});
    for (Port& port : outputPorts)
        outputBuffers.push_back({port.pointers.data(), nullptr, static_cast<uint32_t>(port.pointers.size()), 0, 0});

    // On failure, active stays false although the buffers have been rebuilt.
    if (!clapPlugin->activate(clapPlugin, sampleRate, minFrames, maxFrames))
        throw std::runtime_error("activate failed");
    // A failed start undoes the activation so the plug-in is left inactive.
    if (!clapPlugin->start_processing(clapPlugin))
    {
        clapPlugin->deactivate(clapPlugin);
        throw std::runtime_error("start_processing failed");
    }
    active = true;
    maxBlock = maxFrames;
    steadyTime = 0;
}

void ClapInstance::deactivate()
{
    // Repeated calls are harmless: once inactive, nothing is called.
    if (!active)
        return;
    clapPlugin->stop_processing(clapPlugin);
    clapPlugin->deactivate(clapPlugin);
    active = false;
}

clap_process_status ClapInstance::process(uint32_t frames)
{
    if (!active)
        throw std::logic_error("process before activate");
    // Blocks longer than the maximum given to activate are rejected, since the buffers hold only
    // maxFrames samples.
    if (frames > maxBlock)
        throw std::logic_error("block longer than the activated maximum");
    // The thread that processes becomes the audio thread for the thread check.
    audioThread = std::this_thread::get_id();

    clap_process_t block{};
    block.steady_time = steadyTime;
    block.frames_count = frames;
    block.transport = nullptr;
    block.audio_inputs = inputBuffers.data();
    block.audio_outputs = outputBuffers.data();
    block.audio_inputs_count = static_cast<uint32_t>(inputBuffers.size());
    block.audio_outputs_count = static_cast<uint32_t>(outputBuffers.size());
    block.in_events = inputEvents.list();
    block.out_events = outputEvents.list();

    const clap_process_status status = clapPlugin->process(clapPlugin, &block);
    // Queued changes apply to this block only. steady_time advances by the block length, so two
    // 64-frame blocks carry 0 and then 64.
    inputEvents.clear();
    steadyTime += frames;
    return status;
}

// at() throws out_of_range for a bad port or channel index.
float* ClapInstance::input(uint32_t port, uint32_t channel)
{
    return inputPorts.at(port).channels.at(channel).data();
}

const float* ClapInstance::output(uint32_t port, uint32_t channel) const
{
    return outputPorts.at(port).channels.at(channel).data();
}

uint32_t ClapInstance::outputChannelCount(uint32_t port) const
{
    return static_cast<uint32_t>(outputPorts.at(port).channels.size());
}

// Samples the plug-in does not write keep this value.
void ClapInstance::fillOutputs(float value)
{
    for (Port& port : outputPorts)
        for (auto& channel : port.channels)
            std::fill(channel.begin(), channel.end(), value);
}

// Throws runtime_error when the plug-in lacks the extension, so the callers below never use a null
// table.
template <typename T>
const T& ClapInstance::requireExtension(const char* id) const
{
    const T* found = extension<T>(id);
    if (found == nullptr)
        throw std::runtime_error(std::string("plug-in has no extension ") + id);
    return *found;
}

uint32_t ClapInstance::paramCount() const
{
    const auto& params = requireExtension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    return params.count(clapPlugin);
}

clap_param_info_t ClapInstance::paramInfo(uint32_t index) const
{
    const auto& params = requireExtension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    clap_param_info_t info{};
    // The index is checked against count before get_info, so a plug-in is never asked for a
    // parameter it does not have.
    if (index >= params.count(clapPlugin) || !params.get_info(clapPlugin, index, &info))
        throw std::runtime_error("no parameter at index " + std::to_string(index));
    return info;
}

double ClapInstance::paramValue(clap_id paramId) const
{
    const auto& params = requireExtension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double value = 0.0;
    if (!params.get_value(clapPlugin, paramId, &value))
        throw std::runtime_error("no value for parameter " + std::to_string(paramId));
    return value;
}

std::string ClapInstance::paramText(clap_id paramId, double value) const
{
    const auto& params = requireExtension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    // The zeroed buffer and the strnlen bound keep the result within CLAP_NAME_SIZE even when the
    // plug-in writes no terminator.
    char text[CLAP_NAME_SIZE] = {};
    if (!params.value_to_text(clapPlugin, paramId, value, text, sizeof(text)))
        throw std::runtime_error("no text for parameter " + std::to_string(paramId));
    return std::string(text, strnlen(text, sizeof(text)));
}

// The port infos of a ports extension (audio or note ports), empty without it.
template <typename Info, typename Extension>
std::vector<Info> ClapInstance::portInfos(const char* id, bool isInput) const
{
    std::vector<Info> ports;
    const auto* found = extension<Extension>(id);
    // Without the extension the count is 0 and the list comes back empty.
    for (uint32_t i = 0, count = found != nullptr ? found->count(clapPlugin, isInput) : 0; i < count; ++i)
    {
        Info info{};
        if (!found->get(clapPlugin, i, isInput, &info))
            throw std::runtime_error(std::string(id) + ": port " + std::to_string(i) + " has no info");
        ports.push_back(info);
    }
    return ports;
}

std::vector<clap_audio_port_info_t> ClapInstance::audioPorts(bool isInput) const
{
    return portInfos<clap_audio_port_info_t, clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS, isInput);
}

std::vector<clap_note_port_info_t> ClapInstance::notePorts(bool isInput) const
{
    return portInfos<clap_note_port_info_t, clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS, isInput);
}

bool ClapInstance::saveState(ClapOutputStream& stream) const
{
    const auto& state = requireExtension<clap_plugin_state_t>(CLAP_EXT_STATE);
    return state.save(clapPlugin, stream.stream());
}

bool ClapInstance::loadState(ClapInputStream& stream)
{
    const auto& state = requireExtension<clap_plugin_state_t>(CLAP_EXT_STATE);
    return state.load(clapPlugin, stream.stream());
}

Blob ClapInstance::saveState(uint64_t maxBytesPerWrite) const
{
    ClapOutputStream stream(maxBytesPerWrite);
    // A false result from the plug-in becomes an exception, so callers only ever see a finished
    // blob.
    if (!saveState(stream))
        throw std::runtime_error("the plug-in reported a failed state save");
    return stream.bytes();
}

bool ClapInstance::loadState(const Blob& blob, uint64_t maxBytesPerRead)
{
    // Unlike saving, a refused load is returned as false and not thrown.
    ClapInputStream stream(blob, maxBytesPerRead);
    return loadState(stream);
}

void ClapInstance::idle()
{
    // The flag is cleared before the call, so a request made inside on_main_thread stays pending
    // for the next idle.
    if (callbackPending.exchange(false))
        clapPlugin->on_main_thread(clapPlugin);
    const auto* timerSupport = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    if (timerSupport == nullptr)
        return;
    const std::vector<clap_id> due = timers;  // a timer callback may unregister
    // Timers registered during these callbacks are not in the copy, so they first fire at the next
    // idle.
    for (const clap_id id : due)
        timerSupport->on_timer(clapPlugin, id);
}

} // namespace TestHost
