#include "EngineRoom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

// How a restart's crossfade sounds: the output of a switch between two rooms
// against the two rooms rendered alone, white noise in. Free field, so that
// each response is its direct sound alone and the rooms can be told apart by
// its delay.

namespace
{
constexpr int32_t owner = 3;
constexpr size_t fadeLength = 9600;
constexpr size_t window = 16;  // samples per least-squares fit

// A microphone's place before and after the switch (m from the source, and
// the direction, so that no two microphones stand in a line).
struct MicMove
{
    float before;
    float after;
    float angle;  // rad
};
// Microphones from near to far: the new direct sound arrives 139 to 1875
// samples after the sound leaves the source. Each moves no further than
// streaming has overwritten its old direct sound in the new response by the
// time the crossfade begins.
const MicMove moves[] = {
    {1.5f, 1.0f, 0.3f}, {2.0f, 2.5f, 1.4f}, {3.0f, 4.5f, 2.2f}, {5.0f, 7.0f, 3.3f}, {9.0f, 13.5f, 4.1f}};
constexpr size_t micCount = sizeof(moves) / sizeof(moves[0]);

Pos place(float distance, float angle)
{
    return {distance * std::cos(angle), distance * std::sin(angle), true};
}

void freeField(EngineRoom& room, bool after)
{
    ExclusiveHold hold(room.engine->room.lock);
    room.addSource({0.0f, 0.0f, true}, owner);
    for (size_t m = 0; m < micCount; ++m)
        room.addMic(place(after ? moves[m].after : moves[m].before, moves[m].angle), float(m + 1));
}

double raisedCosine(double position)
{
    if (position <= 0.0)
        return 0.0;
    return position >= double(fadeLength) ? 1.0 : 0.5 * (1.0 - std::cos(M_PI * position / double(fadeLength)));
}

// The weight of next in mixed over one window, fitted by least squares to
// mixed = a * next + b * before.
double weightOfNext(const float* mixed, const float* next, const float* before)
{
    double nn = 0.0, bb = 0.0, nb = 0.0, mn = 0.0, mb = 0.0;
    for (size_t k = 0; k < window; ++k)
    {
        nn += double(next[k]) * next[k];
        bb += double(before[k]) * before[k];
        nb += double(next[k]) * before[k];
        mn += double(mixed[k]) * next[k];
        mb += double(mixed[k]) * before[k];
    }
    return (mn * bb - mb * nb) / (nn * bb - nb * nb);
}
} // namespace

// A restart crossfades from the response heard to the new one: the new
// response's weight in the output follows the raised cosine from the
// crossfade's start, the direct sound of far microphones included (it must be
// in the convolver when the fade reaches it), and before that start the new
// response is not heard at all. The start is where the convolver's fade
// position says it is.
TEST(RestartCrossfade, NewResponseWeightFollowsTheRaisedCosineFromTheStartAtEveryDistance)
{
    constexpr size_t length = 45056;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(length);
    for (float& sample : noise)
        sample = uniform(rng);

    EngineRoom roomBefore;
    freeField(roomBefore, false);
    const EngineRoom::Outputs before = roomBefore.render(owner, noise, 512);
    EngineRoom roomAfter;
    freeField(roomAfter, true);
    const EngineRoom::Outputs after = roomAfter.render(owner, noise, 512);

    for (int32_t frames : {64, 100, 128, 512, 1024})
    {
        EngineRoom room;
        freeField(room, false);
        // Past the first start's crossfade, which the switch would wait for.
        const size_t switchAt = (24576 + size_t(frames) - 1) / size_t(frames) * size_t(frames);
        EngineRoom::Outputs out = room.render(owner, {noise.begin(), noise.begin() + long(switchAt)}, frames);
        {
            // A room load: every source restarts at the next block.
            ExclusiveHold hold(room.engine->room.lock);
            for (size_t m = 0; m < micCount; ++m)
                room.room().mics[m].pos = place(moves[m].after, moves[m].angle);
            room.room().sources[0].needsImpulseResponse = true;
            room.room().sources[0].secondsSinceCheck = 100.0f;
        }
        // Block by block, noting where each microphone's crossfade began.
        std::vector<size_t> fadeStart(micCount, 0);
        std::vector<int32_t> lastPosition(micCount);
        for (size_t m = 0; m < micCount; ++m)
            lastPosition[m] = room.room().mics[m].slots[0]->convolver->head().fadePosition();
        for (size_t at = switchAt; at + size_t(frames) <= length; at += size_t(frames))
        {
            const EngineRoom::Outputs block =
                room.render(owner, {noise.begin() + long(at), noise.begin() + long(at) + frames}, frames);
            for (size_t c = 0; c < 8; ++c)
                out[c].insert(out[c].end(), block[c].begin(), block[c].end());
            for (size_t m = 0; m < micCount; ++m)
            {
                const int32_t position = room.room().mics[m].slots[0]->convolver->head().fadePosition();
                // The position starts again from 0 (or from below 0).
                if (fadeStart[m] == 0 && position > 0 && (position < lastPosition[m] || lastPosition[m] <= 0))
                    fadeStart[m] = at + size_t(frames) - size_t(position);
                lastPosition[m] = position;
            }
        }
        ASSERT_FALSE(room.room().sources[0].needsImpulseResponse);

        for (size_t m = 0; m < micCount; ++m)
        {
            SCOPED_TRACE(testing::Message() << frames << " frames, microphone at " << moves[m].after << " m");
            ASSERT_GE(fadeStart[m], switchAt);
            // The old response plays on alone no longer than streaming takes
            // to bring the new direct sound in (and two head blocks more).
            const float speed = room.engine->atmosphere.speedOfSound;
            const size_t arrivalEnd = size_t(48000.0f * moves[m].after / speed) + 256;
            EXPECT_LE(fadeStart[m] - switchAt, arrivalEnd + 1024 + 2 * size_t(frames));
            float level = 0.0f;
            float apart = 0.0f;
            for (size_t t = switchAt; t < fadeStart[m]; ++t)
            {
                level = std::max(level, std::fabs(before[m][t]));
                apart = std::max(apart, std::fabs(out[m][t] - before[m][t]));
            }
            EXPECT_LE(apart, 1e-5f * level) << "before the crossfade begins";
            const size_t end = fadeStart[m] + fadeLength + 1024;
            ASSERT_LE(end, out[m].size());
            // The ideal mix, fitted the same way: the measure's own spread.
            std::vector<float> ideal(end);
            for (size_t t = switchAt; t < end; ++t)
            {
                const double w = raisedCosine(double(t) - double(fadeStart[m]));
                ideal[t] = float(w * after[m][t] + (1.0 - w) * before[m][t]);
            }
            double worst = 0.0;
            size_t worstAt = 0;
            for (size_t t = switchAt; t + window <= end; t += window)
            {
                const double heard = weightOfNext(&out[m][t], &after[m][t], &before[m][t]);
                const double expected = weightOfNext(&ideal[t], &after[m][t], &before[m][t]);
                if (std::fabs(heard - expected) > worst)
                {
                    worst = std::fabs(heard - expected);
                    worstAt = t;
                }
            }
            EXPECT_LE(worst, 2e-3) << "at " << int64_t(worstAt) - int64_t(fadeStart[m])
                                   << " samples from the crossfade's start, " << fadeStart[m] - switchAt
                                   << " after the switch";
        }
    }
}
