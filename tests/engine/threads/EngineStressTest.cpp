#include "Engine.hpp"
#include "Pattern.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

void pause()
{
    // Pacing, as a host's threads leave time between blocks and events: shared
    // holders overtake a waiting exclusive request, so every thread leaves the
    // lock free for a moment between its holds.
    std::this_thread::sleep_for(std::chrono::microseconds(150));
}

// An instance's life as its audio thread drives it: registration at the first
// block, blocks through the real audio path (updates, restarts that create the
// source's slots and tracer, tracing, convolution), and the removal at the end.
// Counts the lives whose source had its tracer when the last block ended.
void runInstance(Engine& engine, int32_t wantedId, int blocks, std::atomic<int>& traced)
{
    engine.attachInstance();
    const int32_t id = engine.registerOwner(wantedId);
    std::array<std::vector<float>, 8> buffers;
    std::array<float*, 8> outputs{};
    for (size_t channel = 0; channel < buffers.size(); ++channel)
    {
        buffers[channel].assign(64, 1.0f);
        outputs[channel] = buffers[channel].data();
    }
    const std::vector<float> input(64, 0.5f);
    const float* inputs[] = {input.data()};

    for (int block = 0; block < blocks; ++block)
    {
        engine.process(inputs, outputs.data(), 64, id);
        for (const std::vector<float>& channel : buffers)
            for (float sample : channel)
                ASSERT_TRUE(std::isfinite(sample));
        pause();
    }
    {
        SharedHold hold(engine.room.lock);
        const std::vector<SourceModel>& sources = engine.room.sources;
        for (size_t i = 0; i < sources.size() && i < engine.particleSystems.size(); ++i)
            if (sources[i].owner == id && engine.particleSystems[i] != nullptr)
                ++traced;
    }
    engine.removeOwner(id);
    engine.detachInstance();
}

// Editor events: structural and geometric edits under the exclusive hold.
void edit(Engine& engine, int events)
{
    for (int event = 0; event < events; ++event)
    {
        {
            ExclusiveHold hold(engine.room.lock);
            RoomModel& room = engine.room;
            bool structural = false;
            // Type changes bake patterns, the costliest edit: one in eight.
            switch (event % 8)
            {
            case 0:
                room.walls.emplace_back(VertexModel{{0.0f, 0.0f, true}, 0}, VertexModel{{1.0f, 1.0f, true}, 0});
                structural = true;
                break;
            case 1:
                if (room.walls.size() > 4)
                {
                    room.walls.back().deleted = true;
                    room.removeDeleted(engine.particleSystems);
                    structural = true;
                }
                break;
            case 2:
                if (!room.mics.empty())
                {
                    room.mics[0].orientation = Pos{0.0f, 0.0f, true};  // no direction
                    room.mics[0].dirty = true;
                }
                break;
            case 3:
                for (SourceModel& source : room.sources)
                {
                    source.type = static_cast<float>(event % 7) - 1.0f;
                    source.markEdited();
                }
                break;
            default:
                if (!room.mics.empty())
                {
                    room.mics.back().pos.x = static_cast<float>(event % 5);
                    room.mics.back().dirty = true;
                }
            }
            if (structural)
                engine.markStructuralChange(RoomModel::Restart::none);
            else
                engine.markRecordEdit(RoomModel::Restart::none);
        }
        pause();
    }
}

// The host's main thread: saves that read the room under the shared hold,
// restores that append or drop sources at the end, sample-rate changes.
void hostMainThread(Engine& engine, int rounds)
{
    for (int round = 0; round < rounds; ++round)
    {
        {
            SharedHold hold(engine.room.lock);
            float sum = 0.0f;
            for (const WallModel& wall : engine.room.walls)
                sum += wall.start.pos.x + wall.reflectivity.points.size();
            for (const SourceModel& source : engine.room.sources)
                sum += source.pos.x + source.orientation.y + source.type + static_cast<float>(source.name.size());
            for (const MicModel& mic : engine.room.mics)
                sum += mic.orientation.x + mic.channel;
            EXPECT_FALSE(std::isnan(sum));
        }
        pause();
        if (round % 5 == 0)
        {
            ExclusiveHold hold(engine.room.lock);
            std::vector<SourceModel>& sources = engine.room.sources;
            if (round % 10 == 0)
            {
                sources.emplace_back();  // a restored source whose instance has not come yet
                sources.back().pattern = omniPattern();
            }
            else if (!sources.empty() && sources.back().owner == 0)
            {
                sources.pop_back();  // the per-source lists follow at the next update
            }
            engine.room.changed = true;
            engine.needsUpdate = true;
            ++engine.changeCounter;
        }
        else if (round % 37 == 0)
        {
            engine.changeSampleRate(round % 2 ? 44100.0 : 48000.0);
        }
        pause();
    }
}

} // namespace

TEST(EngineUnderThreads, InstancesEditsAndStateTrafficShareOneEngine)
{
    Engine engine;
    std::atomic<int> traced{0};
    std::vector<std::thread> threads;
    for (int32_t audio = 0; audio < 3; ++audio)
        threads.emplace_back([&engine, &traced, audio] {
            for (int round = 0; round < 4; ++round)
                runInstance(engine, 100 + audio, 30, traced);  // ids collide across rounds and threads
        });
    threads.emplace_back([&engine] { edit(engine, 240); });
    threads.emplace_back([&engine] { hostMainThread(engine, 120); });
    for (std::thread& thread : threads)
        thread.join();

    engine.needsUpdate = true;
    engine.update();
    {
        const ReadWriteQueue::Snapshot lock = engine.room.lock.snapshot();
        EXPECT_EQ(lock.shared, 0);
        EXPECT_EQ(lock.exclusive, 0);
        EXPECT_TRUE(lock.waiting.empty());
    }
    // The restart pass made the sources' tracers, in most lives at least.
    EXPECT_GT(traced.load(), 0);
    EXPECT_TRUE(engine.ownerIds.empty());
    EXPECT_EQ(engine.liveInstances, 0);
    for (const SourceModel& source : engine.room.sources)
        EXPECT_EQ(source.owner, 0);
    EXPECT_EQ(engine.particleSystems.size(), engine.room.sources.size());
    for (const MicModel& mic : engine.room.mics)
    {
        EXPECT_EQ(mic.slots.size(), engine.room.sources.size());
        EXPECT_FLOAT_EQ(std::hypot(mic.orientation.x, mic.orientation.y), 1.0f);
    }
}
