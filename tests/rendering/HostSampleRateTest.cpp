// The host's sample rate reaches the shared room in both formats, whatever rate
// an instance was made with (a CLAP instance is made at 44100 Hz, a VST2 one at
// the host's rate): a free-field arrival lands at rate x distance / c. Each
// case runs a command-line host in a fresh process, so each starts without a room.

#include "Atmosphere.hpp"
#include "StateBlobs.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace TestHost;

namespace
{
// What a host program printed on its standard output; empty when it failed.
// The plug-in traces on its stand-in clock, on which a source starts in its
// first block: on the steady clock its start takes a share of several blocks,
// the more the slower the build or the busier the machine.
std::string runHost(const std::string& commandLine)
{
    std::string output;
    FILE* pipe = popen(("TESSARO_TRACING_STAND_IN_NS=463 " + commandLine).c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    return pclose(pipe) == 0 ? output : std::string();
}

// The frame of "instance 0: peak P at F"; -1 when absent.
long long peakFrame(const std::string& output)
{
    float peak = 0.0f;
    long long frame = -1;
    const size_t at = output.find("instance 0: peak");
    if (at == std::string::npos || std::sscanf(output.c_str() + at, "instance 0: peak %g at %lld", &peak, &frame) != 2)
        return -1;
    return frame;
}
} // namespace

TEST(HostSampleRate, FreeFieldArrivalFollowsTheHostRateInBothFormats)
{
    constexpr float distance = 10.0f;  // m, microphone from the source
    constexpr int64_t impulseAt = 16384;  // past the first response's crossfade at every rate
    // No walls, one omnidirectional microphone on output 1, and the instance's
    // omnidirectional source at the origin.
    const std::string room =
        "{\"stateId\":77,\"room\":{\"walls\":[],"
        "\"sources\":[{\"owner\":4242,\"pos\":{\"x\":0,\"y\":0},\"orientation\":{\"x\":0,\"y\":1},\"type\":0}],"
        "\"mics\":[{\"pos\":{\"x\":10,\"y\":0},\"orientation\":{\"x\":-1,\"y\":0},\"type\":0,\"channel\":1}]}}";
    Atmosphere air;  // the state keeps the default atmosphere
    air.update(128, 48000.0f);
    const float c = air.speedOfSound;

    const std::string file = testing::TempDir() + "tessaro-rate-room-" + std::to_string(getpid());
    for (const StateTests::HostFormat& format : StateTests::hostFormats())
    {
        writeFile(file, format.blob(room, "{\"ownerId\":4242}", "0"));
        for (int rate : {44100, 48000, 96000})
        {
            SCOPED_TRACE(testing::Message() << format.program << " at " << rate << " Hz");
            const std::string output = runHost(std::string("'") + format.program + "' '" + format.module
                                               + "' --rate " + std::to_string(rate) + " --frames 512 --blocks 40"
                                               + " --impulse-at " + std::to_string(impulseAt) + " --load '" + file + "'");
            const long long expected = impulseAt + (long long)(float(rate) * (distance / c)) + 127;
            EXPECT_NEAR(double(peakFrame(output)), double(expected), 1.0) << output;
        }
    }
    std::filesystem::remove(file);
}
