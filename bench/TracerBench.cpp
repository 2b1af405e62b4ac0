// The particle tracer's pace and its cost on the audio thread, in a 4 m x 3 m
// room with reflectivity 0.98 (the walls' default diffusivity) and eight
// microphones at 48 kHz, 512-frame blocks unless named.
//
//  - tracer alone: one source's ParticleSystem stepped once per block with the
//    Engine's tracing share (the whole of it: the only running tracer) and a
//    look-ahead it never reaches, so the pace is what the share allows
//    (response seconds traced per second of audio);
//    per call: mean, 99th percentile and longest CPU time of step().
//  - engine, N instances: Engine::process as a host calls it, each instance
//    owning one source, from a room load (every source restarts) until every
//    trace has finished or 10 s of audio have passed. The instances' running
//    tracers share the thread's tracing time. It reports the pace (the
//    least finished response over the audio played until it was traced), the
//    longest call and the 99th percentile, the CPU per second of audio of all
//    instances together, and the blocks whose instances' summed time exceeds
//    the block (all instances in turn on one thread).
//  - engine on N host threads: eight instances, their calls spread over N
//    threads that run each block at once, 10 s after a room load: each
//    source's pace and the blocks in which some thread's calls took longer
//    than the block.
// The tracing share is measured on the steady clock: on a busy machine the
// time the process waits counts, and the tracing slows down. Times are the calling thread's CPU time (what the work costs, whatever else
// the machine runs); the block lasts 10.67 ms at 512 frames. The closing table
// lists the goals: a single source traced at least as fast as it plays, and
// eight instances after a room load with no block over its time, with each
// source's pace (within 20 % of each other), and eight instances on four host
// threads (each thread traces on its own share: each source at least three
// times its pace with all eight on one thread, no thread's block over).

#include "ConvolutionSlot.hpp"
#include "Engine.hpp"
#include "ParticleSystem.hpp"
#include "Pattern.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
constexpr float kSampleRate = 48000.0f;
constexpr float kReflectivity = 0.98f;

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
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t at = size_t(std::ceil(0.99 * double(values.size())));
    return values[std::min(values.size() - 1, at > 0 ? at - 1 : 0)];
}

// The benchmark room: walls with default curves but flat reflectivity, eight
// microphones spread over it, sources in the lower half.
void buildRoom(RoomModel& room, int sources)
{
    room.walls.clear();
    room.mics.clear();
    room.sources.clear();
    const Pos corners[] = {{-2.0f, -1.5f, true}, {2.0f, -1.5f, true}, {2.0f, 1.5f, true}, {-2.0f, 1.5f, true}};
    for (int i = 0; i < 4; ++i)
    {
        WallModel wall(VertexModel{corners[i], 0}, VertexModel{corners[(i + 1) % 4], 0});
        wall.reflectivity.points = {{0.0f, kReflectivity, true}, {24000.0f, kReflectivity, true}};
        room.walls.push_back(std::move(wall));
    }
    for (int m = 0; m < 8; ++m)
    {
        MicModel mic;
        mic.pos = Pos{-1.6f + 0.45f * float(m), 1.0f - 0.6f * float(m % 3), true};
        mic.channel = float(m + 1);
        mic.pattern = omniPattern();
        room.mics.push_back(std::move(mic));
    }
    for (int s = 0; s < sources; ++s)
    {
        SourceModel source;
        source.owner = s + 1;
        source.pos = Pos{-1.5f + 0.37f * float(s), -0.9f + 0.1f * float(s % 4), true};
        source.pattern = omniPattern();
        room.sources.push_back(source);
    }
    room.changed = true;
}

// The least finished response of a source over its microphones, s.
float tracedSeconds(const RoomModel& room, size_t source)
{
    float least = ConvolutionSlot::responseSeconds;
    for (const MicModel& mic : room.mics)
    {
        if (source < mic.slots.size() && mic.slots[source] != nullptr)
            least = std::min(least, std::min(mic.slots[source]->computedSeconds, mic.slots[source]->maxSeconds));
    }
    return least;
}

