// An activation at a new sample rate while memory runs out. The activation
// makes every convolution slot of the room again for the new rate, and takes
// the room's lock to do so. Each case arms the failing allocator around the
// activation of one instance, then lets the host go on and listens to the
// room.

#include "FailingMemory.hpp"
#include "HostedRoom.hpp"
#include "StderrCapture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace TestHost;
using namespace Rendering;

namespace
{
constexpr size_t kEvery = 1;  // every allocation fails

// What an activation answered while memory ran out.
struct Activation
{
    bool answered = false;           // the plug-in's answer
    size_t failures = 0;             // allocations that failed meanwhile
    std::vector<std::string> lines;  // what it wrote on the standard error stream
};

// Activates the (deactivated) instance at rate, and nothing else, while this
// thread's allocations of from bytes and more fail.
Activation activateWhileFailing(ClapInstance& instance, double rate, size_t from)
{
    Activation activation;
    const clap_plugin_t& plugin = instance.plugin();
    StderrCapture capture;
    {
        FailingMemory memory(from);
        activation.answered = plugin.activate(&plugin, rate, 1, kMaxFrames);
        activation.failures = memory.failures();
    }
    activation.lines = capture.lines();
    return activation;
}

// The instance inactive again after such an activation, as its host leaves it
// before the next: deactivated when it answered true.
void leaveInactive(ClapInstance& instance, const Activation& activation)
{
    if (activation.answered)
        instance.plugin().deactivate(&instance.plugin());
}

// The root mean square of the end of a signal.
float endLevel(const std::vector<float>& signal, size_t samples)
{
    double sum = 0.0;
    for (size_t i = signal.size() - samples; i < signal.size(); ++i)
        sum += double(signal[i]) * double(signal[i]);
    return float(std::sqrt(sum / double(samples)));
}

bool allFinite(const std::vector<float>& signal)
{
    for (float v : signal)
        if (!std::isfinite(v))
            return false;
    return true;
}

// The levels at which each instance hears each of the default room's two
// microphones (outputs 1 and 2) at the end of a second of noise at rate.
std::vector<float> roomLevels(std::vector<HostedInstance*> instances, float rate)
{
    const std::vector<float> noise = RenderedSignals::whiteNoise(size_t(rate));
    std::vector<float> levels;
    for (HostedInstance* instance : instances)
    {
        const auto outputs = instance->render(noise, 512);
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_TRUE(allFinite(outputs[c])) << "output " << c + 1;
            levels.push_back(endLevel(outputs[c], size_t(rate / 4)));
        }
    }
    return levels;
}

// Every slot of the room is at the engine's rate, or not made yet.
void expectSlotsAtTheRoomRate()
{
    Engine& engine = Engine::instance();
    SharedHold hold(engine.room.lock);
    for (const MicModel& mic : engine.room.mics)
        for (const std::unique_ptr<ConvolutionSlot>& slot : mic.slots)
            if (slot != nullptr)
            {
                EXPECT_EQ(slot->sampleRate, engine.sampleRate);
                EXPECT_EQ(slot->impulseResponse.size(), ConvolutionSlot::responseSamples(engine.sampleRate));
            }
}

// Two instances in the default room at 48000 Hz, and the levels at which they
// heard its microphones before their host deactivated them (roomLevels).
struct DeactivatedRoom
{
    ClapModule module{clap_entry, kInProcessPluginPath};
    HostedInstance a{module};
    HostedInstance b{module};
    std::vector<float> before = roomLevels({&a, &b}, 48000.0f);

    DeactivatedRoom() { deactivate(); }

    void deactivate()
    {
        a.clap.deactivate();
        b.clap.deactivate();
    }

    void activate(double rate)
    {
        a.clap.activate(rate, 1, kMaxFrames);
        b.clap.activate(rate, 1, kMaxFrames);
    }

    // Both instances activated at rate (the host's next activation), and every
    // microphone heard at its level of before, within a factor of two, once
    // the sources have restarted.
    void expectHeardAgain(double rate)
    {
        activate(rate);
        const std::vector<float> after = roomLevels({&a, &b}, float(rate));
        for (size_t i = 0; i < after.size(); ++i)
        {
            EXPECT_GT(after[i], before[i] / 2) << "pair " << i;
            EXPECT_LT(after[i], before[i] * 2) << "pair " << i;
        }
    }
};
} // namespace

