// What the audio path asks of the host's thread besides arithmetic: memory
// requests (the C++ heap and the convolution library's zeroed blocks) and the
// convolvers' transforms (1024, 8192 and 32768 points), call by call, from the
// first block of an instance with eight microphones to the steady state.

#include "AllocationCounter.hpp"
#include "EngineRoom.hpp"
#include "TransformCounter.hpp"
#include "ZeroedMemory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr int32_t owner = 3;
constexpr int32_t frames = 512;
constexpr size_t microphones = 8;

struct Counts
{
    size_t allocations = 0;   // heap allocations and zeroed blocks
    uint64_t transforms = 0;  // convolver transforms
};

Counts countsNow()
{
    Counts c;
    c.allocations = testsupport::allocationCount() + fftconvolver::zeroedBlocksAllocated();
    for (size_t size : {size_t(1024), size_t(8192), size_t(32768)})
        c.transforms += testsupport::transformsOnThisThread(size);
    return c;
}

class RealTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addBox(-3.0f, -2.0f, 3.0f, 2.0f, 0.9f);
        room.addSource({-1.0f, 0.5f, true}, owner);
        for (size_t m = 0; m < microphones; ++m)
            room.addMic({-2.5f + 0.6f * float(m), float(m % 3) - 1.0f, true}, float(m + 1));
    }

    // One call; returns what it asked for.
    Counts call()
    {
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (float& x : input)
            x = dist(rng);
        const float* in[1] = {input.data()};
        float* out[8];
        for (size_t c = 0; c < 8; ++c)
            out[c] = outputs[c].data();
        const Counts before = countsNow();
        room.engine->process(in, out, frames, owner);
        const Counts after = countsNow();
        return {after.allocations - before.allocations, after.transforms - before.transforms};
    }

    // Ten blocks from the first, then the trace is stopped and every
    // response counts as traced: streamed already, or (restream) noise that
    // streaming writes from the start at the audio's pace.
    void startThenStopTracing(bool restream)
    {
        for (auto& channel : outputs)
            channel.assign(frames, 0.0f);
        for (int b = 0; b < 10; ++b)
            call();
        ExclusiveHold hold(room.engine->room.lock);
        room.engine->particleSystems[0]->stop();
        std::uniform_real_distribution<float> dist(-1e-3f, 1e-3f);
        for (MicModel& mic : room.room().mics)
        {
            ConvolutionSlot& slot = *mic.slots[0];
            if (restream)
                for (float& x : slot.impulseResponse)
                    x = dist(rng);
            slot.computedSeconds = slot.maxSeconds;
            slot.pushedSeconds = restream ? 0.0f : slot.maxSeconds;
        }
    }

    EngineRoom room;
    std::mt19937 rng{8};
    std::vector<float> input = std::vector<float>(frames);
    std::array<std::vector<float>, 8> outputs{};
};