// Every source of the engine has started (a first start makes its slots and
// tracer over several blocks). Read between blocks.
bool everySourceStarted(const Engine& engine)
{
    return std::none_of(engine.room.sources.begin(), engine.room.sources.end(),
                        [](const SourceModel& source) { return source.needsImpulseResponse; });
}

// An engine with the benchmark room and `sources` instances' sources, every
// record to be derived by its first block.
std::unique_ptr<Engine> roomEngine(int sources)
{
    auto engine = std::make_unique<Engine>();
    ExclusiveHold hold(engine->room.lock);
    buildRoom(engine->room, sources);
    engine->needsUpdate = true;
    return engine;
}

// The eight output buffers of one instance's calls.
struct OutputBuffers
{
    explicit OutputBuffers(int32_t frames)
    {
        for (size_t c = 0; c < 8; ++c)
        {
            channels[c].assign(size_t(frames), 0.0f);
            out[c] = channels[c].data();
        }
    }
    std::array<std::vector<float>, 8> channels;
    float* out[8];
};

// How far the tracing had come at the last block before it finished: a
// finish at the iteration cap marks the rest finished without tracing it.
struct Progress
{
    double audio = 0.0;   // audio played since the start of the trace, s
    float traced = 0.0f;  // least finished response, s
    int32_t iterations = 0; // tracing iterations done by then

    double pace() const { return audio > 0.0 ? double(traced) / audio : 0.0; }
};

// The figures of the goals, by benchmark, for the closing table.
struct GoalFigures
{
    double pace = 0.0;               // least pace over the sources, s per s
    std::vector<double> sourcePaces; // each source's pace, s per s
    int blocksOver = -1;             // blocks over the block's time; negative: not measured
    int blocks = 0;
};

std::map<std::string, GoalFigures>& goalFigures()
{
    static std::map<std::string, GoalFigures> all;
    return all;
}

// One ParticleSystem stepped directly, as the Engine steps a single running tracer.
void tracerAlone(benchmark::State& state)
{
    const int32_t frames = 512;
    std::vector<double> calls;
    double pace = 0.0;
    double iterationsPerCall = 0.0;
    for (auto _ : state)
    {
        const std::unique_ptr<Engine> owned = roomEngine(1); // derives the walls' tables, the patterns and the air
        Engine& engine = *owned;
        const float in[frames] = {};
        OutputBuffers buffers(frames);
        const float* inputs[1] = {in};
        // Makes the slots and the tracer.
        for (int b = 0; b < 1000 && (b == 0 || !everySourceStarted(engine)); ++b)
            engine.process(inputs, buffers.out, frames, 1);

        RoomModel& room = engine.room;
        ParticleSystem tracer;
        std::srand(1);
        tracer.init(room.sources[0], room, Engine::binCount, 0, kSampleRate);
        calls.clear();
        int blocks = 0;
        Progress progress;
        while (tracer.running && blocks < 20000)
        {
            // As Engine::process steps it: the whole of the thread's share,
            // measured on the steady clock.
            const double start = threadSeconds();
            {
                const BlockSchedule::Call call = engine.schedule.beginCall(1, frames, kSampleRate);
                BlockSchedule::TracingShare share = engine.schedule.tracingShare(false);
                tracer.step(engine.atmosphere, 0, 1000.0f, kSampleRate, share);
                share.finish(tracer.stepWork);
            }
            calls.push_back(threadSeconds() - start);
            ++blocks;
            if (tracer.running)
                progress = Progress{double(blocks) * frames / kSampleRate, tracedSeconds(room, 0), tracer.iteration};
        }
        pace = progress.pace();
        iterationsPerCall = double(progress.iterations) / (progress.audio * kSampleRate / frames);
    }
    double total = 0.0;
    for (double c : calls)
        total += c;
    state.counters["pace_s_per_s"] = pace;
    state.counters["iter_per_call"] = iterationsPerCall;
    state.counters["mean_us"] = 1e6 * total / double(calls.size());
    const double longest = *std::max_element(calls.begin(), calls.end());
    state.counters["p99_us"] = 1e6 * percentile99(calls);
    state.counters["max_us"] = 1e6 * longest;
    state.counters["block_us"] = 1e6 * frames / kSampleRate;
    goalFigures()["alone"] = GoalFigures{pace, {pace}, -1, 0};
}

