#include "FFTConvolver.hpp"

#include "ConvolverTestSupport.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using fftconvolver::FFTConvolver;
using namespace convolvertest;

constexpr size_t block = 512;

bool sameSpectrum(const fftconvolver::SpectrumView& a, const fftconvolver::SpectrumView& b)
{
    return a.size == b.size && std::memcmp(a.re, b.re, a.size * sizeof(float)) == 0 &&
           std::memcmp(a.im, b.im, a.size * sizeof(float)) == 0;
}

bool isZero(const fftconvolver::SpectrumView& s)
{
    for (size_t k = 0; k < s.size; ++k)
        if (s.re[k] != 0.0f || s.im[k] != 0.0f)
            return false;
    return true;
}

void stream(FFTConvolver& c, const std::vector<float>& ir)
{
    c.updateRange(ir.data(), ir.size(), 0, static_cast<int>(ir.size()));
}

// Feeds a whole input through the convolver in random call sizes (0..maxCall),
// appending to output.
void run(FFTConvolver& c, const std::vector<float>& input, size_t from, size_t to, std::vector<float>& output,
         std::mt19937& rng, size_t maxCall = 700)
{
    output.resize(to);
    for (size_t at = from; at < to;)
    {
        const size_t n = std::min(uniform(rng, 0, maxCall), to - at);
        c.process(input.data() + at, output.data() + at, n);
        at += n;
    }
}

// w x (input * newer) + (1 - w) x (input * older) over [begin, end), with the
// raised-cosine weight of a crossfade that started at sample fadeStart.
std::vector<double> crossfadeReference(const std::vector<float>& input, const std::vector<float>& older,
                                       const std::vector<float>& newer, size_t fadeStart, int32_t fadeLength,
                                       size_t begin, size_t end)
{
    const std::vector<double> a = convolve(input, older, begin, end);
    const std::vector<double> b = convolve(input, newer, begin, end);
    std::vector<double> mix(end - begin);
    for (size_t n = begin; n < end; ++n)
    {
        const double x = static_cast<double>(n - fadeStart) / fadeLength;
        const double w = x < 1.0 ? (1.0 - std::cos(M_PI * x)) * 0.5 : 1.0;
        mix[n - begin] = w * b[n - begin] + (1.0 - w) * a[n - begin];
    }
    return mix;
}

class Crossfade : public ::testing::Test
{
protected:
    // A heard (in both sets), then a crossfade to B prepared before any audio.
    void SetUp() override
    {
        a = noise(length, rng, 0.002f);
        b = noise(length, rng, 0.001f);
        c = noise(length, rng, 0.003f);
        input = noise(total, rng);
        ASSERT_TRUE(convolver.init(block, nullptr, length));
        convolver.endCrossfade();
        stream(convolver, a);
        convolver.startCrossfade(fade);
        stream(convolver, b);
    }

    static constexpr size_t length = 1900;  // four partitions
    static constexpr size_t total = 9000;
    static constexpr int32_t fade = 1500;
    std::mt19937 rng{99};
    std::vector<float> a, b, c, input, output;
    FFTConvolver convolver;
};

TEST_F(Crossfade, MixesTheTwoSetsWithARaisedCosine)
{
    run(convolver, input, 0, 3000, output, rng);
    expectCloseToReference(output, 0, crossfadeReference(input, a, b, 0, fade, 0, 3000), 1e-5);
    EXPECT_GE(convolver.fadePosition(), fade);
}

// A second crossfade starts while the first runs, also part-way through an input
// block: the old path continues the set B, the new one the set A, each exactly
// its own convolution (B fades out, A back in).
TEST_F(Crossfade, SwapDuringARunningCrossfadeMixesTheSetsAsTheyStand)
{
    for (size_t fill : {size_t(128), size_t(0), size_t(511)})
    {
        SCOPED_TRACE(fill);
        SetUp();
        const size_t swapAt = block + fill;  // the first crossfade (1500 samples) still runs
        run(convolver, input, 0, swapAt, output, rng);
        ASSERT_EQ(convolver.inputBlockFill(), fill);
        const int32_t second = 1000;
        convolver.startCrossfade(second);
        run(convolver, input, swapAt, 5000, output, rng);

        expectCloseToReference(output, swapAt, crossfadeReference(input, b, a, swapAt, second, swapAt, 5000), 1e-5);
    }
}

