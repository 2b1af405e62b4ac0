#include "StreamedResponse.hpp"

#include "ConvolverTestSupport.hpp"
#include "FFTVectorOps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{

using convolvertest::noise;
using fftconvolver::InputDelayLine;
using fftconvolver::SpectrumSet;
using fftconvolver::SplitSpectrum;
using fftconvolver::StreamedRanges;
using fftconvolver::StreamedResponse;

constexpr size_t block = 16;
constexpr size_t count = 4;

// The sum of partitions 1..end-1 of set times the input blocks as many blocks back.
void formSums(SplitSpectrum& sums, const SpectrumSet& set, const InputDelayLine& line, size_t end)
{
    sums.resize(block + 1);
    sums.setZero();
    for (size_t i = 1; i < end; ++i)
        fftconvolver::ComplexMultiplyAccumulate(sums.re.data(), sums.im.data(), set.re(i), set.im(i), line.re(i),
                                                line.im(i), block + 1);
}

// The sums equal those formed from the set afresh, within float rounding.
void expectSumsOf(const SplitSpectrum& actual, const SpectrumSet& set, const InputDelayLine& line, size_t end)
{
    SplitSpectrum expected;
    formSums(expected, set, line, end);
    float peak = 0.0f;
    float worst = 0.0f;
    for (size_t k = 0; k <= block; ++k)
    {
        peak = std::max({peak, std::fabs(expected.re[k]), std::fabs(expected.im[k])});
        worst = std::max({worst, std::fabs(actual.re[k] - expected.re[k]), std::fabs(actual.im[k] - expected.im[k])});
    }
    EXPECT_LE(worst, 1e-5f * peak);
}

bool sameSpectra(const SpectrumSet& a, const SpectrumSet& b)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::equal(a.re(i), a.re(i) + 2 * (block + 1), b.re(i)))
            return false;
    return true;
}

// A partition rewritten while the running sums hold it leaves the sums those of
// the spectra now in the sets, for the partitions they hold only. The old set
// follows the new one where it mirrors; level() copies the rest.
TEST(StreamedResponse, RewritingKeepsTheSumsThoseOfTheSetsAndTheOldSetFollows)
{
    struct Case
    {
        bool mirror;        // the crossfade has run past its end
        bool oldSumsLive;   // the old path's sums follow the input
        size_t summedEnd;   // the sums hold partitions 1..summedEnd-1
    };
    for (const Case c : {Case{false, true, count}, Case{true, true, count}, Case{true, false, count},
                         Case{true, true, 2}})
    {
        SCOPED_TRACE("mirror " + std::to_string(c.mirror) + ", old sums live " + std::to_string(c.oldSumsLive) +
                     ", summed to " + std::to_string(c.summedEnd));
        std::mt19937 rng(5);
        InputDelayLine line;
        line.init(block, count, false);
        for (size_t b = 0; b < count; ++b)
        {
            const std::vector<float> x = noise(block, rng);
            line.take(x.data(), block);
            line.advance();
        }
        StreamedResponse response;
        response.init(block, count, false);
        const std::vector<float> first = noise(count * block, rng), second = noise(count * block, rng);
        StreamedResponse::Writing writing;
        writing.line = &line;
        writing.mirror = c.mirror;
        writing.blocksTaken = line.blocksAdvanced();
        // The whole response, before the sums hold anything.
        SplitSpectrum newSums, oldSums;
        newSums.resize(block + 1);
        oldSums.resize(block + 1);
        writing.newSums = &newSums;
        response.write({first.data(), first.size(), 0, int64_t(first.size())}, writing);
        response.verify();
        formSums(newSums, response.newSet(), line, c.summedEnd);
        formSums(oldSums, response.oldSet(), line, c.summedEnd);

        // Partitions 1 to the end again, from another response (partition 3
        // only partly), with the sums holding them.
        writing.oldSums = c.oldSumsLive ? &oldSums : nullptr;
        writing.summedEnd = c.summedEnd;
        response.write({second.data(), count * block - 5, int64_t(block) + 1, int64_t(count * block)}, writing);
        response.verify();
        expectSumsOf(newSums, response.newSet(), line, c.summedEnd);
        if (c.oldSumsLive)
            expectSumsOf(oldSums, response.oldSet(), line, c.summedEnd);
        EXPECT_EQ(sameSpectra(response.oldSet(), response.newSet()), c.mirror);
        response.level();
        EXPECT_TRUE(sameSpectra(response.oldSet(), response.newSet()));
        EXPECT_EQ(response.newExtent(), count);
        EXPECT_EQ(response.oldExtent(), count);
    }
}

} // namespace
