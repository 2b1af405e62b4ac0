#include "TwoStageFFTConvolver.hpp"

#include "ConvolverScratch.hpp"
#include "ConvolverTestSupport.hpp"
#include "TransformCounter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace
{

using fftconvolver::FFTConvolver;
using fftconvolver::TwoStageFFTConvolver;
using namespace convolvertest;

struct Sizes
{
    size_t head, tail;
};

// Drives a convolver as the block processing does: at most one streamed range per
// call, then the call itself, with call sizes 0..maxCall.
class Driver
{
public:
    Driver(TwoStageFFTConvolver& convolver, std::mt19937& rng, size_t maxCall)
        : _convolver(convolver), _rng(rng), _maxCall(maxCall)
    {
    }

    // Processes count more samples of fresh noise.
    void run(size_t count, const std::vector<float>* ir = nullptr, std::vector<std::pair<int, int>> ranges = {})
    {
        const size_t end = input.size() + count;
        while (input.size() < end || !ranges.empty())
        {
            if (ir != nullptr && !ranges.empty())
            {
                _convolver.updateRange(ir->data(), ir->size(), ranges.back().first, ranges.back().second);
                ranges.pop_back();
            }
            const size_t n = uniform(_rng, 0, _maxCall);
            const std::vector<float> block = noise(n, _rng);
            input.insert(input.end(), block.begin(), block.end());
            output.resize(input.size(), 99.0f);
            _convolver.process(block.data(), output.data() + output.size() - n, n);
        }
    }

    std::vector<float> input;
    std::vector<float> output;

private:
    TwoStageFFTConvolver& _convolver;
    std::mt19937& _rng;
    size_t _maxCall;
};

// The whole path against the brute-force convolution: response lengths that run
// the head alone, head and middle stage, and all three stages; call sizes 0..2000; the
// response streamed range by range in random order while audio runs, and then
// replaced by another one the same way.
TEST(TwoStageFFTConvolver, MatchesBruteForceConvolutionWhateverTheCallsAndStreamingOrder)
{
    const Sizes sizes[] = {{1, 1}, {4, 16}, {64, 256}, {512, 4096}, {4096, 512}};
    std::mt19937 rng(20240607);
    for (const Sizes& s : sizes)
    {
        const size_t h = std::min(s.head, s.tail), t = std::max(s.head, s.tail);
        const size_t u = 4 * t;  // the long blocks
        const size_t lengths[] = {uniform(rng, 1, 2 * t), uniform(rng, 2 * t + 1, 2 * u),
                                  uniform(rng, 2 * u + 1, 8 * u + 50)};
        for (size_t length : lengths)
        {
            SCOPED_TRACE(testing::Message() << "head " << s.head << " tail " << s.tail << " length " << length);
            const std::vector<float> first = noise(length, rng, 3.0f / static_cast<float>(length));
            const std::vector<float> second = noise(length, rng, 1.0f / static_cast<float>(length));
            TwoStageFFTConvolver convolver;
            ASSERT_TRUE(convolver.init(s.head, s.tail, first.data(), length));
            EXPECT_EQ(convolver.headSize(), h);
            EXPECT_EQ(convolver.tailSize(), t);
            convolver.endCrossfade();

            Driver driver(convolver, rng, 2000);
            const size_t settle = 3 * u + 2 * h + 2000;
            const size_t window = std::min<size_t>(1500, 40000000 / length + 64);
            for (const std::vector<float>* response : {&first, &second})
            {
                driver.run(0, response, shuffledRanges(length, std::max<size_t>(1, length / 7), rng));
                driver.run(settle);
                const size_t begin = driver.input.size();
                driver.run(window);
                expectCloseToReference(driver.output, begin, convolve(driver.input, *response, begin, begin + window),
                                       1e-4);
            }
        }
    }
}

// Convolvers of different responses on one shared input, its blocks staggered,
// driven chunk by chunk as the engine drives a source's microphones: each hears
// the brute-force convolution of the input with its own response, also after
// its response is replaced by streaming.
TEST(TwoStageFFTConvolver, ConvolversSharingOneInputEachMatchTheirBruteForceConvolution)
{
    const Sizes sizes[] = {{64, 256}, {512, 4096}};
    std::mt19937 rng(31);
    for (const Sizes& s : sizes)
    {
        SCOPED_TRACE(testing::Message() << "head " << s.head << " tail " << s.tail);
        const size_t u = 4 * s.tail;
        const size_t length = 2 * u + 3 * u + 77;
        auto input = std::make_shared<fftconvolver::SourceInput>(5);
        constexpr size_t count = 3;
        std::vector<TwoStageFFTConvolver> convolvers(count);
        std::vector<std::vector<float>> responses, outputs(count);
        for (TwoStageFFTConvolver& c : convolvers)
        {
            ASSERT_TRUE(c.init(s.head, s.tail, nullptr, length, input));
            c.endCrossfade();
            EXPECT_EQ(c.sourceInput(), input.get());
        }
        std::vector<float> heard;
        const auto run = [&](size_t samples, std::vector<std::vector<std::pair<int, int>>> ranges) {
            const size_t end = heard.size() + samples;
            const auto streaming = [&ranges] {
                for (const auto& r : ranges)
                    if (!r.empty())
                        return true;
                return false;
            };
            while (heard.size() < end || streaming())
            {
                for (size_t i = 0; i < ranges.size(); ++i)
                    if (!ranges[i].empty())
                    {
                        convolvers[i].updateRange(responses[i].data(), length, ranges[i].back().first,
                                                  ranges[i].back().second);
                        ranges[i].pop_back();
                    }
                const size_t n = uniform(rng, 0, 1500);
                const std::vector<float> block = noise(n, rng);
                for (size_t done = 0; done < n;)
                {
                    const size_t chunk = input->chunk(n - done);
                    input->take(block.data() + done, chunk);
                    for (size_t i = 0; i < count; ++i)
                    {
                        outputs[i].resize(heard.size() + done + chunk);
                        convolvers[i].processChunk(outputs[i].data() + heard.size() + done, chunk);
                    }
                    input->advance();
                    done += chunk;
                }
                heard.insert(heard.end(), block.begin(), block.end());
            }
        };
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            responses.clear();
            std::vector<std::vector<std::pair<int, int>>> ranges;
            for (size_t i = 0; i < count; ++i)
            {
                responses.push_back(noise(length, rng, 2.0f / static_cast<float>(length)));
                ranges.push_back(shuffledRanges(length, length / 5, rng));
            }
            run(0, ranges);
            run(3 * u + 2000, {});
            const size_t begin = heard.size();
            const size_t window = 300;
            run(window, {});
            for (size_t i = 0; i < count; ++i)
                expectCloseToReference(outputs[i], begin, convolve(heard, responses[i], begin, begin + window), 1e-4);
        }
    }
}

