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

// How a restart goes: a response heard, then a restart (the crossfade starts
// and the response is cleared) and the new response streamed a block per call
// from when the tracer has its first block.
struct Restart
{
    size_t holdUntil = 0;               // the crossfade waits for the new response up to here; 0: not
    size_t streamEnd = responseLength;  // streaming stops here
    // Restarted to first, and streamed while its crossfade is held, until the restart.
    const std::vector<float>* dropped = nullptr;
};

// What the render heard from the restart on, and where the new response's
// first range came and where the head's fade position says the crossfade began.
struct Heard
{
    std::vector<float> output;
    size_t firstRange = 0;
    size_t fadeStart = 0;
};

// A slot's convolver as the block processing drives it through a restart. The
// input is 1 throughout.
Heard restartRender(const std::vector<float>& heard, const std::vector<float>& next, size_t frames,
                    const Restart& restart = {})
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
    // The dropped response's restart comes in the last 2048 samples or so.
    const size_t droppedAt = (20000 - 2048) / frames * frames;
    size_t droppedPushed = 0;
    for (size_t played = 0; played < 20000; played += frames)
    {
        if (restart.dropped != nullptr && played >= droppedAt)
        {
            if (played == droppedAt)
            {
                convolver.startCrossfade(fadeLength);
                convolver.holdCrossfadeUntil(responseLength);
                std::fill(response.begin(), response.end(), 0.0f);
            }
            std::copy(restart.dropped->begin() + long(droppedPushed),
                      restart.dropped->begin() + long(droppedPushed + frames), response.begin() + long(droppedPushed));
            convolver.updateRange(response.data(), response.size(), int(droppedPushed), int(frames));
            droppedPushed += frames;
        }
        call();
    }
    if (restart.dropped != nullptr)
    {
        EXPECT_LT(convolver.head().fadePosition(), 0);
    }

    convolver.startCrossfade(fadeLength);
    if (restart.holdUntil > 0)
        convolver.holdCrossfadeUntil(restart.holdUntil);
    std::fill(response.begin(), response.end(), 0.0f);
    Heard result;
    size_t pushed = 0;
    int32_t lastPosition = convolver.head().fadePosition();
    while (result.output.size() < 3 * size_t(fadeLength))
    {
        if (result.output.size() >= streamLag && pushed + frames <= restart.streamEnd)
        {
            if (pushed == 0)
                result.firstRange = result.output.size();
            std::copy(next.begin() + long(pushed), next.begin() + long(pushed + frames), response.begin() + long(pushed));
            convolver.updateRange(response.data(), response.size(), int(pushed), int(frames));
            pushed += frames;
        }
        call();
        result.output.insert(result.output.end(), block.begin(), block.end());
        // The position starts again from 0 (or from below 0).
        const int32_t position = convolver.head().fadePosition();
        if (result.fadeStart == 0 && position > 0 && (position < lastPosition || lastPosition <= 0))
            result.fadeStart = result.output.size() - size_t(position);
        lastPosition = position;
    }
    EXPECT_FALSE(convolver.crossfading());
    return result;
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
        const Heard plainRender = restartRender(heard, next, frames);
        const Heard movedRender = restartRender(heard, nudged, frames);
        const std::vector<float>& plain = plainRender.output;
        const std::vector<float>& moved = movedRender.output;
        const size_t first = plainRender.firstRange;
        ASSERT_EQ(first, movedRender.firstRange);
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
        const Restart held{soundEnd};
        const Heard plainRender = restartRender(heard, next, frames, held);
        const Heard movedRender = restartRender(heard, nudged, frames, held);
        const std::vector<float>& plain = plainRender.output;
        const std::vector<float>& moved = movedRender.output;
        const size_t first = plainRender.firstRange;
        const size_t start = plainRender.fadeStart;
        ASSERT_EQ(start, movedRender.fadeStart);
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
        const Heard render = restartRender(heard, next, frames, {6000, 2048});
        EXPECT_EQ(render.fadeStart, render.firstRange + 2 * (4096 + 512));
    }
}

// A restart while the crossfade is still held (nothing of its response heard)
// fades from what was heard: the output is the one of a restart straight from
// the response heard.
TEST(CrossfadeCurve, RestartWhileHeldFadesFromTheResponseHeard)
{
    std::mt19937 rng(9);
    const std::vector<float> heard = convolvertest::noise(responseLength, rng, 1.0f / 12000.0f);
    const std::vector<float> dropped = convolvertest::noise(responseLength, rng, 1.0f / 8000.0f);
    const std::vector<float> next = convolvertest::noise(responseLength, rng, 1.0f / 8000.0f);
    for (size_t frames : {100, 512})
    {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        const std::vector<float> straight = restartRender(heard, next, frames, {1500}).output;
        Restart afterDropped{1500};
        afterDropped.dropped = &dropped;
        const std::vector<float> interrupted = restartRender(heard, next, frames, afterDropped).output;
        ASSERT_EQ(straight.size(), interrupted.size());
        double worst = 0.0;
        for (size_t t = 0; t < straight.size(); ++t)
            worst = std::max(worst, std::fabs(double(straight[t]) - double(interrupted[t])));
        EXPECT_LE(worst, 1e-4);
    }
}
