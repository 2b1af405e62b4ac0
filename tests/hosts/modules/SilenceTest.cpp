// Silence in gives silence out on all eight outputs, whatever the block size,
// with several instances in one process, and nothing is written past a block.

#include "ClapInstance.hpp"
#include "Vst2Instance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace TestHost;

namespace
{
// Every output is filled with this before each block, so any sample at or past the block's end
// that no longer holds it was written by the plug-in; 0.75 is exact in float, so != compares
// exactly.
constexpr float kSentinel = 0.75f;               // output content before a block
// Each instance is activated with this as its largest block, and expectSilentBlock checks every
// output up to this many samples, so no entry of kBlockSizes may exceed it.
constexpr uint32_t kMaxFrames = 4096;            // largest block
// The sizes run in this order on the same instances and include an empty block of 0 frames,
// followed by 129 to see that processing still works after it.
const uint32_t kBlockSizes[] = {1, 7, 64, 333, 1000, 4096, 0, 129};
constexpr int kInstances = 3;

// Every output holds silence in its first frames samples and the sentinel after.
void expectSilentBlock(const std::function<const float*(int)>& output, int outputs, uint32_t frames)
{
    // Bad samples are counted instead of stopping at the first one, so a failure reports how many
    // went wrong on which output.
    for (int channel = 0; channel < outputs; ++channel)
    {
        const float* samples = output(channel);
        uint32_t loud = 0;
        uint32_t overwritten = 0;
        for (uint32_t i = 0; i < frames; ++i)
            loud += !(std::fabs(samples[i]) < 1e-5f);  // also counts NaN
        // With frames 0 the first loop is empty and this one covers all 4096 samples, so an empty
        // block must write nothing at all.
        for (uint32_t i = frames; i < kMaxFrames; ++i)
            overwritten += samples[i] != kSentinel;
        EXPECT_EQ(loud, 0u) << "output " << channel;
        EXPECT_EQ(overwritten, 0u) << "output " << channel << " written past the block";
    }
}
} // namespace

// Several instances of one format, as a host holds them: each block fills the
// instance's outputs with the sentinel first.
class Instances
{
public:
    // Instances are held through std::unique_ptr<Instances>, so this virtual destructor is what
    // releases a derived class's module and instances.
    virtual ~Instances() = default;
    // Runs a block of instance i; false when the plug-in reports an error.
    virtual bool run(int i, uint32_t frames) = 0;
    virtual int outputCount(int i) = 0;
    virtual const float* output(int i, int channel) = 0;
};

class ClapInstances : public Instances
{
public:
    ClapInstances() : module(TESSARO_CLAP_MODULE)
    {
        for (int i = 0; i < kInstances; ++i)
        {
            instances.push_back(std::make_unique<ClapInstance>(module));
            instances.back()->activate(44100.0, 1, kMaxFrames);
        }
    }
    bool run(int i, uint32_t frames) override
    {
        // The refill before every block keeps output from an earlier, longer block from passing
        // for silence or hiding writes past this one.
        instances[size_t(i)]->fillOutputs(kSentinel);
        return instances[size_t(i)]->process(frames) != CLAP_PROCESS_ERROR;
    }
    // Only output port 0 is counted and read, so all eight outputs are expected on that one port.
    int outputCount(int i) override { return int(instances[size_t(i)]->outputChannelCount(0)); }
    const float* output(int i, int channel) override { return instances[size_t(i)]->output(0, uint32_t(channel)); }

private:
    // module is declared before instances, and members are destroyed in reverse order, so each
    // instance goes while its module is still loaded.
    ClapModule module;
    std::vector<std::unique_ptr<ClapInstance>> instances;
};

class Vst2Instances : public Instances
{
public:
    Vst2Instances() : module(TESSARO_VST2_MODULE)
    {
        for (int i = 0; i < kInstances; ++i)
        {
            instances.push_back(std::make_unique<Vst2Instance>(module, "VSTPluginMain", 44100.0f, kMaxFrames));
            instances.back()->setMainsOn(true);
        }
    }
    bool run(int i, uint32_t frames) override
    {
        instances[size_t(i)]->fillOutputs(kSentinel);
        // processReplacing gives no status, so run always succeeds for VST2 and only the output
        // checks can fail.
        instances[size_t(i)]->processReplacing(static_cast<int32_t>(frames));
        return true;
    }
    int outputCount(int i) override { return instances[size_t(i)]->effect().num_outputs; }
    const float* output(int i, int channel) override { return instances[size_t(i)]->output(channel); }

private:
    Vst2Module module;
    std::vector<std::unique_ptr<Vst2Instance>> instances;
};

TEST(Silence, InstancesOfEitherFormatOutputSilenceForEveryBlockSize)
{
    // Each format is opened inside the loop, so its instances and module are destroyed before the
    // next format loads.
    const std::pair<const char*, std::function<std::unique_ptr<Instances>()>> formats[] = {
        {"CLAP", [] { return std::make_unique<ClapInstances>(); }},
        {"VST2", [] { return std::make_unique<Vst2Instances>(); }},
    };
    for (const auto& [format, open] : formats)
    {
        const std::unique_ptr<Instances> instances = open();
        // For each block size every instance runs once, so the instances see the sizes in the same
        // order, interleaved with one another.
        for (const uint32_t frames : kBlockSizes)
        {
            for (int i = 0; i < kInstances; ++i)
            {
                SCOPED_TRACE(testing::Message() << format << " instance " << i << ", " << frames << " frames");
                // ASSERT stops the test before expectSilentBlock reads eight outputs from an
                // instance that failed or has fewer.
                ASSERT_TRUE(instances->run(i, frames));
                ASSERT_EQ(instances->outputCount(i), 8);
                expectSilentBlock([&](int channel) { return instances->output(i, channel); }, 8, frames);
            }
        }
    }
}

TEST(Silence, InstancesComeAndGoBetweenBlocks)
{
    // A host adds and removes tracks while others keep playing.
    ClapModule module(TESSARO_CLAP_MODULE);
    // first lives through all three rounds while a second instance from the same module is
    // created, run and destroyed beside it.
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
        // second is destroyed before first runs alone, which checks that removing one instance
        // leaves the other's processing and outputs intact.
        second.reset();
        first->fillOutputs(kSentinel);
        ASSERT_NE(first->process(256), CLAP_PROCESS_ERROR);
        expectSilentBlock([&](int channel) { return first->output(0, channel); }, 8, 256);
    }
}