// The first call makes the eight slots and the tracer; every later call of the
// first second asks for no memory. Transforms per call stay bounded: each
// stage's input block once (the source's input is shared by its microphones),
// each pair's inverses, and the streamed ranges (at most two partitions per
// stage and pair).
TEST_F(RealTime, FirstBlocksAllocateOnlyInTheFirstCallAndTransformABoundedAmount)
{
    if (!testsupport::allocationCountAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    for (auto& channel : outputs)
        channel.assign(frames, 0.0f);
    const uint64_t perCallTransforms = 3 + microphones * 3 * (1 + 2);
    for (int b = 0; b < 94; ++b)
    {
        SCOPED_TRACE(b);
        const Counts c = call();
        if (b == 0)
            EXPECT_GT(c.allocations, microphones);
        else
            EXPECT_EQ(c.allocations, 0u);
        EXPECT_LE(c.transforms, perCallTransforms);
    }
}

// Once the response is streamed, a call asks for no memory and transforms only
// the input blocks and the pairs' inverses.
TEST_F(RealTime, SteadyStateAllocatesNothing)
{
    startThenStopTracing(false);
    for (int b = 0; b < 40; ++b)
        call();  // past the crossfade
    uint64_t transforms = 0;
    const int calls = 3 * 94;  // three seconds
    for (int b = 0; b < calls; ++b)
    {
        SCOPED_TRACE(b);
        const Counts c = call();
        if (testsupport::allocationCountAvailable())
        {
            EXPECT_EQ(c.allocations, 0u);
        }
        EXPECT_LE(c.transforms, 3 + microphones * 3);
        transforms += c.transforms;
    }
    // On average per call: the head block's forward and the pairs' head
    // inverses, and a share of the long blocks' (4096 and 16384 samples).
    const double perCall = double(transforms) / calls;
    const double expected = (1.0 + microphones) * (1.0 + 512.0 / 4096.0 + 512.0 / 16384.0);
    EXPECT_NEAR(perCall, expected, 0.1 * expected);
}

// Streaming a whole response at the audio's pace: each long block's streamed
// partitions are transformed by one pair at a time, at the pair's own finish
// of the block, not by all eight pairs in the call that begins the block or in
// the one whose sums reach the streaming point.
TEST_F(RealTime, StreamingIntoTheLongBlocksTransformsAPairAtATime)
{
    startThenStopTracing(true);
    uint64_t most = 0;
    uint64_t total = 0;
    const uint64_t before = testsupport::transformsOnThisThread(32768);
    for (int b = 0; b < 64 + 4 * 32; ++b)  // to the long blocks and four of them
    {
        call();
        const uint64_t now = testsupport::transformsOnThisThread(32768);
        most = std::max(most, now - before - total);
        total = now - before;
    }
    // Each long block: the input's forward, and per pair an inverse and the
    // two partitions streaming wrote into.
    EXPECT_GE(total, 3 * (1 + microphones * 3));
    EXPECT_LE(most, 1u + 3u);
}

// A restart costs the same however long the responses and however many the
// microphones: the call that restarts the source leaves every response past
// the new trace's first grains as it was (it is cleared a step at a time,
// ahead of the tracer and of streaming), and none of it is heard again.
TEST_F(RealTime, RestartLeavesTheResponsesPastTheFirstGrainsToLaterCalls)
{
    startThenStopTracing(true);
    for (int b = 0; b < 40; ++b)
        call();  // past the crossfade, which a restart would wait for
    const size_t from = size_t(48000);  // 1 s: past anything the first step adds
    std::vector<std::vector<float>> before;
    for (const MicModel& mic : room.room().mics)
    {
        const ConvolutionSlot& slot = *mic.slots[0];
        before.emplace_back(slot.impulseResponse.begin() + std::ptrdiff_t(from), slot.impulseResponse.end());
    }
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.room().sources[0].needsImpulseResponse = true;
        room.room().sources[0].secondsSinceCheck = 100.0f;
    }
    call();
    ASSERT_FALSE(room.room().sources[0].needsImpulseResponse);
    for (size_t m = 0; m < microphones; ++m)
    {
        SCOPED_TRACE(m);
        const ConvolutionSlot& slot = *room.room().mics[m].slots[0];
        EXPECT_TRUE(std::equal(before[m].begin(), before[m].end(), slot.impulseResponse.begin() + std::ptrdiff_t(from)));
    }
    // The new trace ends at once: streaming carries it to the end, zeros
    // beyond its first arrivals, and the old response is never heard again.
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.engine->particleSystems[0]->maxIterations = 1;
    }
    for (int b = 0; b < int(8.0f * 48000.0f / frames); ++b)
        call();
    for (size_t m = 0; m < microphones; ++m)
    {
        SCOPED_TRACE(m);
        const ConvolutionSlot& slot = *room.room().mics[m].slots[0];
        EXPECT_GE(slot.pushedSeconds, slot.maxSeconds - 0.05f);
        EXPECT_TRUE(std::all_of(slot.impulseResponse.begin() + std::ptrdiff_t(from), slot.impulseResponse.end() - 20000,
                                [](float x) { return x == 0.0f; }));
    }
}

} // namespace
