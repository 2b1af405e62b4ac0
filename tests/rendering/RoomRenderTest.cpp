// An impulse into one instance, rendered as a host runs the plug-in: the direct
// sound reaches each microphone's output channel at the distance over the speed
// of sound (plus the grain's fixed offset), at a level that falls with the
// square of the distance; channels without a microphone stay silent.

#include "EngineRoom.hpp"
#include "HostedRoom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Rendering;
using namespace RenderedSignals;

namespace
{
float speedOfSound()
{
    Engine& engine = Engine::instance();
    SharedHold hold(engine.room.lock);
    return engine.atmosphere.speedOfSound;
}
} // namespace

// At every rate a host may run, and at short and long blocks.
TEST(RoomRender, DirectSoundArrivesAtDistanceOverSpeedOfSoundAndFallsWithItsSquare)
{
    TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
    for (const RenderCase& c : renderCases)
    {
        HostedInstance instance(module, double(c.rate));
        const float rate = c.rate;
        // At 96 kHz the grains reach 48 kHz, where the air takes a few per cent
        // more over the longest distance.
        const double tolerance = c.rate > 48000.0f ? 0.08 : 0.05;
        double reference = 0.0;
        for (float distance : {1.0f, 2.5f, 4.0f, 7.0f})
        {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.frames << ", " << c.temperature
                                            << " degC, " << distance << " m");
            setRoom(instance, {0.0f, 0.0f, true}, {{{distance * 0.6f, distance * 0.8f, true}, 3.0f}},
                    c.temperature);
            const auto out = instance.render(impulse(0.36f * rate / 48000.0f, kAfterFade, rate), uint32_t(c.frames));
            const float speed = speedOfSound();
            EXPECT_NEAR(speed, 331.3 * std::sqrt(1.0 + c.temperature / 273.15), 0.015 * speed);
            EXPECT_NEAR(double(peakIndex(out[2])), double(kAfterFade + directPeakSample(distance, speed, rate)), 1.0);
            const double level = peak(out[2]) * double(distance) * double(distance);
            if (reference == 0.0)
                reference = level;
            EXPECT_NEAR(level / reference, 1.0, tolerance);
            for (size_t channel : {0, 1, 3, 4, 5, 6, 7})
                EXPECT_TRUE(silent(out[channel])) << "output " << channel + 1;
        }
    }
}

// Two microphones on one channel add, and the other channels stay silent: in
// the Engine itself and through the plug-in as a host runs it.
TEST(RoomRender, TwoMicrophonesOnOneChannelAddAndOtherChannelsStaySilent)
{
    using Outputs = std::array<std::vector<float>, 8>;
    const std::vector<Pos> placements = {{3.0f, 0.0f, true}, {0.0f, -3.0f, true}};
    const std::pair<const char*, std::function<Outputs(size_t)>> levels[] = {
        {"Engine",
         [&](size_t mics) {
             constexpr int32_t owner = 7;
             EngineRoom room;
             {
                 ExclusiveHold hold(room.engine->room.lock);
                 room.addSource({0.0f, 0.0f, true}, owner);
                 for (size_t m = 0; m < mics; ++m)
                     room.addMic(placements[m], 5.0f);
             }
             return room.render(owner, impulse(0.36f, kAfterFade), 256);
         }},
        {"plug-in",
         [&](size_t mics) {
             TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
             HostedInstance instance(module);
             std::vector<MicPlacement> placed;
             for (size_t m = 0; m < mics; ++m)
                 placed.push_back({placements[m], 5.0f});
             setRoom(instance, {0.0f, 0.0f, true}, placed);
             return instance.render(impulse(0.36f, kAfterFade), 256);
         }},
    };
    for (const auto& [level, render] : levels)
    {
        SCOPED_TRACE(level);
        const Outputs single = render(1);
        const Outputs both = render(2);
        const size_t at = peakIndex(single[4]);
        EXPECT_EQ(peakIndex(both[4]), at);
        EXPECT_NEAR(both[4][at] / single[4][at], 2.0f, 0.02f);
        for (size_t channel : {0, 1, 2, 3, 5, 6, 7})
            EXPECT_TRUE(silent(both[channel])) << "output " << channel + 1;
    }
}

// A room with walls: reflections follow the direct sound, and the output
// stays finite and decays.
TEST(RoomRender, ReflectionsFollowTheDirectSoundInAClosedRoom)
{
    TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
    HostedInstance instance(module);
    setRoom(instance, {0.0f, 0.0f, true}, {{{2.0f, 1.0f, true}, 1.0f}}, 22.0f, true);
    const auto out = instance.render(impulse(0.8f, kAfterFade), 512);
    const float c = speedOfSound();
    const size_t direct = kAfterFade + directPeakSample(std::sqrt(5.0f), c);
    EXPECT_NEAR(double(peakIndex(out[0])), double(direct), 1.0);
    auto energy = [&](size_t from, size_t to) {
        double sum = 0.0;
        for (size_t k = from; k < to; ++k)
            sum += double(out[0][k]) * out[0][k];
        return sum;
    };
    EXPECT_TRUE(std::all_of(out[0].begin(), out[0].end(), [](float v) { return std::isfinite(v); }));
    EXPECT_GT(energy(direct + 200, kAfterFade + 4800), 0.0);                            // reflections within 0.1 s
    EXPECT_GT(energy(kAfterFade + 2400, kAfterFade + 7200), energy(kAfterFade + 16800, kAfterFade + 21600)); // decaying
}