// Engine::process from a room load until every trace is done (at most 10 s).
void engineAfterLoad(benchmark::State& state, int instances, int32_t frames)
{
    std::vector<double> calls;
    std::vector<Progress> sourceProgress;
    double pace = 0.0;
    double cpuPerSecond = 0.0;
    int overBlocks = 0;
    int blocks = 0;
    double untilDone = 0.0;
    for (auto _ : state)
    {
        const std::unique_ptr<Engine> engine = roomEngine(instances);
        std::vector<float> in(static_cast<size_t>(frames), 0.0f);
        OutputBuffers buffers(frames);
        float** out = buffers.out;
        size_t played = 0;
        auto runBlock = [&](double* blockSeconds) {
            for (size_t k = 0; k < in.size(); ++k)
                in[k] = float(((played + k) * 2654435761u) % 2001) / 1000.0f - 1.0f;
            played += in.size();
            const float* inputs[1] = {in.data()};
            double sum = 0.0;
            for (int32_t owner = 1; owner <= instances; ++owner)
            {
                const double start = threadSeconds();
                engine->process(inputs, out, frames, owner);
                const double spent = threadSeconds() - start;
                sum += spent;
                if (blockSeconds != nullptr)
                    calls.push_back(spent);
            }
            if (blockSeconds != nullptr)
                *blockSeconds = sum;
        };
        // Slots and tracers exist and the first trace has run out; then the
        // room is loaded anew: every source restarts in the next block.
        for (int b = 0; b < int(0.3 * kSampleRate / frames) || (!everySourceStarted(*engine) && b < 1000); ++b)
            runBlock(nullptr);
        {
            ExclusiveHold hold(engine->room.lock);
            for (const std::unique_ptr<ParticleSystem>& tracer : engine->particleSystems)
                if (tracer != nullptr)
                    tracer->stop();
            engine->room.flagEverySourceForRestart();
        }
        // A restart waits for a running crossfade: play past it first.
        for (int b = 0; b < int(0.25 * kSampleRate / frames); ++b)
            runBlock(nullptr);
        calls.clear();
        overBlocks = 0;
        blocks = 0;
        double total = 0.0;
        const double blockDuration = double(frames) / kSampleRate;
        const int limit = int(10.0 * kSampleRate / frames);
        bool done = false;
        Progress progress;
        sourceProgress.assign(size_t(instances), Progress{});
        while (blocks < limit && !done)
        {
            double blockSeconds = 0.0;
            runBlock(&blockSeconds);
            ++blocks;
            total += blockSeconds;
            if (blockSeconds > blockDuration)
                ++overBlocks;
            done = true;
            for (const std::unique_ptr<ParticleSystem>& tracer : engine->particleSystems)
                done = done && tracer != nullptr && !tracer->running;
            if (done)
                break;
            float least = ConvolutionSlot::responseSeconds;
            for (size_t s = 0; s < size_t(instances); ++s)
            {
                least = std::min(least, tracedSeconds(engine->room, s));
                const ParticleSystem* tracer = engine->particleSystems[s].get();
                if (tracer != nullptr && tracer->running)
                    sourceProgress[s] = Progress{double(blocks) * blockDuration, tracedSeconds(engine->room, s),
                                                 tracer->iteration};
            }
            progress = Progress{double(blocks) * blockDuration, least, engine->particleSystems[0]->iteration};
        }
        const double audio = double(blocks) * blockDuration;
        pace = progress.pace();
        untilDone = audio;
        cpuPerSecond = total / audio;
    }
    double total = 0.0;
    for (double c : calls)
        total += c;
    state.counters["pace_s_per_s"] = pace;
    state.counters["audio_s"] = untilDone; // audio played until every trace ended (at most 10 s)
    state.counters["mean_us"] = 1e6 * total / double(calls.size());
    const double longest = *std::max_element(calls.begin(), calls.end());
    state.counters["p99_us"] = 1e6 * percentile99(calls);
    state.counters["max_us"] = 1e6 * longest;
    state.counters["cpu_pct"] = 100.0 * cpuPerSecond;
    state.counters["blocks_over"] = overBlocks;
    state.counters["blocks"] = blocks;
    state.counters["block_us"] = 1e6 * double(frames) / kSampleRate;
    GoalFigures figures{pace, {}, overBlocks, blocks};
    for (const Progress& source : sourceProgress)
        figures.sourcePaces.push_back(source.pace());
    goalFigures()[std::to_string(instances) + "/" + std::to_string(frames)] = figures;
}

