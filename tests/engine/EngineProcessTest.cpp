#include "EngineRoom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

using namespace RenderedSignals;

namespace
{
constexpr int32_t owner = 7;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

bool allFinite(const EngineRoom::Outputs& outputs)
{
    for (const auto& channel : outputs)
        if (!std::all_of(channel.begin(), channel.end(), [](float v) { return std::isfinite(v); }))
            return false;
    return true;
}

// One microphone at a distance from one source in a room without walls (only
// the direct sound), channel as given; the impulse response of 0.2 s.
EngineRoom::Outputs directSound(EngineRoom& room, float distance, float channel, int32_t frames = 512,
                                size_t at = 0)
{
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addSource({0.0f, 0.0f, true}, owner);
        room.addMic({distance, 0.0f, true}, channel);
    }
    const float rate = room.engine->sampleRate;
    return room.render(owner, impulse(0.2f + float(at) / rate, at, rate), frames);
}

// One source at the origin of a reverberant box of 9 m by 7 m, one
// microphone on output 1.
void boxRoom(EngineRoom& room, Pos mic)
{
    ExclusiveHold hold(room.engine->room.lock);
    room.addBox(-4.0f, -3.0f, 5.0f, 4.0f);
    room.addSource({0.0f, 0.0f, true}, owner);
    room.addMic(mic, 1.0f);
}

constexpr size_t afterFade = 12288; // 0.256 s: the first start's fade-in is over
} // namespace

// At every rate a host may run, and at short and long blocks.
TEST(EngineProcess, ImpulseArrivesAtDistanceOverSpeedOfSoundWithInverseSquareLevel)
{
    for (const RenderCase& c : renderCases)
    {
        double reference = 0.0;
        for (float distance : {1.5f, 3.0f, 6.0f})
        {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.frames << ", " << c.temperature
                                            << " degC, " << distance << " m");
            EngineRoom room(c.temperature, c.rate);
            const float speed = room.engine->atmosphere.speedOfSound;
            EXPECT_NEAR(speed, 331.3 * std::sqrt(1.0 + c.temperature / 273.15), 0.015 * speed); // humid air is a little faster
            const EngineRoom::Outputs out = directSound(room, distance, 1.0f, c.frames, afterFade);
            const size_t expected = afterFade + directPeakSample(distance, speed, c.rate);
            EXPECT_NEAR(double(peakIndex(out[0])), double(expected), 1.0);
            const double level = peak(out[0]) * double(distance) * double(distance);
            if (reference == 0.0)
                reference = level;
            EXPECT_NEAR(level / reference, 1.0, 0.05);
        }
    }
}

// Output channels: rounded, clamped to 1..8; channels without a microphone stay silent.
TEST(EngineProcess, MicrophoneChannelIsRoundedAndClamped)
{
    const struct
    {
        float channel;
        size_t output;
    } cases[] = {{-3.0f, 0}, {0.0f, 0}, {1.0f, 0}, {2.5f, 2}, {3.4f, 2}, {8.0f, 7}, {9.0f, 7}, {1.0e9f, 7}, {notANumber, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.channel);
        EngineRoom room;
        const EngineRoom::Outputs out = directSound(room, 3.0f, c.channel);
        for (size_t o = 0; o < 8; ++o)
            EXPECT_EQ(silent(out[o]), o != c.output) << "output " << o + 1;
    }
}

