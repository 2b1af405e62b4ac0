// tessaro-vst2-host: runs a HostScenario (HostScenario.hpp) on a VST2 module.

#include "HostScenario.hpp"
#include "Vst2Instance.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace TestHost;

namespace
{
int run(const HostScenario& scenario)
{
    Vst2Module module(scenario.modulePath);
    std::vector<std::unique_ptr<Vst2Instance>> instances;
    const auto frames = static_cast<int32_t>(scenario.frames);
    const auto rate = static_cast<float>(scenario.sampleRate);
    int status = 0;
    for (int i = 0; i < scenario.instances; ++i)
    {
        instances.push_back(std::make_unique<Vst2Instance>(module, scenario.entry.c_str(), rate, frames));
        Vst2Instance& instance = *instances.back();
        instance.setSampleRate(rate);
        if (static_cast<size_t>(i) < scenario.loads.size() && instance.setChunk(readFile(scenario.loads[i])) == 0)
        {
            std::fprintf(stderr, "instance %d: loading %s failed\n", i, scenario.loads[i].c_str());
            status = 1;
        }
    }
    for (auto& instance : instances)
        instance->setMainsOn(true);
    // Every instance runs each block in turn, as a host runs its tracks.
    std::vector<float> peaks(instances.size(), 0.0f);
    for (int block = 0; block < scenario.blocks; ++block)
    {
        for (size_t i = 0; i < instances.size(); ++i)
        {
            Vst2Instance& instance = *instances[i];
            instance.processReplacing(frames);
            for (int32_t channel = 0; channel < instance.effect().num_outputs; ++channel)
                peaks[i] = std::max(peaks[i], peakOf(instance.output(channel), scenario.frames));
        }
    }
    if (!printPeaks(peaks))
        status = 1;
    saveStates(scenario, [&](int i) { return instances[i]->chunk(); });
    while (!instances.empty())
        instances.pop_back();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    return runHostProgram(argc, argv, "tessaro-vst2-host", run);
}
