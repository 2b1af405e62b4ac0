#pragma once

// Two CLAP instances of one room, made through the plug-in entry linked into
// the test process (InProcessPlugin.hpp), with an audio thread that runs their
// blocks in turn at about a host's pace until the object goes. The test's own
// thread is the host's main thread: it loads and saves states meanwhile.

#include "ClapInstance.hpp"
#include "InProcessPlugin.hpp"

#include "Engine.hpp"
#include "EngineState.hpp"
#include "StateText.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace StateTests
{

// Two instances of one room; an audio thread runs their blocks in turn until
// the test ends.
class RunningRoom
{
public:
    RunningRoom() : module(clap_entry, TestHost::kInProcessPluginPath), a(module), b(module)
    {
        a.activate(48000.0, 1, 128);
        b.activate(48000.0, 1, 128);
        audio = std::thread([this] {
            while (!stop)
            {
                for (TestHost::ClapInstance* instance : {&a, &b})
                {
                    if (instance->process(128) == CLAP_PROCESS_ERROR)
                        failed = true;
                    for (uint32_t channel = 0; channel < instance->outputChannelCount(0); ++channel)
                    {
                        const float* output = instance->output(0, channel);
                        for (uint32_t i = 0; i < 128; ++i)
                            if (!std::isfinite(output[i]))
                                failed = true;
                    }
                }
                ++blocks;
                // About the pace of a host at 48 kHz, so that the main thread's
                // work is not starved.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    ~RunningRoom()
    {
        stop = true;
        audio.join();
    }

    // True once the audio thread has run count more blocks; false when it
    // stalls for ten seconds.
    bool runsOn(int count = 2)
    {
        const int64_t target = blocks + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (blocks < target)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !failed;
    }

    // The engine's room as a save would build it now.
    static std::string roomText()
    {
        Engine& engine = Engine::instance();
        SharedHold hold(engine.room.lock);
        return dumpStateText(writeControllerState(engine));
    }

    TestHost::ClapModule module;
    TestHost::ClapInstance a;
    TestHost::ClapInstance b;
    std::thread audio;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<int64_t> blocks{0};
};

} // namespace StateTests