// The input enters as input x ogDist^2 x 10^(gain/20), and a microphone adds
// 10^(gain/20); each number is clamped to its knob's range (gains -120 to 12
// dB, ogDist 0.1 to 10 m), and a gain that is not a number mutes.
TEST(EngineProcess, SourceAndMicrophoneGainsScaleTheOutput)
{
    EngineRoom reference;
    const float base = peak(directSound(reference, 3.0f, 1.0f)[0]);
    const struct
    {
        float sourceGain;
        float ogDist;
        float micGain;
        float factor;
    } cases[] = {
        {-6.0f, 2.0f, 0.0f, 4.0f * std::pow(10.0f, -6.0f / 20.0f)},
        {0.0f, 1.0f, 6.0f, std::pow(10.0f, 6.0f / 20.0f)},
        {0.0f, 0.5f, -20.0f, 0.25f * 0.1f},
        {notANumber, 1.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, notANumber, 0.0f},
        {0.0f, 1.0f, std::numeric_limits<float>::infinity(), std::pow(10.0f, 12.0f / 20.0f)},
        {400.0f, 1.0f, 0.0f, std::pow(10.0f, 12.0f / 20.0f)},
        {1.0e30f, 1.0f, 1.0e30f, std::pow(10.0f, 24.0f / 20.0f)},
        {-1.0e30f, 1.0f, 0.0f, 1.0e-6f},
        {0.0f, 1.0e30f, 0.0f, 100.0f},
        {0.0f, 0.001f, 0.0f, 0.01f},
        {0.0f, -3.0f, 0.0f, 0.01f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sourceGain << " dB, ogDist " << c.ogDist << ", mic " << c.micGain);
        EngineRoom room;
        {
            ExclusiveHold hold(room.engine->room.lock);
            SourceModel& source = room.addSource({0.0f, 0.0f, true}, owner);
            source.gain = c.sourceGain;
            source.ogDist = c.ogDist;
            room.addMic({3.0f, 0.0f, true}, 1.0f).gain = c.micGain;
        }
        const EngineRoom::Outputs out = room.render(owner, EngineRoom::impulse(0.2f), 512);
        EXPECT_TRUE(allFinite(out));
        EXPECT_NEAR(peak(out[0]), base * c.factor, 1e-4f * base * c.factor);
    }
}

TEST(EngineProcess, RoomWithoutMicrophonesStartsTracersAndStaysSilent)
{
    EngineRoom room;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addBox(-5.0f, -5.0f, 5.0f, 5.0f);
        room.addSource({0.0f, 0.0f, true}, owner);
    }
    const EngineRoom::Outputs out = room.render(owner, EngineRoom::impulse(0.05f), 256);
    ASSERT_NE(room.engine->particleSystems[0], nullptr);
    EXPECT_FALSE(room.engine->particleSystems[0]->running);
    for (const auto& channel : out)
        EXPECT_TRUE(silent(channel));
}

// Only the calling owner's sources are rendered.
TEST(EngineProcess, InstanceRendersOnlyItsOwnSources)
{
    EngineRoom room;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addSource({0.0f, 0.0f, true}, owner + 1);
        room.addMic({3.0f, 0.0f, true}, 1.0f);
    }
    const EngineRoom::Outputs out = room.render(owner, EngineRoom::impulse(0.1f), 512);
    EXPECT_TRUE(silent(out[0]));
    EXPECT_EQ(room.engine->particleSystems[0], nullptr);
    EXPECT_TRUE(room.engine->room.sources[0].needsImpulseResponse);
}

TEST(EngineProcess, BlockOfZeroFramesTouchesNoOutputAndAdvancesNoCheck)
{
    EngineRoom room;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addSource({0.0f, 0.0f, true}, owner);
        room.addSource({1.0f, 0.0f, true}, owner).secondsSinceCheck = 0.1f;
        room.room().sources[1].needsImpulseResponse = false;
        room.addMic({3.0f, 0.0f, true}, 1.0f);
    }
    float sentinel = 5.0f;
    float* out[8];
    for (float*& channel : out)
        channel = &sentinel;
    const float input = 1.0f;
    const float* in[1] = {&input};
    room.engine->process(in, out, 0, owner);
    EXPECT_EQ(sentinel, 5.0f);
    // The new source (at 100 s since its check) restarts even in an empty block.
    EXPECT_FALSE(room.room().sources[0].needsImpulseResponse);
    EXPECT_NE(room.engine->particleSystems[0], nullptr);
    EXPECT_EQ(room.room().sources[1].secondsSinceCheck, 0.1f);
    EXPECT_EQ(room.room().mics[0].slots[0]->pushedSeconds, 0.0f);
}

