// Engine::process as hosts call it: one call per instance and block, each
// instance owning one source, in a 10 m x 8 m room with eight microphones at
// 48 kHz. Three phases:
//  - first start: the first quarter second after the sources appear (slots,
//    convolvers and tracers are created, the first iterations run);
//  - after a move: the first second after a microphone moved (every source
//    restarts: responses zeroed, tracing and streaming at full pace);
//  - steady: tracing and streaming done, convolution only.
// Per call it reports the mean, the 99th percentile and the maximum of the
// calling thread's CPU time (what the call costs, whatever else the machine
// runs), the 99th percentile and maximum of the wall-clock time (what the host
// waits, preemption included), and the CPU time per second of audio of all
// instances together (one core).

#include "ConvolutionSlot.hpp"
#include "Engine.hpp"
#include "ParticleSystem.hpp"
#include "Pattern.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace
{
constexpr float kSampleRate = 48000.0f;

enum class Phase { FirstStart, AfterMove, Steady };

// CPU time of the calling thread, s.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The 99th percentile of a sample (sorted in place).
double percentile99(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    const size_t at = size_t(std::ceil(0.99 * double(values.size())));
    return values[std::min(values.size() - 1, at > 0 ? at - 1 : 0)];
}

const char* phaseName(Phase phase)
{
    switch (phase)
    {
    case Phase::FirstStart: return "first start";
    case Phase::AfterMove: return "after move";
    case Phase::Steady: return "steady";
    }
    return "";
}

WallModel wall(Pos a, Pos b)
{
    return WallModel(VertexModel{a, 0}, VertexModel{b, 0});
}

class Scenario
{
public:
    Scenario(int sources, int32_t frames) : frames(frames), block(size_t(frames), 0.0f)
    {
        for (auto& channel : outputs)
            channel.assign(size_t(frames), 0.0f);
        ExclusiveHold hold(engine.room.lock);
        engine.room.walls.clear();
        engine.room.mics.clear();
        const Pos corners[] = {{-5.0f, -4.0f, true}, {5.0f, -4.0f, true}, {5.0f, 4.0f, true}, {-5.0f, 4.0f, true}};
        for (int i = 0; i < 4; ++i)
            engine.room.walls.push_back(wall(corners[i], corners[(i + 1) % 4]));
        for (int m = 0; m < 8; ++m)
        {
            MicModel mic;
            mic.pos = Pos{-3.5f + float(m), 1.5f * float(m % 3) - 1.5f, true};
            mic.channel = float(m + 1);
            mic.pattern = omniPattern();
            engine.room.mics.push_back(std::move(mic));
        }
        for (int s = 0; s < sources; ++s)
        {
            SourceModel source;
            source.owner = s + 1;
            source.pos = Pos{-3.0f + 0.8f * float(s), -2.5f + 0.3f * float(s), true};
            source.pattern = omniPattern();
            engine.room.sources.push_back(source);
        }
        engine.room.changed = true;
        engine.needsUpdate = true;
    }

    // One block of every instance; records the CPU and wall time of each call.
    void runBlock(std::vector<double>* callSeconds, std::vector<double>* wallSeconds = nullptr)
    {
        for (size_t k = 0; k < block.size(); ++k)
            block[k] = float(((played + k) * 2654435761u) % 2001) / 1000.0f - 1.0f;
        played += block.size();
        const float* in[1] = {block.data()};
        float* out[8];
        for (size_t c = 0; c < 8; ++c)
            out[c] = outputs[c].data();
        for (int32_t owner = 1; owner <= int32_t(engine.room.sources.size()); ++owner)
        {
            const double cpuStart = threadSeconds();
            const auto start = std::chrono::steady_clock::now();
            engine.process(in, out, frames, owner);
            const auto end = std::chrono::steady_clock::now();
            if (callSeconds != nullptr)
                callSeconds->push_back(threadSeconds() - cpuStart);
            if (wallSeconds != nullptr)
                wallSeconds->push_back(std::chrono::duration<double>(end - start).count());
        }
    }

    void runSeconds(double seconds, std::vector<double>* callSeconds, std::vector<double>* wallSeconds = nullptr)
    {
        const int blocks = int(std::ceil(seconds * kSampleRate / frames));
        for (int b = 0; b < blocks; ++b)
            runBlock(callSeconds, wallSeconds);
    }

    // Ends every trace and marks every response streamed, so that only the
    // convolution remains (its cost does not depend on the response's content).
    void settle()
    {
        {
            ExclusiveHold hold(engine.room.lock);
            for (const std::unique_ptr<ParticleSystem>& tracer : engine.particleSystems)
                if (tracer != nullptr)
                    tracer->running = false;
            for (MicModel& mic : engine.room.mics)
                for (const std::unique_ptr<ConvolutionSlot>& slot : mic.slots)
                    if (slot != nullptr)
                        slot->computedSeconds = slot->pushedSeconds = slot->maxSeconds;
        }
        runSeconds(0.3, nullptr); // past the crossfade
    }

    void moveMicrophone()
    {
        ExclusiveHold hold(engine.room.lock);
        engine.room.mics[0].pos.x += 0.5f;
        for (SourceModel& source : engine.room.sources)
            source.needsImpulseResponse = true;
    }

    Engine engine;
    int32_t frames;
    std::vector<float> block;
    std::array<std::vector<float>, 8> outputs;
    size_t played = 0;
};

void runPhase(benchmark::State& state, int sources, int32_t frames, Phase phase)
{
    std::vector<double> calls;
    std::vector<double> walls;
    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        Scenario scenario(sources, frames);
        calls.clear();
        walls.clear();
        switch (phase)
        {
        case Phase::FirstStart:
            audioSeconds = 0.25;
            scenario.runSeconds(audioSeconds, &calls, &walls);
            break;
        case Phase::AfterMove:
            scenario.runSeconds(0.1, nullptr);
            scenario.settle();
            scenario.moveMicrophone();
            scenario.runSeconds(0.25, nullptr); // up to the restart check
            audioSeconds = 1.0;
            scenario.runSeconds(audioSeconds, &calls, &walls);
            break;
        case Phase::Steady:
            scenario.runSeconds(0.1, nullptr);
            scenario.settle();
            audioSeconds = 1.0;
            scenario.runSeconds(audioSeconds, &calls, &walls);
            break;
        }
    }
    double total = 0.0;
    for (double c : calls)
        total += c;
    const double mean = total / double(calls.size());
    state.counters["mean_us"] = 1e6 * mean;
    state.counters["p99_us"] = 1e6 * percentile99(calls);
    state.counters["max_us"] = 1e6 * calls.back();
    state.counters["wall_p99_us"] = 1e6 * percentile99(walls);
    state.counters["wall_max_us"] = 1e6 * walls.back();
    state.counters["block_us"] = 1e6 * double(frames) / kSampleRate;
    state.counters["cpu_pct"] = 100.0 * total / audioSeconds;
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (Phase phase : {Phase::Steady, Phase::AfterMove, Phase::FirstStart})
        for (int32_t frames : {128, 512})
            for (int sources : {1, 4, 8})
            {
                const std::string name = std::string(phaseName(phase)) + "/" + std::to_string(sources) +
                                         " sources x 8 mics/" + std::to_string(frames) + " frames";
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    runPhase(state, sources, frames, phase);
                })->Iterations(1)->Unit(benchmark::kMillisecond);
            }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
