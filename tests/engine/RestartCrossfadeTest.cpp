#include "EngineRoom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// How a restart's crossfade sounds: the output of a switch between two rooms
// against the two rooms rendered alone, white noise in. Free field, so that
// each response is its direct sound alone and the rooms can be told apart by
// its delay.

namespace
{
constexpr int32_t owner = 3;
constexpr size_t fadeLength = 9600;
constexpr size_t window = 16;      // samples per least-squares fit
constexpr size_t length = 45056;   // samples rendered
constexpr size_t firstFadeOver = 24576;  // the first start's crossfade has ended, which a switch would wait for

// The microphones of a free field around a source at the origin, on outputs 1, 2, ...
using Mics = std::vector<Pos>;

Pos place(float distance, float angle)
{
    return {distance * std::cos(angle), distance * std::sin(angle), true};
}

void freeField(EngineRoom& room, const Mics& mics)
{
    ExclusiveHold hold(room.engine->room.lock);
    room.addSource({0.0f, 0.0f, true}, owner);
    for (size_t m = 0; m < mics.size(); ++m)
        room.addMic(mics[m], float(m + 1));
}

// The free field rendered with the microphones in place from the start.
EngineRoom::Outputs alone(const Mics& mics, const std::vector<float>& noise)
{
    EngineRoom room;
    freeField(room, mics);
    return room.render(owner, noise, 512);
}

// A room load: the microphones move, and every source restarts at the next block.
void load(EngineRoom& room, const Mics& mics)
{
    ExclusiveHold hold(room.engine->room.lock);
    for (size_t m = 0; m < mics.size(); ++m)
        room.room().mics[m].pos = mics[m];
    room.room().sources[0].needsImpulseResponse = true;
    room.room().sources[0].secondsSinceCheck = 100.0f;
}

// The free field rendered from the first microphones, loaded with each of
// the next ones in turn `apart` samples apart from firstFadeOver on (rounded
// up to blocks), block by block; notes where each microphone's last crossfade
// began, as the convolver's fade position tells.
struct Switch
{
    EngineRoom::Outputs out;
    size_t switchAt = 0;           // the block of the first load
    std::vector<size_t> fadeStart; // per microphone
};

Switch switchRooms(const std::vector<float>& noise, int32_t frames, const std::vector<Mics>& rooms, size_t apart = 0)
{
    const size_t block = size_t(frames);
    const auto blocksFrom = [block](size_t at) { return (at + block - 1) / block * block; };
    EngineRoom room;
    freeField(room, rooms[0]);
    Switch result;
    result.switchAt = blocksFrom(firstFadeOver);
    result.out = room.render(owner, {noise.begin(), noise.begin() + long(result.switchAt)}, frames);
    const size_t mics = rooms[0].size();
    result.fadeStart.assign(mics, 0);
    std::vector<int32_t> lastPosition(mics);
    size_t next = 1;
    for (size_t at = result.switchAt; at + block <= length; at += block)
    {
        if (next < rooms.size() && at >= result.switchAt + (next - 1) * blocksFrom(apart))
        {
            load(room, rooms[next++]);
            for (size_t m = 0; m < mics; ++m)
            {
                result.fadeStart[m] = 0;
                lastPosition[m] = room.room().mics[m].slots[0]->convolver->head().fadePosition();
            }
        }
        const EngineRoom::Outputs out = room.render(owner, {noise.begin() + long(at), noise.begin() + long(at + block)}, frames);
        for (size_t c = 0; c < 8; ++c)
            result.out[c].insert(result.out[c].end(), out[c].begin(), out[c].end());
        EXPECT_FALSE(room.room().sources[0].needsImpulseResponse) << "a load waits at " << at;
        for (size_t m = 0; m < mics; ++m)
        {
            // The position starts again from 0 (or from below 0).
            const int32_t position = room.room().mics[m].slots[0]->convolver->head().fadePosition();
            if (result.fadeStart[m] == 0 && position > 0 && (position < lastPosition[m] || lastPosition[m] <= 0))
                result.fadeStart[m] = at + block - size_t(position);
            lastPosition[m] = position;
        }
    }
    return result;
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

// Checks one output of a switch from the room heard (before) to the one
// faded to (after) from `from` on: the room heard alone until the crossfade
// begins at fadeStart, then the weight of the new room, window by window,
// within 2e-3 of the raised cosine's (the ideal mix fitted the same way).
void expectCrossfade(const std::vector<float>& out, const std::vector<float>& before, const std::vector<float>& after,
                     size_t from, size_t fadeStart)
{
    ASSERT_GE(fadeStart, from);
    const size_t end = fadeStart + fadeLength + 1024;
    ASSERT_LE(end, out.size());
    float level = 0.0f;
    float apart = 0.0f;
    for (size_t t = from; t < fadeStart; ++t)
    {
        level = std::max(level, std::fabs(before[t]));
        apart = std::max(apart, std::fabs(out[t] - before[t]));
    }
    EXPECT_LE(apart, 1e-5f * level) << "before the crossfade begins";
    std::vector<float> ideal(end);
    for (size_t t = from; t < end; ++t)
    {
        const double w = raisedCosine(double(t) - double(fadeStart));
        ideal[t] = float(w * after[t] + (1.0 - w) * before[t]);
    }
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t t = from; t + window <= end; t += window)
    {
        const double heard = weightOfNext(&out[t], &after[t], &before[t]);
        const double expected = weightOfNext(&ideal[t], &after[t], &before[t]);
        if (std::fabs(heard - expected) > worst)
        {
            worst = std::fabs(heard - expected);
            worstAt = t;
        }
    }
    EXPECT_LE(worst, 2e-3) << "at " << int64_t(worstAt) - int64_t(fadeStart) << " samples from the crossfade's start, "
                           << fadeStart - from << " after the switch";
}

// The samples from a switch to the end of the direct sound of a microphone
// at distance (m), at 48 kHz.
size_t directSoundEnd(const EngineRoom& room, float distance)
{
    return size_t(48000.0f * distance / room.engine->atmosphere.speedOfSound) + 256;
}
} // namespace