// After a crossfade has ended, a new one starts at input fill 128 of 512: the
// output continues without a step (nothing left from the earlier crossfade comes
// back), and once the new response has streamed in and a block has passed, it is
// the raised-cosine mix of the response heard and the new one.
TEST_F(Crossfade, RestartInsideAnInputBlockAfterAnEndedCrossfadeHasNoStep)
{
    // The first crossfade (1500 samples) ends in the call just before the restart.
    const size_t swapAt = 4 * block + 128;
    run(convolver, input, 0, 1400, output, rng);
    output.resize(swapAt);
    convolver.process(input.data() + 1400, output.data() + 1400, swapAt - 1400);
    ASSERT_EQ(convolver.inputBlockFill(), 128u);
    const int32_t second = 2000;
    convolver.startCrossfade(second);
    const size_t blockEnd = 5 * block;
    run(convolver, input, swapAt, blockEnd, output, rng);
    expectCloseToReference(output, swapAt, convolve(input, b, swapAt, blockEnd), 1e-5);

    stream(convolver, c);
    run(convolver, input, blockEnd, total, output, rng);
    const size_t settled = blockEnd + block;
    expectCloseToReference(output, settled, crossfadeReference(input, b, c, swapAt, second, settled, total), 1e-5);
}

// A crossfade is ended at once while B streamed in is heard alone
// (endCrossfade), or by an exchange of length 0 that leaves A heard and C
// streamed over it; a new crossfade starts before any audio. Both of its paths
// start from what is heard, so the output stays that response's convolution
// (nothing of the set left behind comes back).
TEST_F(Crossfade, NewCrossfadeRightAfterAnEndedOneStartsBothPathsFromWhatIsHeard)
{
    for (const bool byExchange : {false, true})
    {
        SCOPED_TRACE(byExchange ? "exchange of length 0" : "endCrossfade");
        SetUp();
        const size_t endAt = block + 88;  // the first crossfade (1500 samples) still runs
        run(convolver, input, 0, endAt, output, rng);
        if (byExchange)
        {
            convolver.startCrossfade(0);
            stream(convolver, c);
        }
        else
        {
            convolver.endCrossfade();
        }
        convolver.startCrossfade(1000);
        run(convolver, input, endAt, 4000, output, rng);
        // From the block after the next: the overlap kept before C came is gone.
        const size_t settled = 3 * block;
        expectCloseToReference(output, settled, convolve(input, byExchange ? c : b, settled, 4000), 1e-5);
    }
}

TEST(FFTConvolver, CrossfadeAdvancesByTheSamplesProcessedAndThenStreamsIntoBothSets)
{
    struct Case
    {
        size_t call, mixingCalls;
        int32_t finalPosition;
        bool mirrored;
    };
    // 512: 19 calls mix (positions 0..9216) and leave 9728, past the end. 480: the
    // position lands on 9600 exactly and stays; ranges go into the new set only.
    const Case cases[] = {{512, 19, 9728, true}, {480, 20, 9600, false}};
    std::mt19937 rng(4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        FFTConvolver convolver;
        const std::vector<float> ir = noise(2000, rng);
        ASSERT_TRUE(convolver.init(block, ir.data(), ir.size()));
        convolver.startCrossfade(9600);
        std::vector<float> silence(c.call, 0.0f), out(c.call);
        for (size_t i = 0; i < c.mixingCalls + 3; ++i)
        {
            convolver.process(silence.data(), out.data(), c.call);
            const int32_t expected = static_cast<int32_t>(std::min(i + 1, c.mixingCalls) * c.call);
            ASSERT_EQ(convolver.fadePosition(), expected) << "call " << i;
        }
        EXPECT_EQ(convolver.fadePosition(), c.finalPosition);
        stream(convolver, ir);
        for (size_t i = 0; i < convolver.partitionCount(); ++i)
        {
            EXPECT_FALSE(isZero(convolver.newSpectrum(i)));
            EXPECT_EQ(sameSpectrum(convolver.oldSpectrum(i), convolver.newSpectrum(i)), c.mirrored) << i;
        }
    }
}

TEST(FFTConvolver, RangesReTransformEveryPartitionTheyTouch)
{
    struct Case
    {
        int start, length;
        std::vector<size_t> touched;
    };
    // 2000 samples in blocks of 512: partitions 0..3; the ends of a range count.
    const Case cases[] = {
        {512, 512, {0, 1, 2}},   {0, 0, {0}},           {513, 0, {1}},       {1536, 100, {2, 3}},
        {1999, 10, {3}},         {2100, 5000, {}},      {-100, 50, {}},      {-100, 100, {0}},
        {0, INT_MAX, {0, 1, 2, 3}}, {INT_MAX, INT_MAX, {}}, {INT_MIN, INT_MAX, {}}, {600, -700, {}},
    };
    std::mt19937 rng(8);
    const std::vector<float> ir = noise(2000, rng);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.length);
        FFTConvolver convolver;
        ASSERT_TRUE(convolver.init(block, ir.data(), ir.size()));
        ASSERT_EQ(convolver.partitionCount(), 4u);
        EXPECT_TRUE(convolver.updateRange(ir.data(), ir.size(), c.start, c.length));
        for (size_t i = 0; i < 4; ++i)
        {
            const bool touched = std::find(c.touched.begin(), c.touched.end(), i) != c.touched.end();
            EXPECT_EQ(!isZero(convolver.newSpectrum(i)), touched) << i;
            // The default fade fields (0 of 10000) count as fading: the old set is untouched.
            EXPECT_TRUE(isZero(convolver.oldSpectrum(i))) << i;
        }
    }
}

