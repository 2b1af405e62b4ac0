// Several instances render on threads of their own, all inside the shared room
// at once, while another thread edits the room and replaces it as a state
// restore does (through the plug-in's state). Run under ThreadSanitizer and
// AddressSanitizer: about a second of audio per instance.

#include "HostedRoom.hpp"
#include "StateBlob.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Rendering;

TEST(RenderThreads, InstancesRenderAtOnceWhileTheRoomIsEditedAndRestored)
{
    TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
    constexpr int kInstances = 3;
    constexpr uint32_t kFrames = 256;
    constexpr int kBlocks = 188; // about one second at 48 kHz
    std::vector<std::unique_ptr<HostedInstance>> instances;
    for (int i = 0; i < kInstances; ++i)
        instances.push_back(std::make_unique<HostedInstance>(module));
    setRoom(*instances[0], {0.0f, 0.0f, true}, {{{2.0f, 1.0f, true}, 1.0f}, {{-1.0f, 2.0f, true}, 2.0f}},
            22.0f, true);

    // The room as the host saved it: restored again and again while the
    // instances render, by an instance of its own that never processes.
    const auto saved = TestHost::blobValue(instances[0]->clap.saveState(), "ControllerState");
    ASSERT_TRUE(saved.has_value());
    const nlohmann::json room = nlohmann::json::parse(*saved);
    // A state id is applied once: every restore brings an id of its own.
    auto withStateId = [](nlohmann::json state, int64_t id) {
        state["stateId"] = id;
        return controllerStateBlob(state);
    };

    std::atomic<int> running{kInstances};
    std::atomic<bool> editorReady{false};
    std::atomic<int> nonFinite{0};
    std::vector<std::thread> audio;
    for (int i = 0; i < kInstances; ++i)
    {
        audio.emplace_back([&, i] {
            TestHost::ClapInstance& clap = instances[size_t(i)]->clap;
            while (!editorReady.load())
                std::this_thread::yield();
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
    std::atomic<int> restores{0};
    std::thread editor([&] {
        TestHost::ClapInstance restorer(module);
        editorReady = true;
        Engine& engine = Engine::instance();
        for (int round = 0; running.load() > 0; ++round)
        {
            if (round % 5 == 0)
            {
                if (restorer.loadState(withStateId(room, 1000 + round)))
                    restores.fetch_add(1);
            }
            else
            {
                ExclusiveHold hold(engine.room.lock);
                if (!engine.room.mics.empty())
                {
                    MicModel& mic = engine.room.mics[0];
                    mic.pos.x = 1.0f + 0.1f * float(round % 10);
                    mic.dirty = true;
                }
                if (round % 3 == 0)
                {
                    MicModel added;
                    added.pos = Pos{-1.0f, 1.0f, true};
                    added.channel = 3.0f;
                    added.pattern = omniPattern();
                    engine.room.mics.push_back(added);
                    engine.changeCounter += 1;
                }
                engine.room.changed = true;
                for (SourceModel& source : engine.room.sources)
                    source.needsImpulseResponse = true;
                engine.atmosphere.temperature = 15.0f + float(round % 10);
                engine.atmosphere.dirty = true;
                engine.needsUpdate = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    for (std::thread& thread : audio)
        thread.join();
    editor.join();
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_GT(restores.load(), 0);
    Engine& engine = Engine::instance();
    SharedHold hold(engine.room.lock);
    EXPECT_EQ(engine.room.sources.size(), size_t(kInstances));
}
