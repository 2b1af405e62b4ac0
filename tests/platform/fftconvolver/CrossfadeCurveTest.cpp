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
// The largest difference between the share of a nudge in the output (the
// two renders' difference per unit nudge) and the raised cosine from start
// (0 before it), and where it lies.
struct Deviation
{
    double worst = 0.0;
    size_t at = 0;
};

Deviation shareAgainstCurve(const Heard& plain, const Heard& moved, float nudge, size_t start)
{
    Deviation deviation;
    for (size_t t = 0; t < plain.output.size(); ++t)
    {
        const double share = (double(moved.output[t]) - double(plain.output[t])) / nudge;
        const double expected = t < start ? 0.0 : raisedCosine(t - start);
        if (std::fabs(share - expected) > deviation.worst)
            deviation = {std::fabs(share - expected), t};
    }
    return deviation;
}
} // namespace

// After a restart, the new response's share of the output follows the raised
// cosine from where the crossfade begins, at every block size: with the first
// range, for a response that sounds from its first sample; held for a first
// sound far into the response (streaming reaches it only later) until the
// whole sound is heard, the response heard playing on alone until then, and
// no later than the head block after next once streaming has read the sound.
// The share is measured as the output's change per unit change of the new
// response's first sound (the input is 1).
TEST(CrossfadeCurve, NewResponseFadesInAlongTheRaisedCosineFromItsFirstSound)
{
    const struct
    {
        size_t sound;      // the new response's first sample that is not 0
        size_t holdUntil;  // the crossfade waits for the response up to here; 0: not
        double tolerance;
    } cases[] = {{0, 0, 2e-3}, {1875, 1875 + 256, 1e-4}};
    for (const auto& c : cases)
    {
        std::mt19937 rng(5);
        const std::vector<float> heard = convolvertest::noise(responseLength, rng, 1.0f / 12000.0f);
        std::vector<float> next = convolvertest::noise(responseLength, rng, 1.0f / 8000.0f);
        std::fill(next.begin(), next.begin() + long(c.sound), 0.0f);
        std::vector<float> nudged = next;
        const float nudge = 0.5f;
        nudged[c.sound] += nudge;
        for (size_t frames : {64, 100, 128, 512, 1024})
        {
            SCOPED_TRACE(testing::Message() << frames << " frames, first sound at " << c.sound);
            const Heard plain = restartRender(heard, next, frames, {c.holdUntil});
            const Heard moved = restartRender(heard, nudged, frames, {c.holdUntil});
            ASSERT_EQ(plain.firstRange, moved.firstRange);
            ASSERT_EQ(plain.fadeStart, moved.fadeStart);
            if (c.holdUntil == 0)
            {
                EXPECT_EQ(plain.fadeStart, plain.firstRange);
            }
            else
            {
                // Streaming reads the sound's end in the call that begins at
                // firstRange + holdUntil rounded down to the call, and the
                // sums follow within two head blocks.
                EXPECT_GT(plain.fadeStart, plain.firstRange);
                EXPECT_LE(plain.fadeStart, plain.firstRange + c.holdUntil + 2 * 512);
            }
            const Deviation deviation = shareAgainstCurve(plain, moved, nudge, plain.fadeStart);
            EXPECT_LE(deviation.worst, c.tolerance)
                << "at sample " << deviation.at << " of the restart, crossfade begun at " << plain.fadeStart;
        }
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
