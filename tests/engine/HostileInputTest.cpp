// Input that no host should send but some do: samples that are not numbers,
// and blocks that run out of memory.

#include "AllocationCounter.hpp"
#include "EngineRoom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace RenderedSignals;

namespace
{
constexpr int32_t owner = 7;

// One source in a reverberant box of 9 m by 7 m, heard by a microphone on
// output 1.
void boxRoom(EngineRoom& room)
{
    ExclusiveHold hold(room.engine->room.lock);
    room.addBox(-4.0f, -3.0f, 5.0f, 4.0f);
    room.addSource({0.0f, 0.0f, true}, owner);
    room.addMic({2.0f, 1.0f, true}, 1.0f);
}

// The box room's output for the input; the tracer's draws of rand() start
// from the same seed every time.
EngineRoom::Outputs render(const std::vector<float>& input, int32_t frames)
{
    std::srand(1);
    EngineRoom room;
    boxRoom(room);
    return room.render(owner, input, frames);
}
} // namespace

// A sample that is not finite is taken as 0: the output is the output of the
// same input with zeros there, sample for sample, at every block size.
TEST(HostileInput, NonFiniteInputSamplesAreTakenAsZero)
{
    const float infinity = std::numeric_limits<float>::infinity();
    for (int32_t frames : {100, 512})
    {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        std::vector<float> clean = whiteNoise(48000);
        std::vector<float> spoilt = clean;
        const struct
        {
            size_t at;
            float value;
        } bad[] = {{15000, std::numeric_limits<float>::quiet_NaN()}, {15001, infinity}, {30777, -infinity}};
        for (const auto& b : bad)
        {
            clean[b.at] = 0.0f;
            spoilt[b.at] = b.value;
        }
        const EngineRoom::Outputs expected = render(clean, frames);
        const EngineRoom::Outputs out = render(spoilt, frames);
        ASSERT_GT(peak(expected[0]), 0.0f);
        for (size_t c = 0; c < 8; ++c)
            EXPECT_TRUE(out[c] == expected[c]) << "output " << c;
    }
}

// A block that runs out of memory is silent and counted; the count is handed
// out once, and the next block plays.
TEST(HostileInput, BlockWithoutMemoryIsSilentAndCountedOnce)
{
    if (!testsupport::allocationCountAvailable())
        GTEST_SKIP() << "sanitizers keep their own allocator";
    EngineRoom room;
    boxRoom(room);
    std::vector<float> input(512, 0.25f);
    std::vector<std::vector<float>> outputs(8, std::vector<float>(512, 0.75f));
    float* out[8];
    for (size_t c = 0; c < 8; ++c)
        out[c] = outputs[c].data();
    const float* in[1] = {input.data()};

    // The source's first restart makes its slot and tracer: it fails.
    testsupport::failAllocations(true);
    room.engine->process(in, out, 512, owner);
    testsupport::failAllocations(false);

    for (size_t c = 0; c < 8; ++c)
        EXPECT_TRUE(silent(outputs[c])) << "output " << c;
    EXPECT_EQ(room.engine->takeSilencedBlocks(), 1u);
    EXPECT_EQ(room.engine->takeSilencedBlocks(), 0u);

    room.engine->process(in, out, 512, owner);
    EXPECT_EQ(room.engine->takeSilencedBlocks(), 0u);
    EXPECT_NE(room.engine->particleSystems[0], nullptr);
}
