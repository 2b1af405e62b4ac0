#include "EngineRoom.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

// The process-wide count of running tracers (Engine::runningTracers), the
// sharing of a thread's tracing time by its instances' tracers and the pacing
// of restarts, through Engine::process as hosts call it.

namespace
{
constexpr int32_t owners[] = {1, 2};

// The tracers whose running flag is set; read while no block runs.
int32_t runningFlags(const Engine& engine)
{
    int32_t count = 0;
    for (const std::unique_ptr<ParticleSystem>& tracer : engine.particleSystems)
        count += tracer != nullptr && tracer->running ? 1 : 0;
    return count;
}

// Blocks of every instance in turn, as one audio thread runs them.
void play(EngineRoom& room, float seconds, const std::vector<int32_t>& players = {owners[0], owners[1]})
{
    std::vector<float> input(512, 0.0f);
    std::array<std::vector<float>, 8> outputs;
    float* out[8];
    for (size_t c = 0; c < 8; ++c)
    {
        outputs[c].assign(input.size(), 0.0f);
        out[c] = outputs[c].data();
    }
    const float* in[1] = {input.data()};
    for (int b = 0; b < int(seconds * 48000.0f / 512.0f); ++b)
        for (int32_t owner : players)
            room.engine->process(in, out, 512, owner);
}
} // namespace

