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

// A new slot is silent until a tracer fills its response, which its convolver
// partitions in head and tail blocks of the fixed sizes.
TEST(ConvolutionSlot, ANewSlotIsSilentUntilItsResponseIsFilled)
{
    ConvolutionSlot slot;
    EXPECT_FALSE(slot.loaded);
    EXPECT_EQ(slot.impulseResponse.size(), slot.capacity);
    ASSERT_TRUE(slot.convolver->init(ConvolutionSlot::headBlockSize, ConvolutionSlot::tailBlockSize,
                                     slot.impulseResponse.data(), slot.impulseResponse.size()));
    EXPECT_EQ(slot.convolver->headSize(), 512u);
    EXPECT_EQ(slot.convolver->tailSize(), 4096u);
    slot.convolver->updateRange(slot.impulseResponse.data(), slot.impulseResponse.size(), 0, 20000);
    std::mt19937 rng(3);
    const std::vector<float> input = noise(10000, rng);
    std::vector<float> output(10000, 1.0f);
    slot.convolver->process(input.data(), output.data(), output.size());
    EXPECT_EQ(output, std::vector<float>(10000, 0.0f));
}

// A slot used as the block processing and the tracer use it, at the real sizes:
// once the Engine's transform sizes are prepared nothing plans again, and after
// init neither streaming, processing nor crossfade starts allocate (in any call
// size up to the largest seen). Destroying the slot frees everything (the
// sanitizer build checks for leaks).
TEST(ConvolutionSlot, RealSizesNeitherPlanNorAllocateWhileRunning)
{
    audiofft::preparePlans({256, 1024, 8192, 32768});
    const size_t planned = audiofft::detail::plannedSizeCount();
    std::mt19937 rng(12);
    auto slot = std::make_unique<ConvolutionSlot>();
    const size_t length = 60000;  // every stage included, yet quick
    const std::vector<float> response = noise(length, rng, 1e-4f);
    slot->impulseResponse.assign(response.data(), response.size());
    ASSERT_TRUE(slot->convolver->init(ConvolutionSlot::headBlockSize, ConvolutionSlot::tailBlockSize,
                                      slot->impulseResponse.data(), length));
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned);

    const std::vector<float> input = noise(2048, rng);
    std::vector<float> output(2048);
    const size_t before = testsupport::allocationCount();
    int start = 0;
    for (int call = 0; call < 120; ++call)
    {
        if (call % 40 == 5)
            slot->convolver->startCrossfade(ConvolutionSlot::crossfadeLength);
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
