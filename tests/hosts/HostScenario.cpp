/*
 * Parses a host test program's command line into a HostScenario and supplies the steps such
 * programs share over their instances: driving blocks in order, feeding an optional impulse,
 * tracking output peaks and saving states. runHostProgram wraps a run so that usage errors exit
 * with 2 and other failures with 1.
 */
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
    "[--save PREFIX] [--write-limit N] [--read-limit N] [--entry NAME] [--impulse-at FRAME] [--remove INDEX]";

// Accepts only a string that is a number throughout; for trailing text such as 12x, used falls
// short of the size and the usage message is thrown.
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
        // Options come in pairs, so i steps by 2 and an option without a value is a usage error.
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
            else if (option == "--impulse-at")
                scenario.impulseAt = static_cast<int64_t>(number(value));
            else if (option == "--remove")
                scenario.remove = static_cast<int>(number(value));
            else
                throw std::invalid_argument(kUsage);
        }
    }
    catch (const std::logic_error&)  // stoull's invalid_argument and out_of_range
    {
        throw std::invalid_argument(kUsage);
    }
    // Rejects zero instances or frames, a non-positive rate, a removal index past the last
    // instance and an impulse frame below -1; -1 lies before every block, so it places no impulse.
    if (scenario.instances < 1 || scenario.frames < 1 || scenario.sampleRate <= 0.0
        || scenario.remove >= scenario.instances || scenario.impulseAt < -1)
        throw std::invalid_argument(kUsage);
    return scenario;
}

void notePeak(Peak& peak, const float* samples, uint32_t count, int64_t firstFrame)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        // NaN and infinities count as infinite magnitude, so one bad sample always shows; the
        // strict comparison keeps the earliest frame among equal peaks.
        const float magnitude = std::isfinite(samples[i]) ? std::fabs(samples[i]) : std::numeric_limits<float>::infinity();
        if (magnitude > peak.value)
        {
            peak.value = magnitude;
            peak.frame = firstFrame + i;
        }
    }
}

void fillInput(const HostScenario& scenario, float* input, uint32_t count, int64_t firstFrame)
{
    std::fill(input, input + count, 0.0f);
    // Example: impulseAt 600 in the block that starts at 512 with 512 frames sets input[88]; every
    // other block stays silent.
    if (scenario.impulseAt >= firstFrame && scenario.impulseAt < firstFrame + count)
        input[scenario.impulseAt - firstFrame] = 1.0f;
}

void runScenarioBlocks(const HostScenario& scenario, size_t count,
                       const std::function<void(size_t, size_t, int64_t)>& block,
                       const std::function<void(size_t)>& removeInstance)
{
    std::vector<size_t> original(count);
    for (size_t i = 0; i < count; ++i)
        original[i] = i;
    int64_t frame = 0;
    // A removal adds a second run of the same number of blocks without that instance; frame keeps
    // rising, so with 2 blocks of 512 the second run starts at 1024.
    for (int run = 0; run < (scenario.remove >= 0 ? 2 : 1); ++run)
    {
        if (run == 1)
        {
            // No instance has been removed yet, so the current and original indices agree and
            // remove names the same instance in both.
            removeInstance(size_t(scenario.remove));
            original.erase(original.begin() + scenario.remove);
        }
        // block gets the instance's current position, its index before any removal and the block's
        // first frame.
        for (int b = 0; b < scenario.blocks; ++b, frame += scenario.frames)
            for (size_t i = 0; i < original.size(); ++i)
                block(i, original[i], frame);
    }
}

bool printPeaks(const std::vector<Peak>& peaks)
{
    bool finite = true;
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        std::printf("instance %zu: peak %g at %lld\n", i, static_cast<double>(peaks[i].value),
                    static_cast<long long>(peaks[i].frame));
        // Every peak is printed even after a non-finite one; the result is false if any of them is
        // non-finite.
        finite = finite && std::isfinite(peaks[i].value);
    }
    return finite;
}

void saveStates(const HostScenario& scenario, size_t count, const std::function<Blob(size_t)>& stateOf)
{
    // An empty prefix saves nothing; otherwise instance i goes to the prefix with i appended, so
    // prefix state gives state0, state1 and so on.
    for (size_t i = 0; i < count && !scenario.savePrefix.empty(); ++i)
    {
        const std::string path = scenario.savePrefix + std::to_string(i);
        const Blob blob = stateOf(i);
        writeFile(path, blob);
        std::printf("instance %zu: saved %s (%zu bytes)\n", i, path.c_str(), blob.size());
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
        // This handler comes before std::exception, which would otherwise take it; it prints only
        // the usage text and exits with 2.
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
