#pragma once

// One CLAP plug-in instance driven as a host drives it, with a host struct of
// its own that answers the plug-in's requests sanely.
//
// Lifetime, as a host calls it:
//   ClapInstance instance(module);        // create_plugin + init
//   instance.activate(48000, 1, 4096);    // reads the audio ports, sizes the
//                                         // buffers, activate + start_processing
//   instance.process(512);                // one block (audio thread)
//   instance.saveState() / loadState(blob)
//   ~ClapInstance                         // stop_processing, deactivate, destroy
//
// Threads: the constructor's thread is the host's main thread (the host's
// thread-check answers by it); the thread that calls process() is the audio
// thread. Main-thread calls: construction, activate, deactivate, the queries,
// the state calls, idle and destruction. Several instances of one module may
// live at once, and may process on different threads.
//
// The host answers get_extension for params (rescan, clear, request_flush),
// latency, thread-check, state (mark_dirty), gui and timer-support, and counts
// every request in hostCalls(). A request_callback is served by the next idle(),
// which also fires every registered timer once.

#include "ClapEventLists.hpp"
#include "ClapModule.hpp"
#include "ClapStreams.hpp"

#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/process.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace TestHost
{

// What the plug-in asked of its host.
struct ClapHostCalls
{
    std::atomic<int> restartRequests{0};   // request_restart
    std::atomic<int> processRequests{0};   // request_process
    std::atomic<int> callbackRequests{0};  // request_callback
    std::atomic<int> paramRescans{0};      // params.rescan
    std::atomic<int> paramClears{0};       // params.clear
    std::atomic<int> paramFlushes{0};      // params.request_flush
    std::atomic<int> latencyChanges{0};    // latency.changed
    std::atomic<int> dirtyMarks{0};        // state.mark_dirty
    std::atomic<int> resizeRequests{0};    // gui.request_resize
    uint32_t requestedWidth = 0;           // last gui.request_resize, pixels
    uint32_t requestedHeight = 0;          // last gui.request_resize, pixels
};

class ClapInstance
{
public:
    // Creates the plug-in (the module's first one when pluginId is empty) and
    // inits it. Throws std::runtime_error when either fails.
    explicit ClapInstance(const ClapModule& module, const std::string& pluginId = "");
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    // Reads the audio ports, gives every channel of every port a buffer of
    // maxFrames samples (inputs zeroed), activates and starts processing.
    // Throws when the plug-in refuses.
    void activate(double sampleRate = 48000.0, uint32_t minFrames = 1, uint32_t maxFrames = 4096);
    // Stops processing and deactivates; nothing when not active.
    void deactivate();
    bool isActive() const { return active; }

    // One block of frames (at most maxFrames) over the buffers, with the queued
    // parameter changes as input events; returns the plug-in's status.
    clap_process_status process(uint32_t frames);

    // The buffers of port and channel, maxFrames samples each, valid while
    // active. Write the input before process(); read the output after it.
    float* input(uint32_t port, uint32_t channel);
    const float* output(uint32_t port, uint32_t channel) const;
    uint32_t outputChannelCount(uint32_t port) const;
    // Fills every output sample with value, so that a block that leaves an
    // output untouched shows.
    void fillOutputs(float value);

    // Queues a parameter change for the next block.
    void queueParamValue(clap_id paramId, double value) { inputEvents.addParamValue(paramId, value); }
    // Parameter values the plug-in sent in its output events, over all blocks.
    const std::vector<clap_event_param_value_t>& sentParamValues() const { return outputEvents.paramValues(); }

    const clap_plugin_t& plugin() const { return *clapPlugin; }
    // A plug-in extension, or null when the plug-in has none of that id.
    template <typename T>
    const T* extension(const char* id) const { return static_cast<const T*>(clapPlugin->get_extension(clapPlugin, id)); }

    // Parameters (throw when the plug-in has no params extension or refuses).
    uint32_t paramCount() const;
    clap_param_info_t paramInfo(uint32_t index) const;
    double paramValue(clap_id paramId) const;
    std::string paramText(clap_id paramId, double value) const;

    // Ports (empty when the plug-in lacks the extension).
    std::vector<clap_audio_port_info_t> audioPorts(bool isInput) const;
    std::vector<clap_note_port_info_t> notePorts(bool isInput) const;

    // State through the host's streams. The stream forms return what the
    // plug-in answered; the blob forms limit each write or read to the given
    // bytes, and saveState throws when the plug-in reports failure.
    bool saveState(ClapOutputStream& stream) const;
    bool loadState(ClapInputStream& stream);
    Blob saveState(uint64_t maxBytesPerWrite = kUnlimited) const;
    bool loadState(const Blob& blob, uint64_t maxBytesPerRead = kUnlimited);

    // The host's main-loop duties: a requested on_main_thread, then every
    // registered timer once.
    void idle();

    const ClapHostCalls& hostCalls() const { return calls; }

private:
    struct Port
    {
        std::vector<std::vector<float>> channels;  // maxFrames samples each
        std::vector<float*> pointers;              // data32 of the port's buffer
    };

    static ClapInstance& of(const clap_host_t* host);
    static const void* getExtension(const clap_host_t* host, const char* id);
    static void requestRestart(const clap_host_t* host);
    static void requestProcess(const clap_host_t* host);
    static void requestCallback(const clap_host_t* host);
    static bool registerTimer(const clap_host_t* host, uint32_t periodMs, clap_id* timerId);
    static bool unregisterTimer(const clap_host_t* host, clap_id timerId);

    std::vector<Port> makePorts(bool isInput, uint32_t maxFrames) const;
    template <typename T>
    const T& requireExtension(const char* id) const;
    template <typename Info, typename Extension>
    std::vector<Info> portInfos(const char* id, bool isInput) const;

    clap_host_t host;                                // host_data points here
    const clap_plugin_t* clapPlugin = nullptr;       // owned: destroyed by the destructor
    ClapHostCalls calls;                             // requests so far
    std::thread::id mainThread;                      // the constructor's thread
    std::atomic<std::thread::id> audioThread{};      // the last thread in process()
    std::atomic<bool> callbackPending{false};        // request_callback not yet served
    std::vector<clap_id> timers;                     // registered timer ids
    clap_id nextTimerId = 1;                         // next id to hand out
    bool active = false;                             // activated and processing
    uint32_t maxBlock = 0;                           // frames, from activate
    int64_t steadyTime = 0;                          // frames processed since activation
    std::vector<Port> inputPorts;                    // buffers per input port
    std::vector<Port> outputPorts;                   // buffers per output port
    std::vector<clap_audio_buffer_t> inputBuffers;   // one per input port
    std::vector<clap_audio_buffer_t> outputBuffers;  // one per output port
    ClapInputEvents inputEvents;                     // queued for the next block
    ClapOutputEvents outputEvents;                   // collected from every block
};

} // namespace TestHost