// Every trace is counted while it runs and only then: whatever ends it (its
// finish, a removed source, the default room, a sample-rate change, a room
// load) lowers the count, and a restart of a running trace counts it once.
TEST(TracingShare, RunningTracerCountFollowsEveryTraceThatStartsEndsOrGoes)
{
    const struct
    {
        const char* name;
        bool walls;                          // a box: traces run for seconds; none: they end at once
        std::function<void(Engine&)> event;  // on the host's main thread
        int32_t afterEvent;                  // counted right after the event
        int32_t afterBlocks;                 // and after a second of blocks
    } cases[] = {
        {"traces finish", false, [](Engine&) {}, 0, 0},
        {"one source removed", true, [](Engine& e) { e.removeOwner(owners[1]); }, 1, 1},
        {"every owner gone: the default room",
         true,
         [](Engine& e) {
             e.removeOwner(owners[0]);
             e.removeOwner(owners[1]);
         },
         0, 0},
        {"sample-rate change", true, [](Engine& e) { e.changeSampleRate(44100.0); }, 0, 2},
        {"room load", true, [](Engine& e) { e.applyControllerState(nlohmann::json::parse("{\"room\":{}}"), 5); }, 0,
         2},
        {"restart of running traces",
         true,
         [](Engine& e) {
             ExclusiveHold hold(e.room.lock);
             e.room.flagEverySourceForRestart();
         },
         2, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineRoom room;
        Engine& engine = *room.engine;
        for (int32_t owner : owners)
            engine.registerOwner(owner);
        {
            ExclusiveHold hold(engine.room.lock);
            if (c.walls)
                room.addBox(-4.0f, -3.0f, 5.0f, 4.0f);
            room.addSource({0.0f, 0.0f, true}, owners[0]);
            room.addSource({1.0f, 0.5f, true}, owners[1]);
            room.addMic({2.0f, 1.0f, true}, 1.0f);
            room.addMic({-1.0f, 2.0f, true}, 2.0f);
            engine.needsUpdate = true;
        }
        play(room, 0.1f);
        EXPECT_EQ(engine.runningTracers.load(), c.walls ? 2 : 0);
        EXPECT_EQ(engine.runningTracers.load(), runningFlags(engine));

        c.event(engine);
        EXPECT_EQ(engine.runningTracers.load(), c.afterEvent);
        EXPECT_EQ(engine.runningTracers.load(), runningFlags(engine));

        play(room, 1.0f);
        EXPECT_EQ(engine.runningTracers.load(), c.afterBlocks);
        EXPECT_EQ(engine.runningTracers.load(), runningFlags(engine));
    }
}

// The instances' tracers on one thread share its tracing time: each cycle's
// tracing stays within the cycle's share plus the least step, the tracers take
// turns, and over a second each source has traced about as much as the others.
TEST(TracingShare, RunningTracersOfAllInstancesOnAThreadShareItsTimeFairly)
{
    EngineRoom room;
    Engine& engine = *room.engine;
    std::vector<int32_t> players;
    {
        ExclusiveHold hold(engine.room.lock);
        room.addBox(-2.0f, -1.5f, 2.0f, 1.5f, 0.98f);
        for (int32_t s = 0; s < 4; ++s)
        {
            players.push_back(20 + s);
            room.addSource({-1.5f + 0.8f * float(s), -0.9f + 0.1f * float(s % 2), true}, players.back());
        }
        for (int m = 0; m < 8; ++m)
            room.addMic({-1.6f + 0.45f * float(m), 1.0f - 0.6f * float(m % 3), true}, float(m + 1));
    }
    const int64_t beams = ParticleSystem::particleCount;
    const int64_t shareNs = int64_t(BlockSchedule::tracingShareOfBlock * 512.0 / 48000.0 * 1e9);
    // A cycle's share in beam passes on the stand-in clock, plus the least step.
    const int64_t cycleWork = shareNs / EngineRoom::passTime + 2 * beams;
    // The sources restart a block apart.
    play(room, 4.0f * 512.0f / 48000.0f, players);
    const auto work = [&engine](size_t s) { return engine.particleSystems[s]->traceWork; };
    std::vector<int64_t> before(players.size());
    for (size_t s = 0; s < players.size(); ++s)
        before[s] = work(s);
    for (int b = 0; b < 94; ++b)
    {
        SCOPED_TRACE(b);
        int64_t cycle = 0;
        for (size_t s = 0; s < players.size(); ++s)
            cycle -= work(s);
        play(room, 512.0f / 48000.0f, players);
        for (size_t s = 0; s < players.size(); ++s)
        {
            ASSERT_TRUE(engine.particleSystems[s]->running);
            cycle += work(s);
        }
        EXPECT_LE(cycle, cycleWork);
    }
    std::vector<int64_t> done(players.size());
    for (size_t s = 0; s < players.size(); ++s)
        done[s] = work(s) - before[s];
    const auto [least, most] = std::minmax_element(done.begin(), done.end());
    EXPECT_GT(*least, 0);
    EXPECT_LE(double(*most), 1.2 * double(*least));
}

// Sources that fall due together (a room load, a new microphone) restart a
// source's worth of slots per block over all instances, not all in one block:
// every restart clears and crossfades all of its source's slots. A lone
// restart is never delayed.
TEST(RestartShare, SourcesDueTogetherRestartOneBlockApart)
{
    EngineRoom room;
    Engine& engine = *room.engine;
    {
        ExclusiveHold hold(engine.room.lock);
        room.addBox(-4.0f, -3.0f, 5.0f, 4.0f);
        room.addSource({0.0f, 0.0f, true}, owners[0]);
        room.addSource({1.0f, 0.5f, true}, owners[1]);
        for (int m = 0; m < 8; ++m)
            room.addMic({-1.6f + 0.45f * float(m), 1.0f - 0.6f * float(m % 3), true}, float(m + 1));
    }
    const auto due = [&engine] {
        int count = 0;
        for (const SourceModel& source : engine.room.sources)
            count += source.needsImpulseResponse ? 1 : 0;
        return count;
    };
    const float block = 512.0f / 48000.0f;
    play(room, block);
    EXPECT_EQ(due(), 1) << "the first start of two sources";
    play(room, block);
    EXPECT_EQ(due(), 0);

    play(room, 0.5f); // past the crossfades
    {
        ExclusiveHold hold(engine.room.lock);
        engine.room.flagEverySourceForRestart();
    }
    play(room, block);
    EXPECT_EQ(due(), 1) << "a room-wide restart";
    play(room, block);
    EXPECT_EQ(due(), 0);

    play(room, 0.5f);
    {
        ExclusiveHold hold(engine.room.lock);
        engine.room.sources[1].flagForRestart();
    }
    play(room, block);
    EXPECT_EQ(due(), 0) << "a lone restart";
}

// Instances that start together (a project opens) get their slots over several
// blocks, a source's worth per block; their sources' inputs still complete
// their long blocks in different calls, as inputs made in one block would.
TEST(RestartShare, SourcesStartedTogetherCompleteTheirLongBlocksInDifferentCalls)
{
    EngineRoom room;
    Engine& engine = *room.engine;
    std::vector<int32_t> players;
    {
        ExclusiveHold hold(engine.room.lock);
        room.addBox(-4.0f, -3.0f, 5.0f, 4.0f);
        for (int32_t s = 0; s < 8; ++s)
        {
            players.push_back(10 + s);
            room.addSource({-3.0f + 0.8f * float(s), -1.0f, true}, players.back());
        }
        for (int m = 0; m < 8; ++m)
            room.addMic({-1.6f + 0.45f * float(m), 1.0f - 0.6f * float(m % 3), true}, float(m + 1));
    }
    play(room, 0.5f, players);
    std::set<size_t> middle;
    std::set<size_t> tail;
    for (size_t j = 0; j < players.size(); ++j)
    {
        const ConvolutionSlot* slot = engine.room.mics[0].slots[j].get();
        ASSERT_TRUE(slot != nullptr && slot->input != nullptr) << "source " << j << " has no slot yet";
        middle.insert(slot->input->middleLine().fill());
        tail.insert(slot->input->tailLine().fill());
    }
    EXPECT_EQ(middle.size(), players.size()) << "sources complete their middle blocks in the same call";
    EXPECT_EQ(tail.size(), players.size()) << "sources complete their long blocks in the same call";
}

// A step may stop within a microphone's grains where its allowance asks
// (goOnWithin), and the next step goes on with the same arrivals: a trace
// stepped a run of grains at a time writes every response bit for bit as one
// stepped a microphone at a time, in more steps.
TEST(TracingShare, AStepStoppedWithinAMicrophonesGrainsGoesOnWhereItStopped)
{
    struct Allowance final : ParticleSystem::StepAllowance
    {
        explicit Allowance(bool stopWithin) : stopWithin(stopWithin) {}
        bool goOn(int64_t) override { return false; }
        bool goOnWithin(int64_t) override { return !stopWithin; }
        bool stopWithin;
    };
    std::vector<std::vector<float>> responses[2];
    int steps[2] = {};
    for (bool stopWithin : {false, true})
    {
        SCOPED_TRACE(stopWithin ? "a run of grains per step" : "a microphone per step");
        std::srand(7);
        EngineRoom room;
        Engine& engine = *room.engine;
        {
            ExclusiveHold hold(engine.room.lock);
            room.addBox(-2.0f, -1.5f, 2.0f, 1.5f, 0.98f);
            room.addSource({-0.5f, -0.4f, true}, owners[0]);
            room.addMic({1.0f, 0.6f, true}, 1.0f);
            room.addMic({-1.2f, 0.9f, true}, 2.0f);
        }
        play(room, 512.0f / 48000.0f, {owners[0]}); // the source starts
        ParticleSystem& tracer = *engine.particleSystems[0];
        ASSERT_TRUE(tracer.running);
        Allowance allowance(stopWithin);
        int& count = steps[stopWithin ? 1 : 0];
        while (tracer.running && (tracer.iteration < 4 || tracer.collecting))
        {
            tracer.step(engine.atmosphere, 0, 1000.0f, engine.sampleRate, allowance);
            ++count;
        }
        for (const MicModel& mic : engine.room.mics)
            responses[stopWithin ? 1 : 0].emplace_back(mic.slots[0]->impulseResponse.data(),
                                                       mic.slots[0]->impulseResponse.data() +
                                                           mic.slots[0]->impulseResponse.size());
    }
    EXPECT_GT(steps[1], 2 * steps[0]) << "no step stopped within a microphone's grains";
    ASSERT_EQ(responses[0].size(), responses[1].size());
    for (size_t m = 0; m < responses[0].size(); ++m)
        EXPECT_TRUE(responses[0][m] == responses[1][m]) << "microphone " << m;
}