namespace
{
// One block of one owner; returns channel 1.
std::vector<float> oneBlock(EngineRoom& room, const float* input, int32_t frames)
{
    std::array<std::vector<float>, 8> block;
    float* out[8];
    for (size_t c = 0; c < 8; ++c)
    {
        block[c].assign(size_t(frames), 0.0f);
        out[c] = block[c].data();
    }
    const float* in[1] = {input};
    room.engine->process(in, out, frames, owner);
    return block[0];
}
} // namespace

// A source flagged while it plays keeps its response, and its tracer rests,
// until its accumulated time reaches the next check.
TEST(EngineProcess, FlaggedSourceKeepsItsResponseUntilItsNextCheck)
{
    EngineRoom room;
    boxRoom(room, {2.0f, 1.0f, true});
    const int32_t frames = 480; // 10 ms
    // Past the first response's crossfade, which a restart would wait for.
    room.render(owner, std::vector<float>(size_t(frames) * 35, 0.0f), frames);
    ConvolutionSlot& slot = *room.room().mics[0].slots[0];
    ASSERT_FALSE(slot.convolver->crossfading());
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.room().sources[0].needsImpulseResponse = true;
    }
    const float since = room.room().sources[0].secondsSinceCheck;
    const std::vector<float> response(slot.impulseResponse.begin(), slot.impulseResponse.end());
    const int32_t iteration = room.engine->particleSystems[0]->iteration;
    const std::vector<float> silence(size_t(frames), 0.0f);
    int blocks = 0;
    while (room.room().sources[0].needsImpulseResponse && blocks < 100)
    {
        EXPECT_TRUE(std::equal(response.begin(), response.end(), slot.impulseResponse.begin(),
                               slot.impulseResponse.end()));
        EXPECT_EQ(room.engine->particleSystems[0]->iteration, iteration);
        oneBlock(room, silence.data(), frames);
        ++blocks;
    }
    EXPECT_EQ(blocks, int(std::ceil((0.25f - since) / 0.01f - 1e-4f)));
    EXPECT_LT(slot.pushedSeconds, 0.011f); // restarted
}

// A moved microphone restarts its sources within a quarter second of audio
// plus one block; the new response then crossfades in over the old one.
TEST(EngineProcess, MovedMicrophoneRestartsWithinAQuarterSecondAndCrossfades)
{
    EngineRoom room;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addSource({0.0f, 0.0f, true}, owner);
        room.addMic({2.0f, 0.0f, true}, 1.0f);
    }
    const int32_t frames = 512;
    const size_t period = 4800; // an impulse every 0.1 s
    auto input = [&](size_t sample) { return sample % period == 0 ? 1.0f : 0.0f; };
    std::vector<float> played;
    std::vector<float> block(static_cast<size_t>(frames), 0.0f);
    auto run = [&](int count) {
        for (int b = 0; b < count; ++b)
        {
            for (size_t k = 0; k < block.size(); ++k)
                block[k] = input(played.size() + k);
            const std::vector<float> out = oneBlock(room, block.data(), frames);
            played.insert(played.end(), out.begin(), out.end());
        }
    };
    run(50);
    const float c = room.engine->atmosphere.speedOfSound;
    const size_t oldDelay = directPeakSample(2.0f, c);
    const size_t newDelay = directPeakSample(5.0f, c);
    const size_t lastImpulse = (played.size() - 1000) / period * period;
    EXPECT_EQ(peakIndex({played.begin() + long(lastImpulse), played.begin() + long(lastImpulse + 1000)}), oldDelay);

    {
        ExclusiveHold hold(room.engine->room.lock);
        room.room().mics[0].pos = Pos{0.0f, 5.0f, true};
        room.room().sources[0].needsImpulseResponse = true; // what Engine::update does for a moved microphone
    }
    const size_t moved = played.size();
    int blocks = 0;
    while (room.room().sources[0].needsImpulseResponse && blocks < 100)
    {
        run(1);
        ++blocks;
    }
    EXPECT_LE(blocks * frames, int(0.25f * 48000.0f) + frames);
    const size_t restart = played.size() - size_t(frames);
    run(60);

    // During the crossfade the old response fades; after it only the new one sounds.
    const size_t during = (restart / period + 1) * period;
    const size_t after = (restart + 9600) / period * period + period;
    ASSERT_GT(during, moved);
    const float oldBefore = std::fabs(played[lastImpulse + oldDelay]);
    EXPECT_LT(std::fabs(played[during + oldDelay]), oldBefore);
    EXPECT_LT(std::fabs(played[after + oldDelay]), 1e-3f * oldBefore);
    EXPECT_EQ(peakIndex({played.begin() + long(after), played.begin() + long(after + 1000)}), newDelay);
}

