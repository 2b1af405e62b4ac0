// The schedule of the audio path's heavy work (BlockSchedule), through
// Engine::process as hosts call it: the tracing bounded by time on each host
// thread (on the stand-in clock, where a step's time is its work), and the
// long-block finishes of the convolvers it seats.

#include "AudioFFT.hpp"
#include "ConvolverTestSupport.hpp"
#include "EngineRoom.hpp"
#include "TransformCounter.hpp"
#include "TwoStageFFTConvolver.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace
{
using fftconvolver::TwoStageFFTConvolver;
using namespace convolvertest;

constexpr int64_t beams = ParticleSystem::particleCount;

// Sources of the given owners and eight microphones in a reverberant 2 m x
// 1.5 m room: short iterations, many collections, so that the traces stay
// behind the look-ahead and every call traces all it may.
void crampedRoom(EngineRoom& room, const std::vector<int32_t>& owners)
{
    ExclusiveHold hold(room.engine->room.lock);
    room.addBox(-1.0f, -0.75f, 1.0f, 0.75f, 0.98f);
    for (size_t s = 0; s < owners.size(); ++s)
        room.addSource({-0.7f + 0.5f * float(s), -0.5f, true}, owners[s]);
    for (int m = 0; m < 8; ++m)
        room.addMic({-0.8f + 0.22f * float(m), 0.5f - 0.3f * float(m % 3), true}, float(m + 1));
}

// A share (the tracing's by default) of a call of frames at 48 kHz, ns.
int64_t shareOf(int32_t frames, double share = BlockSchedule::tracingShareOfBlock)
{
    return int64_t(share * double(frames) / 48000.0 * 1e9);
}

// A block of silence and the eight outputs an instance's call writes.
struct SilentBlock
{
    explicit SilentBlock(int32_t frames) : frames(frames), input(size_t(frames), 0.0f)
    {
        for (size_t c = 0; c < 8; ++c)
        {
            outputs[c].assign(size_t(frames), 0.0f);
            out[c] = outputs[c].data();
        }
    }
    void play(Engine& engine, int32_t owner)
    {
        const float* in[1] = {input.data()};
        engine.process(in, out, frames, owner);
    }

    int32_t frames;
    std::vector<float> input;
    std::array<std::vector<float>, 8> outputs;
    float* out[8];
};

// Blocks of silence of one owner, whose source is at position; returns the
// beam passes its tracer did in all of them, and checks each call against
// its share plus the least step on a stand-in clock of passTime ns per pass.
int64_t traceBlocks(EngineRoom& room, int32_t owner, size_t position, int32_t frames, int blocks, int64_t passTime)
{
    SilentBlock block(frames);
    const auto tracedSoFar = [&room, position] {
        const ParticleSystem* tracer = room.engine->particleSystems[position].get();
        return tracer != nullptr ? tracer->traceWork : 0;
    };
    int64_t work = 0;
    for (int b = 0; b < blocks; ++b)
    {
        const int64_t traced = tracedSoFar();
        block.play(*room.engine, owner);
        const int64_t now = tracedSoFar();
        const int64_t call = now >= traced ? now - traced : now; // a restart begins the count anew
        EXPECT_LE(call * passTime, shareOf(frames) + 2 * beams * passTime) << "block " << b;
        work += call;
    }
    return work;
}
} // namespace

// On a clock twice as slow (a machine half as fast) a second of blocks traces
// half as much, and no call spends more than its share plus the least step.
TEST(BlockSchedule, ASlowerClockHalvesTheTracingAndNoCallExceedsItsShare)
{
    for (int32_t frames : {128, 512})
    {
        SCOPED_TRACE(frames);
        int64_t work[2] = {};
        for (int64_t slower : {1, 2})
        {
            EngineRoom room;
            const int64_t passTime = EngineRoom::passTime * slower;
            room.engine->schedule.useStandInClock(passTime);
            crampedRoom(room, {1});
            work[slower - 1] = traceBlocks(room, 1, 0, frames, 48000 / frames, passTime);
            const ConvolutionSlot& slot = *room.room().mics[0].slots[0];
            ASSERT_LT(slot.computedSeconds - slot.pushedSeconds, 0.1f) << "the trace kept up: not bounded by time";
        }
        EXPECT_NEAR(double(work[0]) / double(work[1]), 2.0, 0.1);
    }
}

