// An impulse into one instance, rendered as a host runs the plug-in: the direct
// sound reaches each microphone's output channel at the distance over the speed
// of sound (plus the grain's fixed offset), at a level that falls with the
// square of the distance; channels without a microphone stay silent.

#include "HostedRoom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Rendering;

namespace
{
size_t peakIndex(const std::vector<float>& signal)
{
    const auto it = std::max_element(signal.begin(), signal.end(),
                                     [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    return size_t(it - signal.begin());
}

bool silent(const std::vector<float>& signal)
{
    return std::all_of(signal.begin(), signal.end(), [](float v) { return v == 0.0f; });
}

float speedOfSound()
{
    Engine& engine = Engine::instance();
    SharedHold hold(engine.room.lock);
    return engine.atmosphere.speedOfSound;
}

// The direct sound's pulse peaks 127 samples after the arrival's sample.
size_t directPeakSample(float distance, float c) { return size_t(48000.0f * (distance / c)) + 127; }
} // namespace

TEST(RoomRender, DirectSoundArrivesAtDistanceOverSpeedOfSoundAndFallsWithItsSquare)
{
    TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
    HostedInstance instance(module);
    for (float temperature : {-20.0f, 20.0f, 35.0f})
    {
        double reference = 0.0;
        for (float distance : {1.0f, 2.5f, 4.0f, 7.0f})
        {
            SCOPED_TRACE(testing::Message() << temperature << " degC, " << distance << " m");
            setRoom(instance, {0.0f, 0.0f, true}, {{{distance * 0.6f, distance * 0.8f, true}, 3.0f}},
                    temperature);
            const auto out = instance.render(impulse(0.36f, kAfterFade), 512);
            const float c = speedOfSound();
            EXPECT_NEAR(c, 331.3 * std::sqrt(1.0 + temperature / 273.15), 0.015 * c);
            EXPECT_NEAR(double(peakIndex(out[2])), double(kAfterFade + directPeakSample(distance, c)), 1.0);
            const double level = std::fabs(out[2][peakIndex(out[2])]) * double(distance) * double(distance);
            if (reference == 0.0)
                reference = level;
            EXPECT_NEAR(level / reference, 1.0, 0.05);
            for (size_t channel : {0, 1, 3, 4, 5, 6, 7})
                EXPECT_TRUE(silent(out[channel])) << "output " << channel + 1;
        }
    }
}

TEST(RoomRender, TwoMicrophonesOnOneChannelAddAndOtherChannelsStaySilent)
{
    TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
    HostedInstance instance(module);
    setRoom(instance, {0.0f, 0.0f, true}, {{{3.0f, 0.0f, true}, 5.0f}});
    const auto single = instance.render(impulse(0.36f, kAfterFade), 256);
    setRoom(instance, {0.0f, 0.0f, true}, {{{3.0f, 0.0f, true}, 5.0f}, {{0.0f, -3.0f, true}, 5.0f}});
    const auto both = instance.render(impulse(0.36f, kAfterFade), 256);
    const size_t at = peakIndex(single[4]);
    EXPECT_EQ(peakIndex(both[4]), at);
    EXPECT_NEAR(both[4][at] / single[4][at], 2.0f, 0.02f);
    for (size_t channel : {0, 1, 2, 3, 5, 6, 7})
        EXPECT_TRUE(silent(both[channel])) << "output " << channel + 1;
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
