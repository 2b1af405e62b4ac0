#pragma once

// One plug-in instance made as a wrapper makes it, through DPF's exporter (the
// plug-in's main compiled for DPF's static target), for tests that drive the
// state slots directly and read the instance's fields.

#include "DistrhoPluginInternal.hpp"

#include "TessaroPlugin.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace StateTests
{

class PluginInstance
{
public:
    explicit PluginInstance(bool dummy = false)
    {
        DISTRHO::d_nextBufferSize = kFrames;
        DISTRHO::d_nextSampleRate = 48000.0;
        DISTRHO::d_nextPluginIsDummy = dummy;
        exporter = std::make_unique<DISTRHO::PluginExporter>(nullptr, nullptr, nullptr, nullptr);
        DISTRHO::d_nextPluginIsDummy = false;
    }

    DISTRHO::TessaroPlugin& plugin() { return *static_cast<DISTRHO::TessaroPlugin*>(exporter->getInstancePointer()); }

    // The state slots, as the framework calls them at a save and a restore.
    std::string get(const char* key) { return exporter->getStateValue(key).buffer(); }
    void set(const char* key, const std::string& value) { exporter->setState(key, value.c_str()); }

    // One block of silence.
    void runBlock()
    {
        std::array<float*, 8> outputs{};
        for (size_t channel = 0; channel < buffers.size(); ++channel)
        {
            buffers[channel].assign(kFrames, 0.0f);
            outputs[channel] = buffers[channel].data();
        }
        input.assign(kFrames, 0.0f);
        const float* inputs[] = {input.data()};
        exporter->run(inputs, outputs.data(), kFrames, nullptr, 0);
    }

    static constexpr uint32_t kFrames = 64;
    std::unique_ptr<DISTRHO::PluginExporter> exporter;
    std::vector<float> input;
    std::array<std::vector<float>, 8> buffers;
};

} // namespace StateTests