// The tracing takes what the cycle's other work leaves below the load ceiling,
// at most its share and never less than its floor: on a stand-in clock that
// charges each call a fixed time outside the tracing, a second of blocks
// traces that share of the second.
TEST(BlockSchedule, HeavierOtherWorkLeavesLessTracingButNeverLessThanTheFloor)
{
    const int32_t frames = 512;
    const int blocks = 48000 / frames;
    const double blockNs = double(frames) / 48000.0 * 1e9;
    for (double load : {0.0, 0.1, 0.3, 0.6})
    {
        SCOPED_TRACE(load);
        EngineRoom room;
        room.engine->schedule.useStandInClock(EngineRoom::passTime, 0, int64_t(load * blockNs));
        crampedRoom(room, {1});
        const int64_t work = traceBlocks(room, 1, 0, frames, blocks, EngineRoom::passTime);
        const double expected =
            std::min(BlockSchedule::tracingShareOfBlock,
                     std::max(BlockSchedule::tracingFloorOfBlock, BlockSchedule::loadCeilingOfBlock - load));
        EXPECT_NEAR(double(work * EngineRoom::passTime) / (double(blocks) * blockNs), expected, 0.1 * expected);
    }
}

// The grant follows the cycles before; a cycle whose calls turn out far
// heavier (a burst of restarts, a busy core) traces only what its load leaves
// below the cycle's limit, from its first heavy call on, and never less than
// the floor.
TEST(BlockSchedule, ACycleHeavierThanTheOnesBeforeTracesOnlyWhatItsLoadLeaves)
{
    const int32_t frames = 512;
    const double blockNs = double(frames) / 48000.0 * 1e9;
    const int64_t part = beams * EngineRoom::passTime;
    for (double heavier : {0.7, 0.9})
    {
        SCOPED_TRACE(heavier);
        EngineRoom room;
        room.engine->schedule.useStandInClock(EngineRoom::passTime, 0, int64_t(0.1 * blockNs));
        crampedRoom(room, {1});
        traceBlocks(room, 1, 0, frames, 48000 / frames, EngineRoom::passTime);
        room.engine->schedule.useStandInClock(EngineRoom::passTime, 0, int64_t(heavier * blockNs));
        const ParticleSystem& tracer = *room.engine->particleSystems[0];
        const int64_t before = tracer.traceWork;
        SilentBlock(frames).play(*room.engine, 1);
        ASSERT_TRUE(tracer.running);
        const double left = std::max(BlockSchedule::tracingFloorOfBlock, BlockSchedule::cycleLimitOfBlock - heavier);
        EXPECT_LE((tracer.traceWork - before) * EngineRoom::passTime, shareOf(frames, left) + part);
    }
}

// Hosts that run instances on several threads at once: each thread traces on
// its own share, so two instances on two threads trace twice as much as the
// same two in turn on one thread.
TEST(BlockSchedule, EachHostThreadTracesOnItsOwnShare)
{
    const int32_t frames = 512;
    const int blocks = 94;
    int64_t work[2] = {};
    for (bool parallel : {false, true})
    {
        SCOPED_TRACE(parallel ? "two threads" : "one thread");
        EngineRoom room;
        crampedRoom(room, {1, 2});
        int64_t done[2] = {};
        if (parallel)
        {
            std::thread first([&] { done[0] = traceBlocks(room, 1, 0, frames, blocks, EngineRoom::passTime); });
            std::thread second([&] { done[1] = traceBlocks(room, 2, 1, frames, blocks, EngineRoom::passTime); });
            first.join();
            second.join();
        }
        else
        {
            for (int b = 0; b < blocks; ++b)
            {
                done[0] += traceBlocks(room, 1, 0, frames, 1, EngineRoom::passTime);
                done[1] += traceBlocks(room, 2, 1, frames, 1, EngineRoom::passTime);
            }
        }
        work[parallel ? 1 : 0] = done[0] + done[1];
    }
    EXPECT_NEAR(double(work[1]) / double(work[0]), 2.0, 0.2);
}