// A restart crossfades from the response heard to the new one: the new
// response's weight in the output follows the raised cosine from the
// crossfade's start, the direct sound of far microphones included (it must be
// in the convolver when the fade reaches it), at every block size. Before
// that start the response heard plays on alone, no longer than streaming
// takes to bring the new direct sound in (and two head blocks more).
TEST(RestartCrossfade, NewResponseWeightFollowsTheRaisedCosineFromTheStartAtEveryDistance)
{
    // From near to far, the new direct sound arriving 139 to 1875 samples
    // after the sound leaves the source. Each moves no further than streaming
    // has overwritten its old direct sound in the new response by the time the
    // crossfade begins.
    struct MicMove
    {
        float before;  // m
        float after;   // m
        float angle;   // rad
    };
    const MicMove moves[] = {
        {1.5f, 1.0f, 0.3f}, {2.0f, 2.5f, 1.4f}, {3.0f, 4.5f, 2.2f}, {5.0f, 7.0f, 3.3f}, {9.0f, 13.5f, 4.1f}};
    Mics before;
    Mics after;
    for (const MicMove& move : moves)
    {
        before.push_back(place(move.before, move.angle));
        after.push_back(place(move.after, move.angle));
    }
    const std::vector<float> noise = RenderedSignals::whiteNoise(length);
    const EngineRoom::Outputs heardBefore = alone(before, noise);
    const EngineRoom::Outputs heardAfter = alone(after, noise);
    const EngineRoom reference;

    for (int32_t frames : {64, 100, 128, 512, 1024})
    {
        const Switch render = switchRooms(noise, frames, {before, after});
        for (size_t m = 0; m < before.size(); ++m)
        {
            SCOPED_TRACE(testing::Message() << frames << " frames, microphone at " << moves[m].after << " m");
            expectCrossfade(render.out[m], heardBefore[m], heardAfter[m], render.switchAt, render.fadeStart[m]);
            EXPECT_LE(render.fadeStart[m] - render.switchAt,
                      directSoundEnd(reference, moves[m].after) + 1024 + 2 * size_t(frames));
        }
    }
}

// A room load while the crossfade still waits for the new direct sound is
// served at once, and nothing of the response it replaces is heard: the
// response heard before crossfades to the last one as above.
TEST(RestartCrossfade, RestartWhileTheCrossfadeWaitsFadesFromTheResponseHeard)
{
    const Mics before = {place(9.0f, 0.5f)};
    const Mics dropped = {place(13.5f, 0.5f)};
    const Mics after = {place(11.0f, 0.5f)};
    const std::vector<float> noise = RenderedSignals::whiteNoise(length);
    const EngineRoom::Outputs heardBefore = alone(before, noise);
    const EngineRoom::Outputs heardAfter = alone(after, noise);
    const EngineRoom reference;
    for (int32_t frames : {128, 512})
    {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        const size_t apart = 1024;  // the dropped response's direct sound is not streamed by then
        ASSERT_LT(apart + size_t(frames), directSoundEnd(reference, 13.5f));
        const Switch render = switchRooms(noise, frames, {before, dropped, after}, apart);
        expectCrossfade(render.out[0], heardBefore[0], heardAfter[0], render.switchAt, render.fadeStart[0]);
    }
}