// After a change of the sample rate nothing of the old response is heard: the
// slots take the new rate's length and partitioning. The microphone is far
// enough for the old response's arrival (3.9 s at 96 kHz) to lie beyond 7.5 s
// at 48 kHz, in partitions that the new response never streams into.
TEST(EngineProcess, SampleRateChangeLeavesNothingOfTheOldResponse)
{
    EngineRoom room;
    const float c = room.engine->atmosphere.speedOfSound;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addSource({0.0f, 0.0f, true}, owner);
        room.addMic({3.9f * c, 0.0f, true}, 1.0f);
    }
    const int32_t frames = 4096;
    auto silence = [](float seconds, float rate) { return std::vector<float>(size_t(seconds * rate), 0.0f); };
    room.engine->changeSampleRate(96000.0);
    room.render(owner, silence(4.0f, 96000.0f), frames); // streams the old response past its arrival
    ASSERT_GE(room.room().mics[0].slots[0]->pushedSeconds, 3.95f);

    room.engine->changeSampleRate(48000.0);
    const ConvolutionSlot& slot = *room.room().mics[0].slots[0];
    EXPECT_EQ(slot.impulseResponse.size(), 360000u);
    EXPECT_EQ(slot.convolver->tail().partitionCount(), size_t(20));
    // The restart, its crossfade, and the first second after it, whose input
    // meets the long blocks' part of the response only as far as it had been
    // streamed when their products were formed.
    room.render(owner, silence(1.2f, 48000.0f), frames);
    std::vector<float> input = silence(8.0f, 48000.0f);
    input[0] = 1.0f;
    const std::vector<float> heard = room.render(owner, input, frames)[0];
    const size_t end = size_t(7.5f * 48000.0f) + size_t(frames);
    EXPECT_NEAR(double(peakIndex({heard.begin(), heard.begin() + long(end)})), double(size_t(48000.0f * 3.9f) + 127), 2.0);
    EXPECT_TRUE(silent({heard.begin() + long(end), heard.end()}));
}

// Room changes less than a crossfade apart: the second restart waits for the
// first crossfade to end, so that the output never steps. Measured as the
// largest change from one sample to the next, against the steady signal's.
TEST(EngineProcess, RestartsInsideARunningCrossfadeNeverStepTheOutput)
{
    EngineRoom room;
    boxRoom(room, {0.7f, 0.0f, true});
    const int32_t frames = 512;
    std::vector<float> input(size_t(48000 * 2), 0.0f);
    for (size_t k = 0; k < input.size(); ++k)
        input[k] = float(std::sin(2.0 * 3.141592653589793 * 50.0 * double(k) / 48000.0));
    auto largestJump = [](const std::vector<float>& signal) {
        float jump = 0.0f;
        for (size_t k = 1; k < signal.size(); ++k)
            jump = std::max(jump, std::fabs(signal[k] - signal[k - 1]));
        return jump;
    };
    auto play = [&](size_t from, size_t to) {
        return room.render(owner, std::vector<float>(input.begin() + long(from), input.begin() + long(to)), frames)[0];
    };
    // A room load: the microphone moves, and every source restarts at the next block.
    auto loadRoom = [&](Pos mic) {
        ExclusiveHold hold(room.engine->room.lock);
        room.room().mics[0].pos = mic;
        room.room().sources[0].needsImpulseResponse = true;
        room.room().sources[0].secondsSinceCheck = 100.0f;
    };
    const size_t tenth = 4608;  // 0.096 s: nine blocks
    // A low tone near the microphone: a steady change per sample that is small
    // against the level, which the far room then lowers.
    const float steady = largestJump(play(0, 24576 + 10 * tenth));
    loadRoom({3.5f, 2.5f, true}); // far: the output drops
    std::vector<float> changed = play(24576 + 10 * tenth, 24576 + 11 * tenth);
    loadRoom({0.7f, 0.5f, true});
    const std::vector<float> rest = play(24576 + 11 * tenth, input.size() / 512 * 512);
    changed.insert(changed.end(), rest.begin(), rest.end());
    ASSERT_GT(steady, 0.0f);
    EXPECT_LT(largestJump(changed), 3.0f * steady);
}