// With host blocks of an eighth of a head block, the call that completes a
// head block (and does every convolver's head work) does no long-stage
// finish: only the input's own forward transforms where its long blocks end.
// The finishes of eight convolvers seated on one input land in other calls.
TEST(BlockSchedule, ShortHostBlocksFinishTheLongStagesOutsideTheHeadBlocksLastCall)
{
    const size_t head = 512, tail = 4096, u = 4 * tail, chunk = 64;
    const size_t length = 2 * u + 3 * u;
    std::mt19937 rng(12);
    const std::vector<float> response = noise(length, rng, 1e-5f);
    auto input = std::make_shared<fftconvolver::SourceInput>(0);
    std::vector<TwoStageFFTConvolver> convolvers(8);
    for (size_t seat = 0; seat < convolvers.size(); ++seat)
    {
        TwoStageFFTConvolver& c = convolvers[seat];
        ASSERT_TRUE(c.init(head, tail, nullptr, length, input, BlockSchedule::finishPoints(seat, head, tail)));
        c.endCrossfade();
        c.updateRange(response.data(), length, 0, static_cast<int>(length));
    }
    const auto longTransforms = [] {
        return testsupport::transformsOnThisThread(8192) + testsupport::transformsOnThisThread(32768);
    };
    std::vector<float> out(chunk);
    uint64_t elsewhere = 0;
    for (size_t played = 0; played < 3 * u;)
    {
        const std::vector<float> block = noise(chunk, rng);
        const uint64_t before = longTransforms();
        ASSERT_EQ(input->chunk(chunk), chunk);
        input->take(block.data(), chunk);
        for (TwoStageFFTConvolver& c : convolvers)
            c.processChunk(out.data(), chunk);
        input->advance();
        played += chunk;
        const uint64_t done = longTransforms() - before;
        if (played % head == 0)
        {
            SCOPED_TRACE(testing::Message() << "head block ending at " << played);
            EXPECT_LE(done, uint64_t(played % tail == 0) + uint64_t(played % u == 0));
        }
        else
            elsewhere += done;
    }
    // Every convolver's inverse of every middle and long block it finished.
    EXPECT_GE(elsewhere, 8u * (3 * u / tail - 1 + 3 - 1));
}


namespace
{
// The objects of sources' first starts made so far: slots, and tracers'
// storage in parts of its beams.
size_t startObjects(const Engine& engine)
{
    const size_t beamsPerPart = (size_t(beams) + BlockSchedule::tracerParts - 1) / BlockSchedule::tracerParts;
    size_t made = 0;
    for (const std::unique_ptr<ParticleSystem>& tracer : engine.particleSystems)
    {
        if (tracer == nullptr)
            continue;
        size_t prepared = 0;
        for (const Particle& particle : tracer->particles)
            prepared += particle.bandGains.size() == size_t(engine.binCount) ? 1 : 0;
        made += (prepared + beamsPerPart - 1) / beamsPerPart;
    }
    for (const MicModel& mic : engine.room.mics)
        for (const std::unique_ptr<ConvolutionSlot>& slot : mic.slots)
            made += slot != nullptr ? 1 : 0;
    return made;
}

// Eight instances of one source each in the cramped room, on a stand-in clock
// whose first-start steps take stepTime ns; returns their owners.
std::vector<int32_t> eightInstances(EngineRoom& room, int64_t stepTime)
{
    room.engine->schedule.useStandInClock(EngineRoom::passTime, stepTime);
    std::vector<int32_t> owners;
    for (int32_t s = 0; s < 8; ++s)
        owners.push_back(s + 1);
    crampedRoom(room, owners);
    return owners;
}
// One source's first start in the cramped room, at 128 and 512 frames, on a
// stand-in clock whose start steps take twice a cycle's start share: calls
// check(room, block, play) per block until play (one call of the instance)
// says the source has restarted, and expects that within a second.
void startOneSourceSlowly(const std::function<bool(EngineRoom&, int, const std::function<bool()>&)>& check)
{
    for (int32_t frames : {128, 512})
    {
        SCOPED_TRACE(frames);
        EngineRoom room;
        room.engine->schedule.useStandInClock(EngineRoom::passTime,
                                              2 * shareOf(frames, BlockSchedule::startShareOfBlock));
        crampedRoom(room, {1});
        SilentBlock block(frames);
        const std::function<bool()> play = [&] {
            block.play(*room.engine, 1);
            return !room.room().sources[0].needsImpulseResponse;
        };
        bool started = false;
        for (int b = 0; b < 48000 / frames && !started; ++b)
            started = check(room, b, play);
        EXPECT_TRUE(started);
    }
}
} // namespace

