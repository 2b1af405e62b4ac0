// tessaro-vst2-host: runs a HostScenario (HostScenario.hpp) on a VST2 module.

#include "HostScenario.hpp"
#include "Vst2Instance.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace TestHost;

namespace
{
// Creates scenario.instances effects from one module, loads a saved chunk into the first
// loads.size() of them, processes blocks and prints each instance's peak, then saves states.
// Returns 1 if any load failed or printPeaks failed, 0 otherwise.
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
        // A failed chunk load is reported and sets status, but the instance stays and the run goes
        // on.
        if (static_cast<size_t>(i) < scenario.loads.size() && instance.setChunk(readFile(scenario.loads[i])) == 0)
        {
            std::fprintf(stderr, "instance %d: loading %s failed\n", i, scenario.loads[i].c_str());
            status = 1;
        }
    }
    // Mains are switched on only after every instance exists and has had its chunk loaded.
    for (auto& instance : instances)
        instance->setMainsOn(true);
    // Indexed by each instance's original position, so erasing an instance from the shrinking
    // vector does not shift the peaks of the others.
    std::vector<Peak> peaks(instances.size());
    runScenarioBlocks(
        scenario, instances.size(),
        [&](size_t i, size_t original, int64_t firstFrame) {
            Vst2Instance& instance = *instances[i];
            fillInput(scenario, instance.input(0), scenario.frames, firstFrame);
            instance.processReplacing(frames);
            // Every output channel feeds the same peak, giving one peak per instance.
            for (int32_t channel = 0; channel < instance.effect().num_outputs; ++channel)
                notePeak(peaks[original], instance.output(channel), scenario.frames, firstFrame);
        },
        [&](size_t i) { instances.erase(instances.begin() + long(i)); });
    if (!printPeaks(peaks))
        status = 1;
    saveStates(scenario, instances.size(), [&](size_t i) { return instances[i]->chunk(); });
    // Destroys the instances from last to first, all before module goes out of scope.
    while (!instances.empty())
        instances.pop_back();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    return runHostProgram(argc, argv, "tessaro-vst2-host", run);
}
