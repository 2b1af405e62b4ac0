// tessaro-clap-host: runs a HostScenario (HostScenario.hpp) on a CLAP module.

#include "ClapInstance.hpp"
#include "HostScenario.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace TestHost;

namespace
{
int run(const HostScenario& scenario)
{
    // Declared before the instances, so it is destroyed after them, since instances must go before
    // their module.
    ClapModule module(scenario.modulePath);
    std::vector<std::unique_ptr<ClapInstance>> instances;
    int status = 0;
    for (int i = 0; i < scenario.instances; ++i)
    {
        instances.push_back(std::make_unique<ClapInstance>(module));
        // The i-th load goes to the i-th instance. Extra loads are ignored. A failed load sets the
        // status to 1, but the run goes on.
        if (static_cast<size_t>(i) < scenario.loads.size()
            && !instances.back()->loadState(readFile(scenario.loads[i]), scenario.readLimit))
        {
            std::fprintf(stderr, "instance %d: loading %s failed\n", i, scenario.loads[i].c_str());
            status = 1;
        }
    }
    for (auto& instance : instances)
        instance->activate(scenario.sampleRate, 1, scenario.frames);
    std::vector<Peak> peaks(instances.size());
    runScenarioBlocks(
        scenario, instances.size(),
        [&](size_t i, size_t original, int64_t firstFrame) {
            ClapInstance& instance = *instances[i];
            fillInput(scenario, instance.input(0, 0), scenario.frames, firstFrame);
            if (instance.process(scenario.frames) == CLAP_PROCESS_ERROR)
            {
                std::fprintf(stderr, "instance %zu: block at frame %lld failed\n", original,
                             static_cast<long long>(firstFrame));
                status = 1;
            }
            for (uint32_t channel = 0; channel < instance.outputChannelCount(0); ++channel)
                notePeak(peaks[original], instance.output(0, channel), scenario.frames, firstFrame);
        },
        [&](size_t i) { instances.erase(instances.begin() + long(i)); });
    if (!printPeaks(peaks))
        status = 1;
    // Called after any removal, so PREFIXi numbers the instances left by their new positions.
    saveStates(scenario, instances.size(), [&](size_t i) { return instances[i]->saveState(scenario.writeLimit); });
    while (!instances.empty())
        instances.pop_back();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    return runHostProgram(argc, argv, "tessaro-clap-host", run);
}