// Memory that cannot hold the convolvers at the new rate: the room takes the
// rate whole (a slot that could not follow is made again when its source
// restarts, as the change restarts every source anyway), the activation says
// so in one line, and once the sources have restarted every microphone hears
// every source again, at the level it had before.
TEST(RateChangeMemory, ConvolversThatCannotFollowAreMadeAgainAtTheRestart)
{
    if (!failingMemoryAvailable())
        GTEST_SKIP() << "a sanitizer's allocator cannot be made to fail";
    DeactivatedRoom room;
    for (float level : room.before)
        ASSERT_GT(level, 1e-4f);

    double rate = 48000.0;
    // Whether an allocation of 64 KB is made depends on what the room held
    // before: the case moves the rate up.
    for (const size_t from : {size_t(4 * 1024), kEvery, size_t(64 * 1024)})
    {
        rate = rate == 48000.0 ? 96000.0 : 48000.0;
        SCOPED_TRACE(testing::Message() << "to " << rate << " Hz, allocations of " << from << " bytes and more failing");
        const Activation activation = activateWhileFailing(room.a.clap, rate, from);
        EXPECT_GT(activation.failures, 0u);
        EXPECT_TRUE(activation.answered);
        ASSERT_EQ(activation.lines.size(), 1u);
        const std::string line = "Tessaro: memory ran out at the sample rate of " + std::to_string(int(rate)) + " Hz: ";
        EXPECT_EQ(activation.lines[0].rfind(line, 0), 0u) << activation.lines[0];
        EXPECT_EQ(Engine::instance().sampleRate, float(rate));
        expectSlotsAtTheRoomRate();

        leaveInactive(room.a.clap, activation);
        room.expectHeardAgain(rate);
        expectSlotsAtTheRoomRate();
        room.deactivate();
    }
}

// The room's lock held by another thread (an audio block, an editor's frame),
// and no memory to wait for it with: the room keeps its rate and the
// activation fails with one line. The host's next try takes the rate.
TEST(RateChangeMemory, ActivationThatCannotWaitForTheRoomFails)
{
    if (!failingMemoryAvailable())
        GTEST_SKIP() << "a sanitizer's allocator cannot be made to fail";
    DeactivatedRoom room;
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        SharedHold hold(Engine::instance().room.lock);
        held = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Activation activation = activateWhileFailing(room.a.clap, 96000.0, kEvery);
    done = true;
    holder.join();
    EXPECT_GT(activation.failures, 0u);
    EXPECT_FALSE(activation.answered);
    ASSERT_EQ(activation.lines.size(), 1u);
    EXPECT_EQ(activation.lines[0], "Tessaro: the sample rate of 96000 Hz could not be taken: memory ran out");
    EXPECT_EQ(Engine::instance().sampleRate, 48000.0f);

    room.expectHeardAgain(96000.0);
    EXPECT_EQ(Engine::instance().sampleRate, 96000.0f);
}

// Memory still short when the sources restart at the new rate: the blocks
// that cannot make their convolvers are silent and counted, the count is
// reported at the next deactivation, and once memory is back the room is heard
// again.
TEST(RateChangeMemory, ConvolversThatCannotBeMadeAtTheRestartSilenceReportedBlocks)
{
    if (!failingMemoryAvailable())
        GTEST_SKIP() << "a sanitizer's allocator cannot be made to fail";
    DeactivatedRoom room;
    leaveInactive(room.a.clap, activateWhileFailing(room.a.clap, 96000.0, 4 * 1024));
    room.activate(96000.0);
    const std::vector<float> noise = RenderedSignals::whiteNoise(512);
    for (int block = 0; block < 200; ++block)
        for (HostedInstance* instance : {&room.a, &room.b})
        {
            std::copy(noise.begin(), noise.end(), instance->clap.input(0, 0));
            {
                FailingMemory memory(4 * 1024);
                instance->clap.process(512);
            }
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < 512; ++i)
                    ASSERT_EQ(instance->clap.output(0, c)[i], 0.0f) << "block " << block;
        }
    StderrCapture capture;
    room.deactivate();
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("audio block(s) silenced: memory ran out"), std::string::npos) << lines[0];

    room.expectHeardAgain(96000.0);
}
