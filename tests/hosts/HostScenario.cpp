#include "HostScenario.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace TestHost
{

namespace
{
const char* const kUsage =
    "usage: HOST MODULE [--instances N] [--blocks N] [--frames N] [--rate HZ] [--load FILE]... "
    "[--save PREFIX] [--write-limit N] [--read-limit N] [--entry NAME]";

uint64_t number(const std::string& text)
{
    size_t used = 0;
    const unsigned long long value = std::stoull(text, &used);
    if (used != text.size())
        throw std::invalid_argument(kUsage);
    return value;
}
} // namespace

HostScenario parseHostScenario(int argc, const char* const* argv)
{
    if (argc < 2)
        throw std::invalid_argument(kUsage);
    HostScenario scenario;
    scenario.modulePath = argv[1];
    try
    {
        for (int i = 2; i < argc; i += 2)
        {
            const std::string option = argv[i];
            if (i + 1 >= argc)
                throw std::invalid_argument(kUsage);
            const std::string value = argv[i + 1];
            if (option == "--instances")
                scenario.instances = static_cast<int>(number(value));
            else if (option == "--blocks")
                scenario.blocks = static_cast<int>(number(value));
            else if (option == "--frames")
                scenario.frames = static_cast<uint32_t>(number(value));
            else if (option == "--rate")
                scenario.sampleRate = static_cast<double>(number(value));
            else if (option == "--load")
                scenario.loads.push_back(value);
            else if (option == "--save")
                scenario.savePrefix = value;
            else if (option == "--write-limit")
                scenario.writeLimit = number(value);
            else if (option == "--read-limit")
                scenario.readLimit = number(value);
            else if (option == "--entry")
                scenario.entry = value;
            else
                throw std::invalid_argument(kUsage);
        }
    }
    catch (const std::logic_error&)  // stoull's invalid_argument and out_of_range
    {
        throw std::invalid_argument(kUsage);
    }
    if (scenario.instances < 1 || scenario.frames < 1 || scenario.sampleRate <= 0.0)
        throw std::invalid_argument(kUsage);
    return scenario;
}

float peakOf(const float* samples, uint32_t count)
{
    float peak = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(samples[i]))
            return std::numeric_limits<float>::infinity();
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

bool printPeaks(const std::vector<float>& peaks)
{
    bool finite = true;
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        std::printf("instance %zu: peak %g\n", i, static_cast<double>(peaks[i]));
        finite = finite && std::isfinite(peaks[i]);
    }
    return finite;
}

void saveStates(const HostScenario& scenario, const std::function<Blob(int)>& stateOf)
{
    for (int i = 0; i < scenario.instances && !scenario.savePrefix.empty(); ++i)
    {
        const std::string path = scenario.savePrefix + std::to_string(i);
        const Blob blob = stateOf(i);
        writeFile(path, blob);
        std::printf("instance %d: saved %s (%zu bytes)\n", i, path.c_str(), blob.size());
    }
}

int runHostProgram(int argc, const char* const* argv, const char* programName,
                   const std::function<int(const HostScenario&)>& run)
{
    try
    {
        return run(parseHostScenario(argc, argv));
    }
    catch (const std::invalid_argument& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s: %s\n", programName, error.what());
        return 1;
    }
}

} // namespace TestHost
