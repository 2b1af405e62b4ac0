// Silence in gives silence out on all eight outputs, whatever the block size,
// with several instances in one process, and nothing is written past a block.

#include "ClapInstance.hpp"
#include "Vst2Instance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace TestHost;

namespace
{
constexpr float kSentinel = 0.75f;               // output content before a block
constexpr uint32_t kMaxFrames = 4096;            // largest block
const uint32_t kBlockSizes[] = {1, 7, 64, 333, 1000, 4096, 0, 129};
constexpr int kInstances = 3;

// Every output holds silence in its first frames samples and the sentinel after.
void expectSilentBlock(const std::function<const float*(int)>& output, int outputs, uint32_t frames)
{
    for (int channel = 0; channel < outputs; ++channel)
    {
        const float* samples = output(channel);
        uint32_t loud = 0;
        uint32_t overwritten = 0;
        for (uint32_t i = 0; i < frames; ++i)
            loud += !(std::fabs(samples[i]) < 1e-5f);  // also counts NaN
        for (uint32_t i = frames; i < kMaxFrames; ++i)
            overwritten += samples[i] != kSentinel;
        EXPECT_EQ(loud, 0u) << "output " << channel;
        EXPECT_EQ(overwritten, 0u) << "output " << channel << " written past the block";
    }
}
} // namespace

TEST(Silence, ClapInstancesOutputSilenceForEveryBlockSize)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    std::vector<std::unique_ptr<ClapInstance>> instances;
    for (int i = 0; i < kInstances; ++i)
    {
        instances.push_back(std::make_unique<ClapInstance>(module));
        instances.back()->activate(44100.0, 1, kMaxFrames);
    }
    for (const uint32_t frames : kBlockSizes)
    {
        for (int i = 0; i < kInstances; ++i)
        {
            SCOPED_TRACE(testing::Message() << "instance " << i << ", " << frames << " frames");
            ClapInstance& instance = *instances[i];
            instance.fillOutputs(kSentinel);
            ASSERT_NE(instance.process(frames), CLAP_PROCESS_ERROR);
            ASSERT_EQ(instance.outputChannelCount(0), 8u);
            expectSilentBlock([&](int channel) { return instance.output(0, channel); }, 8, frames);
        }
    }
}

TEST(Silence, Vst2InstancesOutputSilenceForEveryBlockSize)
{
    Vst2Module module(TESSARO_VST2_MODULE);
    std::vector<std::unique_ptr<Vst2Instance>> instances;
    for (int i = 0; i < kInstances; ++i)
    {
        instances.push_back(std::make_unique<Vst2Instance>(module, "VSTPluginMain", 44100.0f, kMaxFrames));
        instances.back()->setMainsOn(true);
    }
    for (const uint32_t frames : kBlockSizes)
    {
        for (int i = 0; i < kInstances; ++i)
        {
            SCOPED_TRACE(testing::Message() << "instance " << i << ", " << frames << " frames");
            Vst2Instance& instance = *instances[i];
            instance.fillOutputs(kSentinel);
            instance.processReplacing(static_cast<int32_t>(frames));
            expectSilentBlock([&](int channel) { return instance.output(channel); }, instance.effect().num_outputs, frames);
        }
    }
}

TEST(Silence, InstancesComeAndGoBetweenBlocks)
{
    // A host adds and removes tracks while others keep playing.
    ClapModule module(TESSARO_CLAP_MODULE);
    auto first = std::make_unique<ClapInstance>(module);
    first->activate(48000.0, 1, kMaxFrames);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        auto second = std::make_unique<ClapInstance>(module);
        second->activate(48000.0, 1, kMaxFrames);
        for (ClapInstance* instance : {first.get(), second.get()})
        {
            instance->fillOutputs(kSentinel);
            ASSERT_NE(instance->process(256), CLAP_PROCESS_ERROR);
            expectSilentBlock([&](int channel) { return instance->output(0, channel); }, 8, 256);
        }
        second.reset();
        first->fillOutputs(kSentinel);
        ASSERT_NE(first->process(256), CLAP_PROCESS_ERROR);
        expectSilentBlock([&](int channel) { return first->output(0, channel); }, 8, 256);
    }
}