// A restore may grow the source list between the update and the block: the
// lists are then shorter than the sources, and the new source waits, due.
TEST(EngineProcess, SourceBeyondThePerSourceListsWaitsForTheNextUpdate)
{
    EngineRoom room;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addSource({0.0f, 0.0f, true}, owner);
        room.addMic({3.0f, 0.0f, true}, 1.0f);
        room.addMic({0.0f, 3.0f, true}, 2.0f);
        SourceModel extra;
        extra.owner = owner;
        extra.pattern = omniPattern();
        room.room().sources.push_back(extra); // lists not sized
    }
    const EngineRoom::Outputs out = room.render(owner, EngineRoom::impulse(0.1f), 512);
    EXPECT_TRUE(allFinite(out));
    EXPECT_FALSE(silent(out[0]));
    EXPECT_TRUE(room.room().sources[1].needsImpulseResponse);
    EXPECT_EQ(room.engine->particleSystems.size(), 1u);
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.engine->sizePerSourceLists();
    }
    room.render(owner, EngineRoom::impulse(0.02f), 512);
    EXPECT_FALSE(room.room().sources[1].needsImpulseResponse);
    EXPECT_NE(room.room().mics[1].slots[1], nullptr);
}

TEST(EngineProcess, InputSharingTheBufferOfOutputOneIsReadBeforeTheOutputsAreCleared)
{
    EngineRoom separate;
    const EngineRoom::Outputs expected = directSound(separate, 3.0f, 1.0f);
    EngineRoom shared;
    {
        ExclusiveHold hold(shared.engine->room.lock);
        shared.addSource({0.0f, 0.0f, true}, owner);
        shared.addMic({3.0f, 0.0f, true}, 1.0f);
    }
    const std::vector<float> input = EngineRoom::impulse(0.2f);
    std::vector<float> played;
    for (size_t done = 0; done + 512 <= input.size(); done += 512)
    {
        std::vector<float> buffer(input.begin() + long(done), input.begin() + long(done + 512));
        std::array<std::vector<float>, 7> others;
        float* out[8] = {buffer.data()};
        for (size_t c = 0; c < 7; ++c)
        {
            others[c].assign(512, 0.0f);
            out[c + 1] = others[c].data();
        }
        const float* in[1] = {buffer.data()};
        shared.engine->process(in, out, 512, owner);
        played.insert(played.end(), buffer.begin(), buffer.end());
    }
    ASSERT_EQ(played.size(), expected[0].size());
    for (size_t k = 0; k < played.size(); ++k)
        ASSERT_EQ(played[k], expected[0][k]) << k;
}