// The long stages form their partition sums a share at a time and their
// inverse transforms a few head blocks later; their results equal those of a
// plain convolver of the same block that does all its work in the call that
// completes the block, with ranges streamed and crossfades started at any moment
// in between. The last stage holds one set: crossfades leave it alone, and what
// is streamed is heard from its next block on, as from a plain convolver that
// never crossfades.
TEST(TwoStageFFTConvolver, SpreadLongStagesEqualUnspreadConvolversWithinRounding)
{
    const Sizes sizes[] = {{64, 256}, {512, 4096}, {64, 1024}};
    std::mt19937 rng(77);
    for (const Sizes& s : sizes)
    {
        const size_t t = s.tail, u = 4 * t;
        const size_t length = 2 * u + 5 * u + 100;
        const std::vector<float> responses[] = {noise(length, rng), noise(length, rng), noise(length, rng)};
        TwoStageFFTConvolver convolver;
        ASSERT_TRUE(convolver.init(s.head, s.tail, responses[0].data(), length));
        convolver.endCrossfade();
        struct Stage
        {
            size_t block, offset, length;
            const fftconvolver::Buffer<float>* result;
            FFTConvolver plain;
            std::vector<float> plainOutput;
            size_t completed = 0;
            double peak = 0.0, worst = 0.0;
        };
        Stage stages[2];
        stages[0].block = t, stages[0].offset = 2 * t, stages[0].length = 2 * u - 2 * t;
        stages[0].result = &convolver.middleResult();
        stages[1].block = u, stages[1].offset = 2 * u, stages[1].length = length - 2 * u;
        stages[1].result = &convolver.tailResult();
        for (Stage& stage : stages)
        {
            ASSERT_TRUE(stage.plain.init(stage.block, nullptr, stage.length));
            stage.plain.endCrossfade();
            stage.plainOutput.assign(stage.block, 0.0f);
        }

        std::vector<float> input;
        size_t response = 0;
        std::vector<std::pair<int, int>> ranges = shuffledRanges(length, 3000, rng);
        while (stages[1].completed < 6)
        {
            // Between calls: stream a range, now and then start a crossfade (some
            // with fade fields already past their end) and begin another response.
            if (ranges.empty())
            {
                response = (response + 1) % 3;
                ranges = shuffledRanges(length, 3000, rng);
            }
            const bool fade = uniform(rng, 0, 9) == 0;
            const int32_t fadeLength =
                uniform(rng, 0, 3) == 0 ? -1 : static_cast<int32_t>(uniform(rng, 500, 9600));
            if (fade)
                convolver.startCrossfade(fadeLength);
            const auto range = ranges.back();
            ranges.pop_back();
            convolver.updateRange(responses[response].data(), length, range.first, range.second);
            for (Stage& stage : stages)
            {
                if (fade && &stage == &stages[0])
                    stage.plain.startCrossfade(fadeLength);
                stage.plain.updateRange(responses[response].data() + stage.offset, stage.length,
                                        range.first - static_cast<int>(stage.offset), range.second);
            }

            const size_t n = uniform(rng, 1, t);
            const std::vector<float> block = noise(n, rng);
            std::vector<float> out(n);
            convolver.process(block.data(), out.data(), n);
            const size_t before = input.size();
            input.insert(input.end(), block.begin(), block.end());
            for (Stage& stage : stages)
            {
                if (input.size() / stage.block == before / stage.block)
                    continue;
                // The block completed before this one has its result ready now.
                for (size_t i = 0; stage.completed > 0 && i < stage.block; ++i)
                {
                    stage.peak = std::max(stage.peak, std::fabs(static_cast<double>(stage.plainOutput[i])));
                    stage.worst = std::max(stage.worst, std::fabs(static_cast<double>((*stage.result)[i]) -
                                                                  stage.plainOutput[i]));
                }
                stage.plain.process(input.data() + before / stage.block * stage.block, stage.plainOutput.data(),
                                    stage.block);
                ++stage.completed;
            }
        }
        for (const Stage& stage : stages)
        {
            SCOPED_TRACE(testing::Message() << "head " << s.head << " tail " << s.tail << " stage block "
                                            << stage.block);
            ASSERT_GT(stage.peak, 0.0);
            EXPECT_LE(stage.worst, 1e-6 * stage.peak);
        }
    }
}

