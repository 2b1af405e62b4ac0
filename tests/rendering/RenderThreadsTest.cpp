// Several instances render on threads of their own, all inside the shared room
// at once, while another thread edits the room and replaces it as a state
// restore does. Run under ThreadSanitizer and AddressSanitizer: about a second
// of audio per instance.

#include "HostedRoom.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Rendering;

namespace
{
// Replaces the microphones and walls as a restore would and asks every source
// for a restart in the next block. The caller holds the lock exclusively.
void restoreRoom(Engine& engine, int round)
{
    for (MicModel& mic : engine.room.mics)
        mic.deleted = true;
    if (round % 2 == 0)
        for (WallModel& wall : engine.room.walls)
            wall.deleted = true;
    engine.room.removeDeleted(engine.particleSystems);
    if (engine.room.walls.empty())
    {
        const Pos corners[] = {{-4.0f, -3.0f, true}, {5.0f, -3.0f, true}, {5.0f, 4.0f, true}, {-4.0f, 4.0f, true}};
        for (int i = 0; i < 4; ++i)
            engine.room.walls.emplace_back(VertexModel{corners[i], 0}, VertexModel{corners[(i + 1) % 4], 0});
    }
    for (int m = 0; m < 1 + round % 3; ++m)
    {
        MicModel mic;
        mic.pos = Pos{1.0f + 0.5f * float(m), 1.0f, true};
        mic.channel = float(1 + m);
        mic.pattern = omniPattern();
        engine.room.mics.push_back(mic);
    }
    for (SourceModel& source : engine.room.sources)
    {
        source.needsImpulseResponse = true;
        source.secondsSinceCheck = 100.0f;
    }
    engine.room.changed = true;
    engine.changeCounter += 1;
    engine.needsUpdate = true;
}
} // namespace

TEST(RenderThreads, InstancesRenderAtOnceWhileTheRoomIsEditedAndRestored)
{
    TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
    constexpr int kInstances = 3;
    constexpr uint32_t kFrames = 256;
    constexpr int kBlocks = 188; // about one second at 48 kHz
    std::vector<std::unique_ptr<HostedInstance>> instances;
    for (int i = 0; i < kInstances; ++i)
        instances.push_back(std::make_unique<HostedInstance>(module));
    setRoom(instances[0]->owner, {0.0f, 0.0f, true}, {{{2.0f, 1.0f, true}, 1.0f}, {{-1.0f, 2.0f, true}, 2.0f}},
            22.0f, true);

    std::atomic<int> running{kInstances};
    std::atomic<int> nonFinite{0};
    std::vector<std::thread> audio;
    for (int i = 0; i < kInstances; ++i)
    {
        audio.emplace_back([&, i] {
            TestHost::ClapInstance& clap = instances[size_t(i)]->clap;
            uint32_t seed = 12345u + uint32_t(i);
            for (int b = 0; b < kBlocks; ++b)
            {
                float* input = clap.input(0, 0);
                for (uint32_t k = 0; k < kFrames; ++k)
                {
                    seed = seed * 1664525u + 1013904223u;
                    input[k] = float(int32_t(seed >> 8) % 2001 - 1000) / 4000.0f;
                }
                clap.process(kFrames);
                for (uint32_t c = 0; c < 8; ++c)
                    for (uint32_t k = 0; k < kFrames; ++k)
                        if (!std::isfinite(clap.output(0, c)[k]))
                            nonFinite.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    std::thread editor([&] {
        Engine& engine = Engine::instance();
        for (int round = 0; running.load() > 0; ++round)
        {
            {
                ExclusiveHold hold(engine.room.lock);
                if (round % 5 == 4)
                {
                    restoreRoom(engine, round / 5);
                }
                else if (!engine.room.mics.empty())
                {
                    MicModel& mic = engine.room.mics[0];
                    mic.pos.x = 1.0f + 0.1f * float(round % 10);
                    mic.dirty = true;
                    engine.room.changed = true;
                    for (SourceModel& source : engine.room.sources)
                        source.needsImpulseResponse = true;
                    engine.atmosphere.temperature = 15.0f + float(round % 10);
                    engine.atmosphere.dirty = true;
                    engine.needsUpdate = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    for (std::thread& thread : audio)
        thread.join();
    editor.join();
    EXPECT_EQ(nonFinite.load(), 0);
    Engine& engine = Engine::instance();
    SharedHold hold(engine.room.lock);
    EXPECT_EQ(engine.room.sources.size(), size_t(kInstances));
}
