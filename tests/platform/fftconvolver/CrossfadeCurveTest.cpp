#include "TwoStageFFTConvolver.hpp"

#include "ConvolverTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using fftconvolver::SourceInput;
using fftconvolver::TwoStageFFTConvolver;

constexpr size_t responseLength = 48000;  // all three stages
constexpr int32_t fadeLength = 9600;
constexpr size_t streamLag = 700;  // samples from a restart until the new response's first range

double raisedCosine(size_t position)
{
    return position >= size_t(fadeLength) ? 1.0
                                          : 0.5 * (1.0 - std::cos(M_PI * double(position) / double(fadeLength)));
}

// A slot's convolver as the block processing drives it: a response heard, then
// a restart (the crossfade starts and the response is cleared) and the new
// response streamed a block per call from when the tracer has its first
// block, up to streamEnd. With holdUntil, the crossfade waits for the new
// response up to that sample. The input is 1 throughout. Returns the output
// from the restart on; fadeStart: where the head's fade position says the
// crossfade began.
std::vector<float> restartRender(const std::vector<float>& heard, const std::vector<float>& next, size_t frames,
                                 size_t& firstHeard, size_t holdUntil = 0, size_t* fadeStart = nullptr,
                                 size_t streamEnd = responseLength)
{
    auto input = std::make_shared<SourceInput>(3);
    TwoStageFFTConvolver convolver;
    EXPECT_TRUE(convolver.init(512, 4096, nullptr, responseLength, input));
    std::vector<float> response = heard;
    convolver.updateRange(response.data(), response.size(), 0, int(responseLength));
    const std::vector<float> ones(frames, 1.0f);
    std::vector<float> block(frames);
    const auto call = [&] {
        for (size_t done = 0; done < frames;)
        {
            const size_t n = input->chunk(frames - done);
            input->take(ones.data() + done, n);
            convolver.processChunk(block.data() + done, n);
            input->advance();
            done += n;
        }
    };
    for (size_t played = 0; played < 20000; played += frames)
        call();

    convolver.startCrossfade(fadeLength);
    if (holdUntil > 0)
        convolver.holdCrossfadeUntil(holdUntil);
    std::fill(response.begin(), response.end(), 0.0f);
    std::vector<float> output;
    size_t pushed = 0;
    firstHeard = 0;
    int32_t lastPosition = convolver.head().fadePosition();
    if (fadeStart != nullptr)
        *fadeStart = 0;
    while (output.size() < 3 * size_t(fadeLength))
    {
        if (output.size() >= streamLag && pushed + frames <= streamEnd)
        {
            if (pushed == 0)
                firstHeard = output.size();
            std::copy(next.begin() + long(pushed), next.begin() + long(pushed + frames), response.begin() + long(pushed));
            convolver.updateRange(response.data(), response.size(), int(pushed), int(frames));
            pushed += frames;
        }
        call();
        output.insert(output.end(), block.begin(), block.end());
        const int32_t position = convolver.head().fadePosition();
        if (fadeStart != nullptr && *fadeStart == 0 && position > 0 && (position < lastPosition || lastPosition <= 0))
            *fadeStart = output.size() - size_t(position);
        lastPosition = position;
    }
    EXPECT_FALSE(convolver.crossfading());
    return output;
}
} // namespace

// After a restart, the new response's share of the output follows the raised
// cosine from the first sample at which the new response is heard, at every
// block size. The share is measured as the output's change per unit change of
// the new response's first sample (the input is 1).
TEST(CrossfadeCurve, NewResponseFadesInAlongTheRaisedCosineFromItsFirstSample)
{
    std::mt19937 rng(5);
    const std::vector<float> heard = convolvertest::noise(responseLength, rng, 1.0f / 12000.0f);
    const std::vector<float> next = convolvertest::noise(responseLength, rng, 1.0f / 8000.0f);
    std::vector<float> nudged = next;
    const float nudge = 0.5f;
    nudged[0] += nudge;
    for (size_t frames : {64, 100, 128, 512, 1024})
    {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        size_t first = 0;
        size_t nudgedFirst = 0;
        const std::vector<float> plain = restartRender(heard, next, frames, first);
        const std::vector<float> moved = restartRender(heard, nudged, frames, nudgedFirst);
        ASSERT_EQ(first, nudgedFirst);
        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t t = 0; t < plain.size(); ++t)
        {
            const double share = (double(moved[t]) - double(plain[t])) / nudge;
            const double expected = t < first ? 0.0 : raisedCosine(t - first);
            if (std::fabs(share - expected) > worst)
            {
                worst = std::fabs(share - expected);
                worstAt = t;
            }
        }
        EXPECT_LE(worst, 2e-3) << "at sample " << worstAt << " of the restart, new response first heard at " << first;
    }
}

// A crossfade held for the new response's first sound, far into the response:
// the sound's share of the output stays 0 until the crossfade begins (the
// response heard plays on alone) and then follows the raised cosine from its
// first sample, at every block size. The crossfade begins no later than the
// head block after next once streaming has read the sound.
TEST(CrossfadeCurve, HeldCrossfadeBringsAFarFirstSoundInAlongTheWholeCurve)
{
    std::mt19937 rng(7);
    const std::vector<float> heard = convolvertest::noise(responseLength, rng, 1.0f / 12000.0f);
    constexpr size_t sound = 1875;  // the new response's first sample that is not 0
    constexpr size_t soundEnd = sound + 256;
    std::vector<float> next = convolvertest::noise(responseLength, rng, 1.0f / 8000.0f);
    std::fill(next.begin(), next.begin() + long(sound), 0.0f);
    std::vector<float> nudged = next;
    const float nudge = 0.5f;
    nudged[sound] += nudge;
    for (size_t frames : {64, 100, 128, 512, 1024})
    {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        size_t first = 0;
        size_t start = 0;
        size_t nudgedStart = 0;
        const std::vector<float> plain = restartRender(heard, next, frames, first, soundEnd, &start);
        const std::vector<float> moved = restartRender(heard, nudged, frames, first, soundEnd, &nudgedStart);
        ASSERT_EQ(start, nudgedStart);
        ASSERT_GT(start, first);
        // Streaming reads the sound's end in the call that begins at
        // first + soundEnd rounded down to the call, and the sums follow
        // within two head blocks.
        EXPECT_LE(start, first + soundEnd + 2 * 512);
        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t t = 0; t < plain.size(); ++t)
        {
            const double share = (double(moved[t]) - double(plain[t])) / nudge;
            const double expected = t < start ? 0.0 : raisedCosine(t - start);
            if (std::fabs(share - expected) > worst)
            {
                worst = std::fabs(share - expected);
                worstAt = t;
            }
        }
        EXPECT_LE(worst, 1e-4) << "at sample " << worstAt << " of the restart, crossfade begun at " << start;
    }
}

// Streaming that never reaches the first sound (a trace that stopped) does
// not hold the crossfade for ever: it begins 2T + 2H samples after the first
// range, and ends.
TEST(CrossfadeCurve, HeldCrossfadeBeginsAfterTheHeadStagesSpanWhenStreamingStops)
{
    std::mt19937 rng(8);
    const std::vector<float> heard = convolvertest::noise(responseLength, rng, 1.0f / 12000.0f);
    const std::vector<float> next = convolvertest::noise(responseLength, rng, 1.0f / 8000.0f);
    for (size_t frames : {128, 1024})
    {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        size_t first = 0;
        size_t start = 0;
        restartRender(heard, next, frames, first, 6000, &start, 2048);
        EXPECT_EQ(start, first + 2 * (4096 + 512));
    }
}
