#include "ConvolutionSlot.hpp"

#include "AllocationCounter.hpp"
#include "AudioFFTPlans.hpp"
#include "ConvolverTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

using namespace convolvertest;

TEST(ConvolutionSlot, StartsWithItsCreationValues)
{
    ConvolutionSlot slot;
    EXPECT_EQ(slot.sampleRate, 48000.0f);
    EXPECT_EQ(slot.maxSeconds, 10.0f);
    EXPECT_EQ(slot.capacity, 480000u);
    EXPECT_EQ(slot.impulseResponse, std::vector<float>(480000, 0.0f));
    EXPECT_EQ(slot.computedSeconds, 0.0f);
    EXPECT_EQ(slot.pushedSeconds, 0.0f);
    EXPECT_EQ(slot.headBlockSize, 512u);
    EXPECT_EQ(slot.tailBlockSize, 4096u);
    EXPECT_FALSE(slot.loaded);
    ASSERT_NE(slot.convolver, nullptr);
    EXPECT_EQ(slot.convolver->headBlockSize, 0u);
    EXPECT_EQ(slot.crossfadeLength, 9600);
    EXPECT_TRUE(slot.scaledInput.empty());
    EXPECT_TRUE(slot.convolved.empty());
}

// A slot used as the block processing and the tracer use it, at the real sizes:
// once the Engine's transform sizes are prepared nothing plans again, and after
// init neither streaming, processing nor crossfade starts allocate (in any call
// size up to the largest seen). Destroying the slot frees everything (the
// sanitizer build checks for leaks).
TEST(ConvolutionSlot, RealSizesNeitherPlanNorAllocateWhileRunning)
{
    audiofft::preparePlans({256, 1024, 8192});
    const size_t planned = audiofft::detail::plannedSizeCount();
    std::mt19937 rng(12);
    auto slot = std::make_unique<ConvolutionSlot>();
    const size_t length = 60000;  // the tail stage included, yet quick
    slot->impulseResponse = noise(length, rng, 1e-4f);
    ASSERT_TRUE(slot->convolver->init(slot->headBlockSize, slot->tailBlockSize, slot->impulseResponse.data(), length));
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned);

    const std::vector<float> input = noise(2048, rng);
    std::vector<float> output(2048);
    const size_t before = testsupport::allocationCount();
    int start = 0;
    for (int call = 0; call < 120; ++call)
    {
        if (call % 40 == 5)
            startCrossfade(*slot->convolver, static_cast<int32_t>(slot->crossfadeLength));
        const size_t n = uniform(rng, 1, 2048);
        slot->convolver->updateRange(slot->impulseResponse.data(), length, start, static_cast<int>(n));
        slot->convolver->process(input.data(), output.data(), n);
        start += static_cast<int>(n);
    }
    EXPECT_EQ(testsupport::allocationCount(), before);
    if (!testsupport::allocationCountAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
}

} // namespace