// Host threads that run their instances' calls of each block at once and
// wait for each other at the block's end, as a host's processing graph does.
class BlockBarrier
{
public:
    explicit BlockBarrier(int threads) : count(threads) {}
    void arriveAndWait()
    {
        const int generation = round.load();
        if (waiting.fetch_add(1) + 1 == count)
        {
            waiting.store(0);
            round.fetch_add(1);
            return;
        }
        while (round.load() == generation)
            std::this_thread::yield();
    }

private:
    const int count;
    std::atomic<int> waiting{0};
    std::atomic<int> round{0};
};

// Eight instances, their calls on `threads` host threads at once (instance k
// on thread k mod threads), for 10 s after a room load: each source's pace
// and the blocks in which some thread's calls together took longer than the
// block (thread CPU time).
void engineOnThreads(benchmark::State& state, int threads)
{
    const int instances = 8;
    const int32_t frames = 512;
    const double blockDuration = double(frames) / kSampleRate;
    const int blocks = int(10.0 / blockDuration);
    std::vector<Progress> sourceProgress;
    int overBlocks = 0;
    double longest = 0.0;
    for (auto _ : state)
    {
        const std::unique_ptr<Engine> engine = roomEngine(instances);
        std::atomic<bool> measuring{false};
        auto threadBlocks = std::vector<std::vector<double>>(size_t(threads));
        BlockBarrier barrier(threads);
        const auto host = [&](int t, int count) {
            std::vector<float> in(size_t(frames), 0.0f);
            OutputBuffers buffers(frames);
            const float* inputs[1] = {in.data()};
            for (int b = 0; b < count; ++b)
            {
                for (size_t k = 0; k < in.size(); ++k)
                    in[k] = float(((size_t(b) * in.size() + k) * 2654435761u) % 2001) / 1000.0f - 1.0f;
                const double start = threadSeconds();
                for (int32_t owner = 1 + t; owner <= instances; owner += threads)
                    engine->process(inputs, buffers.out, frames, owner);
                if (measuring.load())
                    threadBlocks[size_t(t)].push_back(threadSeconds() - start);
                barrier.arriveAndWait();
            }
        };
        const auto run = [&](int count) {
            std::vector<std::thread> others;
            for (int t = 1; t < threads; ++t)
                others.emplace_back(host, t, count);
            host(0, count);
            for (std::thread& other : others)
                other.join();
        };
        // The first traces run out; then every source restarts, as at a room
        // load, past the first crossfades.
        run(int(0.5 / blockDuration));
        {
            ExclusiveHold hold(engine->room.lock);
            for (const std::unique_ptr<ParticleSystem>& tracer : engine->particleSystems)
                if (tracer != nullptr)
                    tracer->stop();
            engine->room.flagEverySourceForRestart();
        }
        measuring.store(true);
        sourceProgress.assign(size_t(instances), Progress{});
        // In slices of a tenth of a second, noting each source's progress.
        const int slice = int(0.1 / blockDuration);
        for (int done = 0; done < blocks; done += slice)
        {
            run(slice);
            for (size_t s = 0; s < size_t(instances); ++s)
            {
                const ParticleSystem* tracer = engine->particleSystems[s].get();
                if (tracer != nullptr && tracer->running)
                    sourceProgress[s] = Progress{double(done + slice) * blockDuration,
                                                 tracedSeconds(engine->room, s), tracer->iteration};
            }
        }
        overBlocks = 0;
        longest = 0.0;
        for (size_t b = 0; b < threadBlocks[0].size(); ++b)
        {
            bool over = false;
            for (const std::vector<double>& thread : threadBlocks)
                if (b < thread.size())
                {
                    over = over || thread[b] > blockDuration;
                    longest = std::max(longest, thread[b]);
                }
            overBlocks += over ? 1 : 0;
        }
    }
    GoalFigures figures{0.0, {}, overBlocks, blocks};
    double least = 1e9;
    for (const Progress& source : sourceProgress)
    {
        figures.sourcePaces.push_back(source.pace());
        least = std::min(least, source.pace());
    }
    figures.pace = least;
    state.counters["pace_s_per_s"] = least;
    state.counters["blocks_over"] = overBlocks;
    state.counters["longest_thread_block_us"] = 1e6 * longest;
    goalFigures()["threads/" + std::to_string(threads)] = figures;
}

