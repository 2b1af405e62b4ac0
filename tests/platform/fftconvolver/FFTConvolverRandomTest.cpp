#include "FFTConvolver.hpp"

#include "ConvolverTestSupport.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

// Long random sequences of streaming, crossfades and audio calls against a
// model of the two response sets and the brute-force convolution. The model
// keeps, per partition, the samples the convolver must hold once everything
// streamed is in: streaming writes the new set; a crossfade started while none
// runs first makes the old set a copy of the new one; then the sets change
// places. Whenever a streamed response has settled (two block boundaries
// later), every output sample must be the mix of both sets' convolutions of the
// whole input so far, weighted by the raised cosine at its fade position.

namespace
{

using fftconvolver::FFTConvolver;
using fftconvolver::InputDelayLine;
using namespace convolvertest;

constexpr size_t block = 64;

enum class Drive
{
    OwnLine,       // process, and beginBlock at the own line's block boundaries
    SharedChunks,  // processChunk on a shared partial-block line
    SharedBlocks,  // beginBlock, sumAhead and finishBlock on a shared whole-block line
};

struct Case
{
    const char* name;
    Drive drive;
    bool oneSet;
    size_t irLength;
};

class RandomSequence
{
public:
    RandomSequence(const Case& c, unsigned seed) : drive(c.drive), oneSet(c.oneSet), irLength(c.irLength), rng(seed)
    {
        count = (irLength + block - 1) / block;
        if (drive != Drive::OwnLine)
            line.init(block, count + 1, drive == Drive::SharedBlocks);
        EXPECT_TRUE(convolver.init(block, nullptr, irLength, drive == Drive::OwnLine ? nullptr : &line, oneSet));
        if (oneSet)
            fadeAt = 1, fadeLength = 0;
        newSet.assign(count * block, 0.0f);
        oldSet = newSet;
        touched.assign(count, false);
        input = noise(300000, rng);
        output.assign(input.size(), 0.0f);
        weight.assign(input.size(), 1.0);
    }

    void phase()
    {
        if (uniform(rng, 0, 2) == 0)
            crossfadeOp();
        // A response buffer of its own, written while it streams in.
        const size_t length = uniform(rng, 0, 3) == 0 ? uniform(rng, 1, irLength) : irLength;
        responses.emplace_back(uniform(rng, 0, 1) == 0 ? std::vector<float>(length, 0.0f)
                                                       : noise(length, rng, 0.004f));
        std::vector<float>& response = responses.back();
        const std::vector<float> target = noise(length, rng, 0.003f);
        size_t from = 0;
        size_t to = length;
        if (uniform(rng, 0, 2) == 0)
        {
            from = uniform(rng, 0, length - 1);
            to = uniform(rng, from + 1, length);
        }
        std::vector<std::pair<int, int>> ranges;
        if (uniform(rng, 0, 1) == 0)
        {
            // The streaming point moving forward, a few samples at a time.
            for (size_t at = from; at < to;)
            {
                const size_t n = std::min(uniform(rng, 1, block / 2), to - at);
                ranges.emplace_back(int(at), int(n));
                at += n;
            }
        }
        else
        {
            for (auto range : shuffledRanges(to - from, 3 * block, rng))
                ranges.emplace_back(range.first + int(from), range.second);
        }
        for (const auto& range : ranges)
        {
            std::copy(target.begin() + range.first, target.begin() + range.first + range.second,
                      response.begin() + range.first);
            convolver.updateRange(response.data(), response.size(), range.first, range.second);
            markTouched(range.first, range.first + range.second);
            const size_t calls = uniform(rng, 0, 2);
            for (size_t k = 0; k < calls; ++k)
                audioCall();
            if (uniform(rng, 0, 40) == 0)
                crossfadeOp();
        }
        // Settled two block boundaries on; then a window compared.
        const size_t checkBegin = (fed + block - 1) / block * block + 2 * block;
        const size_t checkEnd = checkBegin + 4 * block;
        while (fed < checkEnd)
            audioCall();
        convolver.finishBlock();
        settle();
        check(checkBegin, checkEnd);
    }

