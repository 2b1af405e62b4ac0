#pragma once

// The scenario of the command-line hosts (tessaro-clap-host, tessaro-vst2-host):
// load a module, make instances, optionally restore their state from files,
// process blocks of silence (or of one impulse), optionally remove an instance
// and process the blocks again, optionally save every state to a file. Made for
// round trips in which each side runs in a fresh process, and for manual checks.
//
//   tessaro-clap-host MODULE [--instances N] [--blocks N] [--frames N] [--rate HZ]
//                     [--load FILE]... [--save PREFIX] [--write-limit N] [--read-limit N]
//                     [--impulse-at FRAME] [--remove INDEX]
//   tessaro-vst2-host MODULE [same options] [--entry VSTPluginMain|main]
//
// The i-th --load goes to instance i, before its first block. --impulse-at
// puts a unit impulse into input 1 of every instance at that frame of the run.
// --remove destroys instance INDEX after the blocks, then the others run the
// blocks again. --save writes PREFIX0, PREFIX1, ... for the instances left,
// in order, after the last block. Each instance prints one line with the peak
// of its outputs and the frame of the run it fell on; the program exits with 1
// when any output was not finite or a load failed, and 2 for a usage error.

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
    int64_t impulseAt = -1;               // frame of the run with a unit impulse on input 1; -1 none
    int remove = -1;                      // instance destroyed after the blocks; -1 none
};

// The largest output magnitude of one instance and the frame of the run (from
// its first block) where it fell.
struct Peak
{
    float value = 0.0f;  // infinity when any sample was not finite
    int64_t frame = -1;
};

// Takes count samples that start at frame firstFrame of the run into the peak.
void notePeak(Peak& peak, const float* samples, uint32_t count, int64_t firstFrame);

// The input of the block that starts at frame firstFrame: zeros, and the
// scenario's impulse when it falls into the block.
void fillInput(const HostScenario& scenario, float* input, uint32_t count, int64_t firstFrame);

// Runs the scenario's blocks over instances 0 .. count-1, each block of every
// instance in turn as a host runs its tracks: block(i, original, firstFrame)
// processes one block of instance i (original: its index when made) that
// starts at frame firstFrame of the run. With --remove, then calls
// removeInstance(index) and runs the blocks again over the instances left,
// whose frames go on from there.
void runScenarioBlocks(const HostScenario& scenario, size_t count,
                       const std::function<void(size_t, size_t, int64_t)>& block,
                       const std::function<void(size_t)>& removeInstance);

// Prints "instance I: peak P at F" per instance; false when any peak is not finite.
bool printPeaks(const std::vector<Peak>& peaks);

// With a save prefix: writes stateOf(i) to PREFIXi for each of the count
// instances left and prints a line for each.
void saveStates(const HostScenario& scenario, size_t count, const std::function<Blob(size_t)>& stateOf);

// A program's main: parses the command line and runs the scenario. Returns
// run's status, 2 for a usage error and 1 for anything thrown.
int runHostProgram(int argc, const char* const* argv, const char* programName,
                   const std::function<int(const HostScenario&)>& run);

} // namespace TestHost