// Eight instances that appear together with eight microphones (a project
// opens) make their slots and tracers within the start share of each host
// cycle, not a source's worth in one call: on a stand-in clock where each
// step takes half the share of a 512-frame cycle, no cycle makes more than
// its share allows (plus the step that overspends it), and every source still
// starts within a second.
TEST(BlockSchedule, SourcesStartedTogetherMakeTheirObjectsWithinEachCyclesStartShare)
{
    const int64_t stepTime = shareOf(512, BlockSchedule::startShareOfBlock) / 2;
    for (int32_t frames : {128, 512})
    {
        SCOPED_TRACE(frames);
        EngineRoom room;
        const std::vector<int32_t> owners = eightInstances(room, stepTime);
        SilentBlock block(frames);
        for (int b = 0; b < 48000 / frames; ++b)
        {
            int64_t spent = 0;
            for (int32_t owner : owners)
            {
                block.play(*room.engine, owner);
                spent += room.engine->schedule.startSpentInCall();
            }
            ASSERT_LE(spent, shareOf(frames, BlockSchedule::startShareOfBlock) + stepTime) << "block " << b;
        }
        for (size_t s = 0; s < owners.size(); ++s)
        {
            EXPECT_FALSE(room.room().sources[s].needsImpulseResponse) << "source " << s << " has not started";
            ASSERT_NE(room.engine->particleSystems[s], nullptr);
            EXPECT_GT(room.engine->particleSystems[s]->traceWork, 0);
        }
    }
}

// A first start whose steps spend more than the cycle's start share restarts
// its source in a later call than the one that made its last object: no call
// carries both a step past the share and the restart's own work.
TEST(BlockSchedule, ASourceWhoseStepsOverspentTheStartShareRestartsInALaterCall)
{
    startOneSourceSlowly([](EngineRoom& room, int b, const std::function<bool()>& play) {
        const size_t before = startObjects(*room.engine);
        const bool started = play();
        EXPECT_FALSE(started && startObjects(*room.engine) != before) << "block " << b;
        return started;
    });
}

// A call whose own first-start steps took much of its block traces only up to
// the call's ceiling, or what the cycle lacks of the tracing's floor, and a
// later call of the cycle traces what it leaves: on a stand-in clock whose
// start steps take the given share of a 512-frame block, one of two
// instances (the first with one running source, the second with two) makes
// the objects of a new source beside its running ones.
TEST(BlockSchedule, ACallThatSpentItsBlockOnStartStepsTracesOnlyUpToItsCeiling)
{
    const int32_t frames = 512;
    const int64_t part = beams * EngineRoom::passTime;
    const struct
    {
        double stepShare;  // a start step's time, share of the block
        int32_t starting;  // the instance that starts the new source: 1 calls first in each cycle, 2 last
    } cases[] = {{0.05, 1}, {0.1, 1}, {0.2, 1}, {0.1, 2}, {0.3, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.stepShare << " of a block per step, instance " << c.starting);
        const int64_t stepTime = shareOf(frames, c.stepShare);
        EngineRoom room;
        room.engine->schedule.useStandInClock(EngineRoom::passTime, stepTime);
        crampedRoom(room, {1, 2, 2});
        SilentBlock block(frames);
        for (int b = 0; b < 48000 / frames; ++b)
            for (int32_t owner : {1, 2})
                block.play(*room.engine, owner);
        {
            ExclusiveHold hold(room.engine->room.lock);
            room.addSource({0.3f, 0.4f, true}, c.starting);
        }
        // The tracing of each instance's running sources in its call of the
        // cycle, and the starting instance's start steps in its call, ns.
        int64_t traced[2] = {};
        int64_t steps = 0;
        const auto play = [&](int32_t owner) {
            const auto work = [&] {
                int64_t sum = 0;
                for (size_t s = 0; s < 3; ++s)
                    if (room.room().sources[s].owner == owner)
                        sum += room.engine->particleSystems[s]->traceWork;
                return sum;
            };
            const int64_t before = work();
            block.play(*room.engine, owner);
            traced[owner - 1] = (work() - before) * EngineRoom::passTime;
            if (owner == c.starting)
                steps = room.engine->schedule.startSpentInCall();
        };
        int limited = 0;
        for (int b = 0; b < 48000 / frames && room.room().sources[3].needsImpulseResponse; ++b)
        {
            SCOPED_TRACE(b);
            play(1);
            play(2);
            for (size_t s = 0; s < 3; ++s)
                ASSERT_TRUE(room.engine->particleSystems[s]->running);
            const int64_t own = traced[c.starting - 1];
            const int64_t tracedBefore = c.starting == 2 ? traced[0] : 0;
            if (steps == 0 || (own == 0 && tracedBefore == 0))
                continue; // no start step, or the cycle's turn fell on a later tracer
            ++limited;
            // Each of the call's tracers may end its step a part past its time.
            const int64_t floorLeft =
                std::max<int64_t>(shareOf(frames, BlockSchedule::tracingFloorOfBlock) - tracedBefore, 0);
            EXPECT_LE(steps + own,
                      std::max(shareOf(frames, BlockSchedule::callCeilingOfBlock), steps + floorLeft) + 2 * part);
            if (c.starting == 1)
            {
                EXPECT_GE(traced[0] + traced[1], shareOf(frames) - part) << "the cycle traced less than its grant";
            }
        }
        EXPECT_FALSE(room.room().sources[3].needsImpulseResponse) << "the new source has not started";
        EXPECT_GT(limited, 0);
    }
}