// The tracing work of one call is bounded by its share of the block: in a
// tiny room the look-ahead alone would run dozens of iterations in the first
// block, and four microphones' collection does not fit in one short block.
TEST(EngineProcess, TracingWorkPerCallIsBoundedByTheBudget)
{
    EngineRoom room;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addBox(-0.2f, -0.2f, 0.2f, 0.2f);
        room.addSource({0.0f, 0.05f, true}, owner);
        for (float x : {-0.1f, 0.0f, 0.1f, 0.15f})
            room.addMic({x, 0.0f, true}, 1.0f);
    }
    // The call's share in beam passes on the stand-in clock.
    const int64_t shareNs = int64_t(BlockSchedule::tracingShareOfBlock * 128.0 / 48000.0 * 1e9);
    const int64_t budget = shareNs / EngineRoom::passTime;
    std::vector<float> block(128, 0.0f);
    bool stoppedBetweenMicrophones = false;
    for (int b = 1; b <= 20; ++b)
    {
        SCOPED_TRACE(b);
        oneBlock(room, block.data(), 128);
        const ParticleSystem& tracer = *room.engine->particleSystems[0];
        EXPECT_GT(tracer.stepWork, 0);
        EXPECT_LT(tracer.stepWork, budget + 360);
        stoppedBetweenMicrophones = stoppedBetweenMicrophones || tracer.collecting;
    }
    EXPECT_TRUE(stoppedBetweenMicrophones);
    EXPECT_GE(room.engine->particleSystems[0]->iteration, 8);
}

// The call that restarts a source (its first start, and a later restart after
// a move) has spent its time on the restart: the trace begins with the least
// step, the moves and one microphone's collection, and goes on at its share
// in the next call.
TEST(EngineProcess, CallThatRestartsASourceTakesTheLeastTracingStep)
{
    EngineRoom room;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addBox(-2.0f, -1.5f, 2.0f, 1.5f);
        room.addSource({0.0f, 0.0f, true}, owner);
        for (float x : {-1.0f, -0.5f, 0.5f, 1.0f})
            room.addMic({x, 1.0f, true}, 1.0f);
    }
    std::vector<float> block(512, 0.0f);
    const auto expectLeastStepThenShare = [&] {
        const ParticleSystem& tracer = *room.engine->particleSystems[0];
        EXPECT_EQ(tracer.stepWork, 2 * ParticleSystem::particleCount);
        EXPECT_EQ(tracer.nextMic, 1u);
        oneBlock(room, block.data(), 512);
        EXPECT_GT(tracer.stepWork, 4 * ParticleSystem::particleCount);
    };
    oneBlock(room, block.data(), 512);
    expectLeastStepThenShare();

    for (int b = 0; b < 30; ++b)
        oneBlock(room, block.data(), 512);
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.room().mics[0].pos = Pos{-1.2f, 1.0f, true};
        room.room().sources[0].needsImpulseResponse = true;
    }
    for (int b = 0; b < 30 && room.room().sources[0].needsImpulseResponse; ++b)
        oneBlock(room, block.data(), 512);
    ASSERT_FALSE(room.room().sources[0].needsImpulseResponse);
    expectLeastStepThenShare();
}

// The tracing share lets the tracing run ahead of playback in a small reverberant
// room with eight microphones (a short iteration, many collections): the
// streamed response is never held back waiting for the tracer.
TEST(EngineProcess, TracingKeepsAheadOfPlaybackInASmallRoomWithEightMicrophones)
{
    for (int32_t frames : {128, 512})
    {
        SCOPED_TRACE(frames);
        EngineRoom room;
        {
            ExclusiveHold hold(room.engine->room.lock);
            room.addBox(-2.0f, -1.5f, 2.0f, 1.5f, 0.98f);
            room.addSource({-1.5f, -0.9f, true}, owner);
            for (int m = 0; m < 8; ++m)
                room.addMic({-1.6f + 0.45f * float(m), 1.0f - 0.6f * float(m % 3), true}, float(m + 1));
        }
        const float seconds = 1.0f;
        room.render(owner, std::vector<float>(size_t(seconds * 48000.0f), 0.0f), frames);
        for (const MicModel& mic : room.room().mics)
        {
            const ConvolutionSlot& slot = *mic.slots[0];
            EXPECT_GE(slot.pushedSeconds, seconds - 0.05f); // the first blocks start the trace
            EXPECT_GE(slot.computedSeconds, slot.pushedSeconds);
        }
        EXPECT_TRUE(room.engine->particleSystems[0]->running);
    }
}