// Streaming skips the transform of a partition whose samples have not changed
// since they were last transformed; every other case transforms again.
TEST(FFTConvolver, StreamingAPartitionAgainPicksUpEveryChange)
{
    enum class Between
    {
        nothing,        // the same samples: the spectrum stays as it is
        sampleChanged,  // one sample of the partition changed
        otherPartition, // another partition was transformed in between
        exchanged,      // a crossfade started: the new set is the other one now
        shorterLength,  // the caller passes fewer samples
    };
    const Between cases[] = {Between::nothing, Between::sampleChanged, Between::otherPartition, Between::exchanged,
                             Between::shorterLength};
    std::mt19937 rng(21);
    for (Between between : cases)
    {
        SCOPED_TRACE(static_cast<int>(between));
        std::vector<float> ir = noise(2000, rng);
        FFTConvolver convolver;
        ASSERT_TRUE(convolver.init(block, ir.data(), ir.size()));
        size_t length = ir.size();
        convolver.updateRange(ir.data(), length, 1700, 10);  // partition 3
        if (between == Between::sampleChanged)
            ir[1800] += 0.25f;
        if (between == Between::otherPartition)
        {
            convolver.updateRange(ir.data(), length, 700, 10);
            ir[1999] = -ir[1999];
        }
        if (between == Between::exchanged)
            convolver.startCrossfade(9600);
        if (between == Between::shorterLength)
            length = 1900;
        convolver.updateRange(ir.data(), length, 1700, 10);

        FFTConvolver fresh;
        ASSERT_TRUE(fresh.init(block, ir.data(), ir.size()));
        fresh.updateRange(ir.data(), length, 1700, 10);
        EXPECT_TRUE(sameSpectrum(convolver.newSpectrum(3), fresh.newSpectrum(3)));
    }
}

// Crossfades of lengths that no tracer asks for still give finite output, and
// the position advances only while the crossfade mixes.
TEST(FFTConvolver, DegenerateCrossfadeLengthsStayFinite)
{
    struct Case
    {
        int32_t length, after;
    };
    const Case cases[] = {{0, 0}, {-3, 0}, {1, 1000}, {INT_MAX, 1000}};
    std::mt19937 rng(31);
    const std::vector<float> ir = noise(1500, rng), x = noise(1000, rng);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        FFTConvolver convolver;
        ASSERT_TRUE(convolver.init(block, ir.data(), ir.size()));
        stream(convolver, ir);
        convolver.startCrossfade(c.length);
        stream(convolver, ir);
        std::vector<float> out(1000);
        convolver.process(x.data(), out.data(), 1000);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(convolver.fadePosition(), c.after);
    }
}

TEST(FFTConvolver, EmptyConvolversWriteZerosAndLengthZeroChangesNothing)
{
    std::vector<float> ir(1000, 1.0f), input(600, 1.0f);
    FFTConvolver constructed, afterReset, zeroLength, zeroBlock;
    EXPECT_TRUE(afterReset.init(block, ir.data(), ir.size()));
    afterReset.reset();
    EXPECT_TRUE(zeroLength.init(block, ir.data(), 0));
    EXPECT_FALSE(zeroBlock.init(0, ir.data(), ir.size()));
    // A new convolver counts as fading (0 of 10000), with both sets silent.
    EXPECT_EQ(constructed.fadePosition(), 0);
    EXPECT_EQ(constructed.fadeLength(), 10000);
    for (FFTConvolver* c : {&constructed, &afterReset, &zeroLength, &zeroBlock})
    {
        EXPECT_EQ(c->partitionCount(), 0u);
        EXPECT_TRUE(c->updateRange(ir.data(), ir.size(), 0, 1000));
        c->startCrossfade(9600);
        std::vector<float> output(600, 2.0f);
        c->process(input.data(), output.data(), 600);
        EXPECT_EQ(output, std::vector<float>(600, 0.0f));
    }

    // A call of length 0 between calls leaves the result as if it were not there.
    std::mt19937 rng(6);
    const std::vector<float> x = noise(1500, rng), h = noise(1000, rng);
    FFTConvolver once, split;
    std::vector<float> expected(1500), actual(1500);
    for (FFTConvolver* c : {&once, &split})
    {
        c->init(block, h.data(), h.size());
        c->startCrossfade(1000);
        stream(*c, h);
    }
    once.process(x.data(), expected.data(), 1500);
    split.process(x.data(), actual.data(), 700);
    const FFTConvolver& s = split;
    const size_t fill = s.inputBlockFill();
    const int32_t position = s.fadePosition();
    split.process(x.data() + 700, actual.data() + 700, 0);
    EXPECT_EQ(s.inputBlockFill(), fill);
    EXPECT_EQ(s.fadePosition(), position);
    split.process(x.data() + 700, actual.data() + 700, 800);
    for (size_t i = 0; i < 1500; ++i)
        ASSERT_NEAR(actual[i], expected[i], 1e-5f) << i;
}

} // namespace