// Instances that start together spread each cycle's start share over several
// calls: on a stand-in clock whose start steps take the given share of a
// 512-frame block, no call's steps take more than the call's own start share
// (plus the step that overspends it), and every source still starts within a
// second.
TEST(BlockSchedule, NoCallTakesMoreThanItsOwnStartShare)
{
    for (double stepShare : {0.02, 0.05})
        for (int32_t frames : {128, 512})
        {
            SCOPED_TRACE(testing::Message() << stepShare << " of a block per step, " << frames << " frames");
            const int64_t stepTime = shareOf(512, stepShare);
            EngineRoom room;
            const std::vector<int32_t> owners = eightInstances(room, stepTime);
            SilentBlock block(frames);
            for (int b = 0; b < 48000 / frames; ++b)
                for (int32_t owner : owners)
                {
                    block.play(*room.engine, owner);
                    ASSERT_LE(room.engine->schedule.startSpentInCall(),
                              shareOf(frames, BlockSchedule::callStartShareOfBlock) + stepTime)
                        << "block " << b;
                }
            for (size_t s = 0; s < owners.size(); ++s)
                EXPECT_FALSE(room.room().sources[s].needsImpulseResponse) << "source " << s << " has not started";
        }
}

// A first start brings each slot's memory in over steps after the one that
// makes it: no call both makes a slot and brings in all its pages, a slot
// takes in its source's input only once they are in, and the source restarts
// when every slot's memory is in, within a second. On a stand-in clock where
// a slot's steps together take twice a cycle's start share.
TEST(BlockSchedule, AFirstStartBringsItsSlotsMemoryInOverLaterCalls)
{
    startOneSourceSlowly([](EngineRoom& room, int b, const std::function<bool()>& play) {
        std::vector<bool> absent;
        for (const MicModel& mic : room.room().mics)
            absent.push_back(mic.slots.empty() || mic.slots[0] == nullptr);
        const bool started = play();
        bool anyIn = false;
        const fftconvolver::SourceInput* input = nullptr;
        for (size_t m = 0; m < absent.size(); ++m)
        {
            const ConvolutionSlot* slot = room.room().mics[m].slots[0].get();
            const bool in = slot != nullptr && slot->convolver->pagesIn();
            EXPECT_FALSE(absent[m] && in) << "block " << b << ": slot " << m << " made and brought in at once";
            EXPECT_TRUE(!started || in) << "block " << b << ": restarted before slot " << m << " was in";
            anyIn = anyIn || in;
            if (slot != nullptr)
                input = slot->input.get();
        }
        if (!anyIn && input != nullptr)
        {
            EXPECT_EQ(input->headLine().blocksAdvanced(), 0u) << "block " << b << ": input taken before a slot was in";
        }
        return started;
    });
}
