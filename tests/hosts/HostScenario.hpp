#pragma once

// The scenario of the command-line hosts (tessaro-clap-host, tessaro-vst2-host):
// load a module, make instances, optionally restore their state from files,
// process blocks of silence, optionally save every state to a file. Made for
// round trips in which each side runs in a fresh process, and for manual checks.
//
//   tessaro-clap-host MODULE [--instances N] [--blocks N] [--frames N] [--rate HZ]
//                     [--load FILE]... [--save PREFIX] [--write-limit N] [--read-limit N]
//   tessaro-vst2-host MODULE [same options] [--entry VSTPluginMain|main]
//
// The i-th --load goes to instance i, before its first block; --save writes
// PREFIX0, PREFIX1, ... after the last block. Each instance prints one line
// with the peak of its outputs; the program exits with 1 when any output was
// not finite or a load failed, and 2 for a usage error.

#include "StateBlob.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestHost
{

struct HostScenario
{
    std::string modulePath;               // the plug-in file
    int instances = 1;                    // made in order, destroyed in reverse
    int blocks = 4;                       // blocks per instance
    uint32_t frames = 512;                // frames per block
    double sampleRate = 48000.0;          // Hz
    std::vector<std::string> loads;       // state files, one per instance from the first
    std::string savePrefix;               // empty: nothing saved
    uint64_t writeLimit = UINT64_MAX;     // CLAP bytes per stream write
    uint64_t readLimit = UINT64_MAX;      // CLAP bytes per stream read
    std::string entry = "VSTPluginMain";  // VST2 entry function
};

// Reads the command line; throws std::invalid_argument with a usage message.
HostScenario parseHostScenario(int argc, const char* const* argv);

// The largest magnitude in the buffer; infinity when any sample is not finite.
float peakOf(const float* samples, uint32_t count);

// Prints "instance I: peak P" per instance; false when any peak is not finite.
bool printPeaks(const std::vector<float>& peaks);

// With a save prefix: writes stateOf(i) to PREFIXi for every instance i and
// prints a line for each.
void saveStates(const HostScenario& scenario, const std::function<Blob(int)>& stateOf);

// A program's main: parses the command line and runs the scenario. Returns
// run's status, 2 for a usage error and 1 for anything thrown.
int runHostProgram(int argc, const char* const* argv, const char* programName,
                   const std::function<int(const HostScenario&)>& run);

} // namespace TestHost
