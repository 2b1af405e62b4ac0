#pragma once

// One VST2 effect driven as a host drives it.
//
// Lifetime, as a host calls it:
//   Vst2Instance instance(module);      // entry function + open, at the host's
//                                       // sample rate and block size
//   instance.setMainsOn(true);          // resume
//   instance.processReplacing(512);     // one block (audio thread)
//   instance.chunk() / setChunk(blob)   // state
//   ~Vst2Instance                       // mains off when on, close
//
// The host callback answers the version (2400), the sample rate and block size
// given here, and records automation, edit gestures, MIDI requests and the
// editor's window size requests (granted) in hostCalls(). It reads its float
// argument as hosts do (see Vst2Module.hpp).
// Threads: processReplacing on the audio thread, everything else on the main
// thread. Several instances of one module may live at once.

#include "StateBlob.hpp"
#include "Vst2Module.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TestHost
{

// What the effect asked of its host.
struct Vst2HostCalls
{
    std::atomic<int> versionQueries{0};                 // opcode 0x01
    std::atomic<int> midiRequests{0};                   // opcode 0x06 (wants MIDI)
    std::atomic<int> gestureBegins{0};                  // opcode 0x2B
    std::atomic<int> gestureEnds{0};                    // opcode 0x2C
    std::atomic<int> resizeRequests{0};                 // opcode 0x0F (size the editor's window)
    int32_t requestedWidth = 0;                         // last opcode 0x0F, pixels
    int32_t requestedHeight = 0;                        // last opcode 0x0F, pixels
    mutable std::mutex automationLock;                  // guards automations
    std::vector<std::pair<int32_t, float>> automations; // opcode 0x00: index, normalised value
};

class Vst2Instance
{
public:
    // Calls the named entry function (VSTPluginMain or main), checks the magic
    // number and opens the effect. The host reports sampleRate and blockSize
    // when asked, and the buffers hold blockSize samples. Throws
    // std::runtime_error when the entry returns no effect.
    explicit Vst2Instance(const Vst2Module& module, const char* entryName = "VSTPluginMain",
                          float sampleRate = 48000.0f, int32_t blockSize = 512);
    ~Vst2Instance();
    Vst2Instance(const Vst2Instance&) = delete;
    Vst2Instance& operator=(const Vst2Instance&) = delete;

    // The effect record: unique_id, version, num_inputs, num_outputs,
    // num_params, num_programs, flags.
    const vst_effect& effect() const { return *vstEffect; }

    // The dispatcher, as a host calls it.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // A dispatcher call that fills a text buffer (names, labels, displays).
    std::string text(int32_t opcode, int32_t index = 0);

    // Host settings: both tell the effect and what the host reports from then on.
    void setSampleRate(float rate);
    void setBlockSize(int32_t frames);  // also resizes the buffers
    // Mains changed (resume when on, suspend when off).
    void setMainsOn(bool on);

    // One block of frames (at most the block size) through process_float.
    void processReplacing(int32_t frames);
    float* input(int32_t channel);
    const float* output(int32_t channel) const;
    void fillOutputs(float value);

    // Parameters.
    std::string paramName(int32_t index) { return text(VST_EFFECT_OPCODE_PARAM_GETNAME, index); }
    std::string paramLabel(int32_t index) { return text(VST_EFFECT_OPCODE_PARAM_GETLABEL, index); }
    std::string paramDisplay(int32_t index) { return text(VST_EFFECT_OPCODE_PARAM_GETVALUE, index); }
    float parameter(int32_t index);                   // normalised 0..1
    void setParameter(int32_t index, float normalised);

    // The answer to a can-do string: 1 yes, -1 no, 0 unknown.
    intptr_t canDo(const char* what);

    // State as one chunk. chunk() copies what the effect hands out; setChunk
    // hands the effect a copy that ends against an unreadable page
    // (PageEndBuffer) and returns the effect's answer.
    Blob chunk();
    intptr_t setChunk(const Blob& blob);

    const Vst2HostCalls& hostCalls() const { return calls; }

private:
    static intptr_t hostCallback(vst_effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    vst_effect* vstEffect = nullptr;                // owned by the module; closed by the destructor
    Vst2HostCalls calls;                            // requests so far
    float hostSampleRate;                           // Hz, reported to the effect
    int32_t hostBlockSize;                          // frames, reported to the effect
    bool mainsOn = false;                           // resumed
    std::vector<std::vector<float>> inputs;         // one buffer per input
    std::vector<std::vector<float>> outputs;        // one buffer per output
    std::vector<const float*> inputPointers;        // passed to process_float
    std::vector<float*> outputPointers;             // passed to process_float
    std::unique_ptr<PageEndBuffer> chunkBuffer;     // where setChunk places chunks
};

} // namespace TestHost