// A trace that stops at the iteration cap streams the rest of its response
// (zeros beyond its last arrivals) instead of leaving the previous one there:
// after a full trace of a reverberant room, a trace capped at three iterations
// leaves nothing audible past its early arrivals.
TEST(EngineProcess, TraceEndedAtTheCapStreamsTheRestOfTheResponse)
{
    EngineRoom room;
    boxRoom(room, {2.0f, 1.0f, true});
    const int32_t frames = 512;
    const std::vector<float> silence(size_t(1.3f * 48000.0f) / 512 * 512, 0.0f);
    std::vector<float> impulse(48000, 0.0f);
    impulse[0] = 1.0f;
    const size_t late = 14400;  // 0.3 s: past every arrival of three iterations
    auto lateEnergy = [&](const std::vector<float>& heard) {
        double sum = 0.0;
        for (size_t k = late; k < heard.size(); ++k)
            sum += double(heard[k]) * double(heard[k]);
        return sum;
    };
    room.render(owner, silence, frames);
    ASSERT_GT(lateEnergy(room.render(owner, impulse, frames)[0]), 0.0);  // the full trace's reverberation

    {
        ExclusiveHold hold(room.engine->room.lock);
        room.engine->particleSystems[0]->maxIterations = 3;
        room.room().sources[0].needsImpulseResponse = true;
        room.room().sources[0].secondsSinceCheck = 100.0f;
    }
    room.render(owner, silence, frames);
    EXPECT_EQ(room.engine->particleSystems[0]->iteration, 3);
    EXPECT_FALSE(room.engine->particleSystems[0]->running);
    EXPECT_EQ(lateEnergy(room.render(owner, impulse, frames)[0]), 0.0);
}

// Denormals are flushed inside the call, whatever the caller's mode, and the
// caller's mode comes back: a denormal input gives exact zeros where a tiny
// normal one is heard.
TEST(EngineProcess, FlushesDenormalsInsideTheCallAndRestoresTheCallersMode)
{
#if defined(__SSE__) || defined(__x86_64__)
    EngineRoom room;
    {
        ExclusiveHold hold(room.engine->room.lock);
        room.addSource({0.0f, 0.0f, true}, owner);
        room.addMic({3.0f, 0.0f, true}, 1.0f);
    }
    const int32_t frames = 1024;  // holds the direct sound's arrival (544 samples)
    room.render(owner, std::vector<float>(size_t(frames) * 16, 0.0f), frames);  // past the first fade-in
    const unsigned int before = _mm_getcsr();
    _mm_setcsr(before & ~0x8040u);  // neither flush-to-zero nor denormals-are-zero
    const unsigned int callers = _mm_getcsr();
    const std::vector<float> denormal(size_t(frames), 1.0e-39f);
    const std::vector<float> tiny(size_t(frames), 1.0e-30f);
    const std::vector<float> flushed = oneBlock(room, denormal.data(), frames);
    const unsigned int after = _mm_getcsr();
    const std::vector<float> heard = oneBlock(room, tiny.data(), frames);
    _mm_setcsr(before);
    EXPECT_EQ(after, callers);
    EXPECT_TRUE(silent(flushed));
    EXPECT_FALSE(silent(heard));
#endif
}

// A host's sample rate is used as given: rates no host should send must still
// give finite (silent) outputs, never a crash.
TEST(EngineProcess, DegenerateSampleRatesGiveFiniteOutput)
{
    for (float rate : {0.0f, -48000.0f, notANumber, std::numeric_limits<float>::infinity(), 1.0e12f})
    {
        SCOPED_TRACE(rate);
        EngineRoom room;
        {
            ExclusiveHold hold(room.engine->room.lock);
            room.engine->sampleRate = rate;
            room.addBox(-4.0f, -3.0f, 5.0f, 4.0f);
            room.addSource({0.0f, 0.0f, true}, owner);
            room.addMic({2.0f, 1.0f, true}, 1.0f);
        }
        EXPECT_TRUE(allFinite(room.render(owner, EngineRoom::impulse(0.05f), 256)));
    }
}