// The goals in one table.
void printGoals()
{
    const auto find = [](const std::string& key) -> const GoalFigures* {
        const auto it = goalFigures().find(key);
        return it == goalFigures().end() ? nullptr : &it->second;
    };
    std::printf("\nGoals, 4 m x 3 m room, reflectivity 0.98, 8 microphones, 512-frame blocks:\n");
    if (const GoalFigures* f = find("alone"))
        std::printf("  pace of one source (tracer alone): %.2f s of response per s, goal >= 1.0: %s\n", f->pace,
                    f->pace >= 1.0 ? "met" : "missed");
    if (const GoalFigures* f = find("1/512"))
        std::printf("  pace of one source (engine, one instance): %.2f s per s, goal >= 1.0: %s\n", f->pace,
                    f->pace >= 1.0 ? "met" : "missed");
    if (const GoalFigures* f = find("8/512"))
    {
        std::printf("  8 instances x 8 mics after a room load: blocks over %d of %d, goal 0: %s\n", f->blocksOver,
                    f->blocks, f->blocksOver == 0 ? "met" : "missed");
        std::printf("    pace of each source (s per s):");
        for (double p : f->sourcePaces)
            std::printf(" %.3f", p);
        std::printf("\n");
    }
    const GoalFigures* one = find("threads/1");
    const GoalFigures* four = find("threads/4");
    if (one != nullptr && four != nullptr && one->sourcePaces.size() == four->sourcePaces.size())
    {
        std::printf("  8 instances on 4 host threads against all on one, first 10 s after a room load:\n");
        double leastRatio = 1e9;
        std::printf("    pace of each source, ratio:");
        for (size_t s = 0; s < one->sourcePaces.size(); ++s)
        {
            const double ratio = one->sourcePaces[s] > 0.0 ? four->sourcePaces[s] / one->sourcePaces[s] : 0.0;
            leastRatio = std::min(leastRatio, ratio);
            std::printf(" %.2f", ratio);
        }
        std::printf("\n    least ratio %.2f, goal >= 3: %s; blocks over on some thread %d of %d, goal 0: %s\n",
                    leastRatio, leastRatio >= 3.0 ? "met" : "missed", four->blocksOver, four->blocks,
                    four->blocksOver == 0 ? "met" : "missed");
    }
    for (const char* key : {"8/512", "8/128", "threads/1"})
        if (const GoalFigures* f = find(key); f != nullptr && !f->sourcePaces.empty())
        {
            const auto [least, most] = std::minmax_element(f->sourcePaces.begin(), f->sourcePaces.end());
            std::printf("  sources' paces (%s) within 20 %% of each other: %.3f to %.3f: %s\n", key, *least, *most,
                        *most <= 1.2 * *least ? "met" : "missed");
        }
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("tracer alone/8 mics/512 frames", tracerAlone)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (int instances : {1, 8})
        for (int32_t frames : {128, 512})
        {
            const std::string name = "engine after room load/" + std::to_string(instances) + " instances x 8 mics/" +
                                     std::to_string(frames) + " frames";
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                engineAfterLoad(state, instances, frames);
            })->Iterations(1)->Unit(benchmark::kMillisecond);
        }
    for (int threads : {1, 4})
    {
        const std::string name = "engine after room load/8 instances x 8 mics on " + std::to_string(threads) +
                                 " host threads/512 frames";
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            engineOnThreads(state, threads);
        })->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printGoals();
    return 0;
}