    // A phase takes far less input than the half left.
    bool exhausted() const { return 2 * fed > input.size(); }

private:
    // The partitions streaming has touched since the model last read the response.
    void markTouched(int64_t first, int64_t last)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const int64_t s = int64_t(i * block);
            if (!(first > s + int64_t(block) || last < s))
                touched[i] = true;
        }
    }

    // What the touched partitions of the new set hold now.
    void settle()
    {
        const std::vector<float>& response = responses.back();
        for (size_t i = 0; i < count; ++i)
        {
            if (!touched[i])
                continue;
            touched[i] = false;
            for (size_t j = i * block; j < (i + 1) * block; ++j)
                newSet[j] = j < response.size() ? response[j] : 0.0f;
        }
    }

    void crossfadeOp()
    {
        if (responses.size() > 0)
            settle();
        if (uniform(rng, 0, 4) == 0)
        {
            convolver.endCrossfade();
            fadeAt = 1;
            fadeLength = 0;
        }
        else
        {
            const size_t pick = uniform(rng, 0, 5);
            const int32_t length = pick == 0 ? -3 : pick == 1 ? 0 : int32_t(uniform(rng, 1, 40 * block));
            const bool running = fadeAt < fadeLength;
            convolver.startCrossfade(length);
            if (!oneSet)
            {
                if (!running)
                    oldSet = newSet;
                std::swap(oldSet, newSet);
            }
            fadeAt = 0;
            fadeLength = length;
        }
        expectFade();
    }

    // Weights of n samples from the fade position at a call's start, and the
    // position after it.
    void advanceFade(size_t at, size_t n)
    {
        for (size_t j = 0; j < n; ++j)
        {
            const double x = fadeLength > 0 ? double(int64_t(fadeAt) + int64_t(j)) / fadeLength : 1.0;
            weight[at + j] = oneSet || !(x < 1.0) ? 1.0 : (1.0 - std::cos(M_PI * x)) * 0.5;
        }
        if (fadeAt < fadeLength)
            fadeAt = int32_t(std::min<int64_t>(int64_t(fadeAt) + int64_t(n), INT32_MAX));
    }

    void expectFade()
    {
        EXPECT_EQ(convolver.fadePosition(), fadeAt);
        EXPECT_EQ(convolver.fadeLength(), fadeLength);
    }

    void audioCall()
    {
        switch (drive)
        {
        case Drive::OwnLine:
            if (convolver.inputBlockFill() == 0 && uniform(rng, 0, 2) == 0)
            {
                advanceFade(fed, block);
                convolver.beginBlock(input.data() + fed, output.data() + fed);
                fed += block;
                if (uniform(rng, 0, 1) == 0)
                    convolver.finishBlock();
            }
            else
            {
                const size_t n = uniform(rng, 0, 3 * block);
                advanceFade(fed, n);
                convolver.process(input.data() + fed, output.data() + fed, n);
                fed += n;
            }
            break;
        case Drive::SharedChunks:
        {
            const size_t n = uniform(rng, 1, line.room());
            line.take(input.data() + fed, n);
            advanceFade(fed, n);
            convolver.processChunk(output.data() + fed);
            line.advance();
            fed += n;
            break;
        }
        case Drive::SharedBlocks:
        {
            const size_t n = uniform(rng, 1, line.room());
            line.take(input.data() + fed, n);
            fed += n;
            if (line.blockFull())
            {
                advanceFade(fed - block, block);
                convolver.beginBlock(output.data() + fed - block);
            }
            line.advance();
            const size_t pick = uniform(rng, 0, 3);
            if (pick == 0)
                convolver.finishBlock();
            else if (pick == 1)
                convolver.sumAhead(uniform(rng, 1, count));
            break;
        }
        }
        expectFade();
    }

    void check(size_t begin, size_t end)
    {
        const std::vector<double> heardNew = convolve(input, newSet, begin, end);
        const std::vector<double> heardOld = convolve(input, oldSet, begin, end);
        std::vector<double> reference(end - begin);
        for (size_t n = begin; n < end; ++n)
        {
            const double w = weight[n];
            reference[n - begin] = w * heardNew[n - begin] + (w < 1.0 ? (1.0 - w) * heardOld[n - begin] : 0.0);
        }
        double peak = 0.0;
        for (double v : reference)
            peak = std::max(peak, std::fabs(v));
        if (peak == 0.0)
        {
            for (size_t n = begin; n < end; ++n)
                ASSERT_EQ(output[n], 0.0f) << "at sample " << n;
            return;
        }
        expectCloseToReference(output, begin, reference, 1e-4);
    }

    Drive drive;
    bool oneSet;
    size_t irLength;
    std::mt19937 rng;
    size_t count = 0;
    InputDelayLine line;
    FFTConvolver convolver;
    std::deque<std::vector<float>> responses;  // every response given, kept alive
    std::vector<float> newSet;
    std::vector<float> oldSet;
    std::vector<bool> touched;
    int32_t fadeAt = 0;
    int32_t fadeLength = 10000;
    std::vector<float> input;
    std::vector<float> output;
    std::vector<double> weight;  // of the new set, per output sample
    size_t fed = 0;
};

class FFTConvolverRandom : public ::testing::TestWithParam<Case>
{
};

TEST_P(FFTConvolverRandom, LongRandomSequencesMatchTheBruteForceMixOfBothSets)
{
    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSequence sequence(GetParam(), seed);
        while (!sequence.exhausted() && !::testing::Test::HasFailure())
            sequence.phase();
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, FFTConvolverRandom,
                         ::testing::Values(Case{"OwnLine", Drive::OwnLine, false, 1000},
                                           Case{"OwnLineOneSet", Drive::OwnLine, true, 641},
                                           Case{"SharedChunks", Drive::SharedChunks, false, 700},
                                           Case{"SharedBlocks", Drive::SharedBlocks, false, 1000},
                                           Case{"SharedBlocksOneSet", Drive::SharedBlocks, true, 641}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