// A crossfade whose first range comes while the middle stage has a block
// pending leaves the block to its finish point (no finish in that call) and
// plays exactly what a convolver that finishes at once plays.
TEST(TwoStageFFTConvolver, CrossfadeLeavesAPendingMiddleBlockToItsFinishPoint)
{
    constexpr size_t head = 512, tail = 4096, length = 40000;
    std::mt19937 rng(5);
    const std::vector<float> before = noise(length, rng, 1e-4f), after = noise(length, rng, 1e-4f);
    TwoStageFFTConvolver late, early;
    ASSERT_TRUE(late.init(head, tail, before.data(), length, nullptr, {tail / 2, 0}));
    ASSERT_TRUE(early.init(head, tail, before.data(), length));
    std::vector<float> lateOut, earlyOut;
    const auto play = [&](size_t blocks, size_t streamFrom) {
        for (size_t b = 0; b < blocks; ++b)
        {
            if (streamFrom != SIZE_MAX)
                for (TwoStageFFTConvolver* c : {&late, &early})
                    c->updateRange(after.data(), length, int(streamFrom + b * head), int(head));
            const std::vector<float> input = noise(head, rng);
            std::vector<float> out(head);
            late.process(input.data(), out.data(), head);
            lateOut.insert(lateOut.end(), out.begin(), out.end());
            early.process(input.data(), out.data(), head);
            earlyOut.insert(earlyOut.end(), out.begin(), out.end());
        }
    };
    for (TwoStageFFTConvolver* c : {&late, &early})
    {
        c->updateRange(before.data(), length, 0, int(length));
        c->endCrossfade();
    }
    // Into the second middle block, before the late convolver's finish point.
    play(tail / head + 1, SIZE_MAX);
    ASSERT_TRUE(late.middle().blockPending());
    for (TwoStageFFTConvolver* c : {&late, &early})
    {
        c->startCrossfade(3000);
        c->updateRange(after.data(), length, 0, int(head));
    }
    EXPECT_TRUE(late.middle().blockPending());
    EXPECT_TRUE(late.crossfading());
    play(length / head + 8, head);
    ASSERT_EQ(lateOut.size(), earlyOut.size());
    size_t differing = 0;
    for (size_t i = 0; i < lateOut.size(); ++i)
        differing += lateOut[i] != earlyOut[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

// The partitions that a long block's begin holds are transformed half a head
// block before its finish point, so that with short host blocks the finish's
// call carries the inverse transforms alone.
TEST(TwoStageFFTConvolver, HeldPartitionsAreTransformedInACallBeforeTheFinish)
{
    constexpr size_t head = 64, tail = 256, chunk = 16, length = 8 * tail + 5 * 4 * tail;
    std::mt19937 rng(9);
    const std::vector<float> ir = noise(length, rng);
    TwoStageFFTConvolver convolver;
    ASSERT_TRUE(convolver.init(head, tail, ir.data(), length, nullptr, {0, 2 * head + head / 4}));
    size_t finishes = 0, withHeld = 0;
    std::vector<float> out(chunk);
    for (size_t at = 0; at + chunk <= length; at += chunk)
    {
        convolver.updateRange(ir.data(), length, int(at), int(chunk));
        const bool pendingBefore = convolver.tail().blockPending();
        const size_t heldBefore = convolver.tail().heldPartitions();
        const std::vector<float> input = noise(chunk, rng);
        convolver.process(input.data(), out.data(), chunk);
        withHeld += convolver.tail().heldPartitions() > 0 ? 1 : 0;
        if (pendingBefore && !convolver.tail().blockPending())
        {
            ++finishes;
            EXPECT_EQ(heldBefore, 0u) << "finished at " << at;
        }
    }
    EXPECT_GT(finishes, 4u);
    EXPECT_GT(withHeld, 0u);
}

TEST(TwoStageFFTConvolver, StagesFollowTheBlockSizesAndTheResponseLength)
{
    struct Case
    {
        size_t headArg, tailArg, length;
        bool ok;
        size_t head, tail, headParts, middleParts, tailParts;
    };
    const Case cases[] = {
        {4096, 512, 4096, true, 512, 4096, 8, 0, 0},     // head only, sizes in either order
        {512, 4096, 8192, true, 512, 4096, 16, 0, 0},    // the head reaches to 2T
        {512, 4096, 8193, true, 512, 4096, 16, 1, 0},    // middle from 2T + 1
        {512, 4096, 32768, true, 512, 4096, 16, 6, 0},
        {512, 4096, 32769, true, 512, 4096, 16, 6, 1},   // long blocks from 8T + 1
        {512, 4096, 360000, true, 512, 4096, 16, 6, 20}, // 7.5 s at 48 kHz
        {1, 1, 13, true, 1, 1, 2, 6, 2},                 // block size 1 stays 1
        {3, 100, 1100, true, 4, 128, 64, 6, 1},
        {0, 512, 100, false, 0, 0, 0, 0, 0},
        {512, 0, 100, false, 0, 0, 0, 0, 0},
        {512, 4096, 0, false, 0, 0, 0, 0, 0},
        {512, size_t(1) << 40, 100, false, 0, 0, 0, 0, 0},  // a block that cannot be transformed
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.headArg << "/" << c.tailArg << " length " << c.length);
        std::vector<float> ir(c.length, 0.5f);
        TwoStageFFTConvolver convolver;
        convolver.init(512, 4096, ir.data(), 20000);  // a failing init leaves nothing of this behind
        EXPECT_EQ(convolver.init(c.headArg, c.tailArg, ir.data(), c.length), c.ok);
        EXPECT_EQ(convolver.headSize(), c.head);
        EXPECT_EQ(convolver.tailSize(), c.tail);
        EXPECT_EQ(convolver.head().partitionCount(), c.headParts);
        EXPECT_EQ(convolver.middle().partitionCount(), c.middleParts);
        EXPECT_EQ(convolver.tail().partitionCount(), c.tailParts);
        EXPECT_EQ(convolver.middleResult().size(), c.middleParts > 0 ? c.tail : 0u);
        EXPECT_EQ(convolver.tailResult().size(), c.tailParts > 0 ? 4 * c.tail : 0u);
        EXPECT_EQ(convolver.head().partitionLength(), c.headParts > 0 ? c.head : 0u);
        EXPECT_EQ(convolver.middle().partitionLength(), c.middleParts > 0 ? c.tail : 0u);
        EXPECT_EQ(convolver.tail().partitionLength(), c.tailParts > 0 ? 4 * c.tail : 0u);
    }
}

// The lines of one input lend their convolvers one set of scratch, big
// enough for the longest line's blocks (their convolvers run one after
// another), and it is freed with the lines. The long line's convolvers keep
// one set: only the buffers of one set grow to its blocks, and a convolver
// of two sets refuses the line.
TEST(TwoStageFFTConvolver, LinesOfOneInputLendOneScratchSizedForTheLongest)
{
    fftconvolver::SourceInput input;
    ASSERT_TRUE(input.prepare(512, 4096, 360000));
    for (size_t k = 0; k < fftconvolver::InputDelayLine::scratchCount; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(input.headLine().scratch(k), input.tailLine().scratch(k));
        EXPECT_EQ(input.middleLine().scratch(k), input.tailLine().scratch(k));
        const size_t longest = k < fftconvolver::singleSetScratch ? 16384 : 4096;
        EXPECT_EQ(input.tailLine().scratchSize(k), fftconvolver::LineScratch::floatsFor(longest));
        // Writing a whole padded block stays inside (checked by the sanitizers).
        std::fill_n(input.tailLine().scratch(k), fftconvolver::LineScratch::floatsFor(longest), 0.0f);
    }
    fftconvolver::FFTConvolver oneSet, twoSets;
    EXPECT_TRUE(oneSet.init(16384, nullptr, 100000, &input.tailLine(), true));
    EXPECT_FALSE(twoSets.init(16384, nullptr, 100000, &input.tailLine(), false));
    EXPECT_TRUE(twoSets.init(4096, nullptr, 20000, &input.middleLine(), false));
    input.reset();
    EXPECT_EQ(input.tailLine().scratch(0), nullptr);
}

TEST(TwoStageFFTConvolver, UninitialisedResetOrFailedConvolversWriteSilence)
{
    std::vector<float> ir(10000, 1.0f);
    std::vector<float> input(700, 1.0f);
    TwoStageFFTConvolver never, afterReset, failed;
    afterReset.init(512, 4096, ir.data(), ir.size());
    afterReset.updateRange(ir.data(), ir.size(), 0, 10000);
    afterReset.process(input.data(), std::vector<float>(700).data(), 700);
    afterReset.reset();
    failed.init(0, 4096, ir.data(), ir.size());
    for (TwoStageFFTConvolver* c : {&never, &afterReset, &failed})
    {
        EXPECT_TRUE(c->updateRange(ir.data(), ir.size(), 0, 10000));
        std::vector<float> output(700, 3.0f);
        c->process(input.data(), output.data(), 700);
        EXPECT_EQ(output, std::vector<float>(700, 0.0f));
    }
}

// Ranges far outside the response, and a caller that passes fewer samples than
// the convolver was made for, neither read nor write out of bounds (the
// sanitizer build checks this) and leave the response untouched.
TEST(TwoStageFFTConvolver, OutOfRangeStreamingStaysInBounds)
{
    struct Case
    {
        int start, length;
    };
    const Case cases[] = {{INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}, {INT_MIN, -1}, {-5000, -5000},
                          {INT_MAX - 10, 100}, {200000, 512},    {-100000, 99000}};
    const size_t length = 9 * 4096 + 77;  // every stage
    std::mt19937 rng(5);
    std::vector<float> input = noise(3000, rng);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.length);
        TwoStageFFTConvolver convolver;
        std::vector<float> ir(length, 1.0f);
        ASSERT_TRUE(convolver.init(512, 4096, ir.data(), length));
        convolver.endCrossfade();
        convolver.updateRange(ir.data(), length, c.start, c.length);
        std::vector<float> output(input.size(), 1.0f);
        convolver.process(input.data(), output.data(), input.size());
        EXPECT_EQ(output, std::vector<float>(input.size(), 0.0f));
    }

    // Fewer samples than at init: only those are read (the long stages may
    // read a range until their next block, so the responses outlive the
    // convolver's use of them).
    std::vector<std::vector<float>> responses;
    TwoStageFFTConvolver convolver;
    std::vector<float> longer(length, 1.0f);
    ASSERT_TRUE(convolver.init(512, 4096, longer.data(), length));
    for (size_t shorter : {size_t(100), size_t(4097), size_t(9000), size_t(33000)})
    {
        responses.emplace_back(shorter, 1.0f);
        convolver.updateRange(responses.back().data(), shorter, 0, static_cast<int>(length));
    }
    std::vector<float> output(input.size());
    convolver.process(input.data(), output.data(), input.size());
    convolver.reset();
}

} // namespace
