// Our streaming two-stage convolver against zita-convolver, in one binary and
// one run, on the same 7.5 s response at 48 kHz, at host blocks of 64, 128 and
// 512 samples: one convolver, and 32 at once as 4 sources x 8 microphones.
//
// Per configuration: whole-process CPU time (all threads) per second of audio,
// and the wall time of each host block (for ours the sources' calls of the
// block together, as instances in turn on one thread): mean, 99th percentile and
// worst. Ours is measured after 8 s of input (every input line full), and
// again over the 8 s after a restart of every response ("restart": crossfade
// and streaming), the plug-in's busiest stretch.
// zita-convolver runs with its smallest partition equal to the host block, its
// largest 4096 or 8192, vector mode on, and waits for its worker threads in each
// call (sync mode), since the benchmark runs faster than real time. Ours runs as
// the plug-in runs it: blocks of 512, 4096 and 16384, the convolvers of one
// source on its shared input, the response streamed in and the crossfade over,
// everything inline in the call.
//
// The goals: at 512-sample blocks our mean cost per convolver at most
// zita-convolver's (for 32 convolvers, the cheaper of three runs each, in
// turn), and with 32 convolvers our 99th-percentile call at most a quarter of
// the block's real-time duration; at every block size no block of ours longer
// than the block lasts.

#include "BlockSchedule.hpp"
#include "TwoStageFFTConvolver.hpp"

#include <benchmark/benchmark.h>

#ifdef TESSARO_HAVE_ZITA
#include <sched.h>
#include <zita-convolver.h>
#endif

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr size_t responseLength = 360000;  // 7.5 s
constexpr double audioSeconds = 8.0;      // measured per configuration
constexpr size_t sources = 4;
constexpr size_t microphones = 8;

struct Measurement
{
    double cpuPerAudioSecond = 0.0;  // whole-process CPU time per second of audio, s
    double meanCall = 0.0;           // wall time of a host call, s
    double p99Call = 0.0;
    double worstCall = 0.0;
    size_t convolvers = 0;
    int runs = 0;
};

std::map<std::string, Measurement>& results()
{
    static std::map<std::string, Measurement> all;
    return all;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const std::vector<float>& response()
{
    // Decaying noise, about 60 dB down after 2.5 s.
    static const std::vector<float> ir = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> v(responseLength);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.1f * dist(rng) * std::exp(-2.76f * static_cast<float>(i) / 48000.0f);
        return v;
    }();
    return ir;
}

std::vector<std::vector<float>> inputs(size_t count, size_t samples)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<std::vector<float>> v(count, std::vector<float>(samples));
    for (auto& channel : v)
        for (float& x : channel)
            x = dist(rng);
    return v;
}

// Runs calls of block samples for audioSeconds; call() does one host call at a
// sample offset.
template <typename Call>
Measurement measure(size_t block, size_t convolvers, Call&& call)
{
    const size_t calls = static_cast<size_t>(audioSeconds * sampleRate) / block;
    std::vector<double> durations;
    durations.reserve(calls);
    const double cpuStart = processCpuSeconds();
    for (size_t i = 0; i < calls; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        call(i * block);
        durations.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpu = processCpuSeconds() - cpuStart;
    Measurement m;
    m.convolvers = convolvers;
    m.cpuPerAudioSecond = cpu / (static_cast<double>(calls * block) / sampleRate);
    double sum = 0.0;
    for (double d : durations)
        sum += d;
    m.meanCall = sum / static_cast<double>(durations.size());
    std::sort(durations.begin(), durations.end());
    m.p99Call = durations[std::min(durations.size() - 1, durations.size() * 99 / 100)];
    m.worstCall = durations.back();
    return m;
}

// A configuration run more than once keeps the cost of its cheapest run (the
// one that met the least of the rest of a shared machine) and the call times of
// its slowest.
void report(benchmark::State& state, const std::string& name, const Measurement& m, size_t block)
{
    Measurement& kept = results()[name];
    if (kept.runs == 0)
        kept = m;
    kept.cpuPerAudioSecond = std::min(kept.cpuPerAudioSecond, m.cpuPerAudioSecond);
    kept.meanCall = std::min(kept.meanCall, m.meanCall);
    kept.p99Call = std::max(kept.p99Call, m.p99Call);
    kept.worstCall = std::max(kept.worstCall, m.worstCall);
    ++kept.runs;
    state.counters["cpu_ms_per_audio_s"] = 1e3 * m.cpuPerAudioSecond;
    state.counters["per_convolver_ms_per_s"] = 1e3 * m.cpuPerAudioSecond / static_cast<double>(m.convolvers);
    state.counters["mean_us"] = 1e6 * m.meanCall;
    state.counters["p99_us"] = 1e6 * m.p99Call;
    state.counters["worst_us"] = 1e6 * m.worstCall;
    state.counters["p99_of_block"] = m.p99Call / (static_cast<double>(block) / sampleRate);
}

// Ours in the steady state (range 2 = 0), or in the 8 s after a restart of every
// response (range 2 = 1): a crossfade of 9600 samples starts and the response is
// streamed in again one host block per call, as the block processing does.
void ours(benchmark::State& state)
{
    const size_t block = static_cast<size_t>(state.range(0));
    const size_t inCount = state.range(1) == 1 ? 1 : sources;
    const size_t outCount = state.range(1) == 1 ? 1 : microphones;
    const bool restart = state.range(2) != 0;
    const std::vector<float>& ir = response();
    // As the engine runs them: the convolvers of one source share its input,
    // and are made one after the other (their long blocks finish after
    // different head blocks).
    const BlockSchedule schedule;
    std::vector<std::shared_ptr<fftconvolver::SourceInput>> sourceInputs;
    for (size_t s = 0; s < inCount; ++s)
        sourceInputs.push_back(std::make_shared<fftconvolver::SourceInput>(schedule.inputSeat(s)));
    std::vector<std::unique_ptr<fftconvolver::TwoStageFFTConvolver>> convolvers;
    for (size_t i = 0; i < inCount * outCount; ++i)
    {
        convolvers.emplace_back(new fftconvolver::TwoStageFFTConvolver());
        fftconvolver::TwoStageFFTConvolver& c = *convolvers.back();
        c.init(512, 4096, ir.data(), ir.size(), sourceInputs[i / outCount],
               BlockSchedule::finishPoints(i % outCount, 512, 4096));
        c.endCrossfade();
        c.updateRange(ir.data(), ir.size(), 0, static_cast<int>(ir.size()));
    }
    const auto in = inputs(inCount, static_cast<size_t>(audioSeconds * sampleRate));
    std::vector<std::vector<float>> out(outCount, std::vector<float>(block));
    std::vector<std::vector<float>> scratch(outCount, std::vector<float>(block));
    bool streaming = false;
    const auto call = [&](size_t at) {
        for (size_t o = 0; o < outCount; ++o)
            std::fill(out[o].begin(), out[o].end(), 0.0f);
        for (size_t s = 0; s < inCount; ++s)
        {
            fftconvolver::SourceInput& input = *sourceInputs[s];
            if (streaming)
                for (size_t o = 0; o < outCount; ++o)
                    convolvers[s * outCount + o]->updateRange(ir.data(), ir.size(), static_cast<int>(at),
                                                             static_cast<int>(block));
            for (size_t done = 0; done < block;)
            {
                const size_t n = input.chunk(block - done);
                input.take(in[s].data() + at + done, n);
                for (size_t o = 0; o < outCount; ++o)
                    convolvers[s * outCount + o]->processChunk(scratch[o].data() + done, n);
                input.advance();
                done += n;
            }
            for (size_t o = 0; o < outCount; ++o)
                for (size_t k = 0; k < block; ++k)
                    out[o][k] += scratch[o][k];
        }
        benchmark::DoNotOptimize(out[0].data());
    };
    for (auto _ : state)
    {
        // Every input line holds a response's length of input first, as in a
        // plug-in that has played a while: until then the products with blocks
        // that never came are skipped.
        measure(block, convolvers.size(), call);
        if (restart)
            for (auto& c : convolvers)
                c->startCrossfade(9600);
        streaming = restart;
        const Measurement m = measure(block, convolvers.size(), call);
        report(state, std::string(restart ? "restart" : "ours") + "/" + std::to_string(block) + "/" +
                          std::to_string(convolvers.size()),
               m, block);
    }
}

#ifdef TESSARO_HAVE_ZITA
void zita(benchmark::State& state)
{
    const size_t block = static_cast<size_t>(state.range(0));
    const uint32_t inCount = state.range(1) == 1 ? 1 : sources;
    const uint32_t outCount = state.range(1) == 1 ? 1 : microphones;
    const uint32_t maxPartition = static_cast<uint32_t>(state.range(2));
    std::vector<float> ir = response();
    Convproc convolver;
    convolver.set_options(Convproc::OPT_VECTOR_MODE);
    if (convolver.configure(inCount, outCount, static_cast<uint32_t>(ir.size()), static_cast<uint32_t>(block),
                            static_cast<uint32_t>(block), maxPartition, 1.0f) != 0)
    {
        state.SkipWithError("zita-convolver: configure failed");
        return;
    }
    for (uint32_t i = 0; i < inCount; ++i)
        for (uint32_t o = 0; o < outCount; ++o)
            convolver.impdata_create(i, o, 1, ir.data(), 0, static_cast<int32_t>(ir.size()));
    if (convolver.start_process(0, SCHED_OTHER) != 0)
    {
        state.SkipWithError("zita-convolver: start_process failed");
        return;
    }
    const auto in = inputs(inCount, static_cast<size_t>(audioSeconds * sampleRate));
    float sink = 0.0f;
    for (auto _ : state)
    {
        const Measurement m = measure(block, inCount * outCount, [&](size_t at) {
            for (uint32_t i = 0; i < inCount; ++i)
                std::copy(in[i].begin() + at, in[i].begin() + at + block, convolver.inpdata(i));
            convolver.process(true);
            for (uint32_t o = 0; o < outCount; ++o)
                sink += convolver.outdata(o)[block - 1];
        });
        benchmark::DoNotOptimize(sink);
        report(state,
               "zita" + std::to_string(maxPartition) + "/" + std::to_string(block) + "/" +
                   std::to_string(inCount * outCount),
               m, block);
    }
    convolver.stop_process();
    while (!convolver.check_stop())
        sched_yield();
    convolver.cleanup();
}
#endif

void printSummary()
{
    std::printf("\n%-18s %5s %14s %16s %10s %10s %10s %12s\n", "configuration", "runs", "cpu ms/audio s",
                "per conv ms/s", "mean us", "p99 us", "worst us", "p99/block");
    for (const auto& [name, m] : results())
    {
        const size_t block = static_cast<size_t>(std::stoul(name.substr(name.find('/') + 1)));
        std::printf("%-18s %5d %14.2f %16.3f %10.1f %10.1f %10.1f %12.3f\n", name.c_str(), m.runs,
                    1e3 * m.cpuPerAudioSecond, 1e3 * m.cpuPerAudioSecond / static_cast<double>(m.convolvers),
                    1e6 * m.meanCall, 1e6 * m.p99Call, 1e6 * m.worstCall,
                    m.p99Call / (static_cast<double>(block) / sampleRate));
    }
    const auto find = [](const std::string& name) -> const Measurement* {
        const auto it = results().find(name);
        return it == results().end() ? nullptr : &it->second;
    };
    std::printf("\nGoals at 512-sample blocks:\n");
    for (const char* count : {"1", "32"})
        for (const char* anchor : {"zita4096", "zita8192"})
        {
            const Measurement* a = find(std::string("ours/512/") + count);
            const Measurement* b = find(std::string(anchor) + "/512/" + count);
            if (a != nullptr && b != nullptr)
            {
                const double ours = a->cpuPerAudioSecond / double(a->convolvers);
                const double theirs = b->cpuPerAudioSecond / double(b->convolvers);
                std::printf("  mean cost per convolver, %s convolver(s): ours %.3f ms/s, %s %.3f ms/s, ratio %.2f "
                            "(goal <= 1.0): %s\n",
                            count, 1e3 * ours, anchor, 1e3 * theirs, ours / theirs, ours <= theirs ? "met" : "missed");
            }
        }
    for (const char* phase : {"ours", "restart"})
        if (const Measurement* a = find(std::string(phase) + "/512/32"))
            std::printf("  %s, 32 convolvers: 99th-percentile call %.0f us, longest %.0f us, of a 2667 us quarter "
                        "block: %s\n",
                        phase, 1e6 * a->p99Call, 1e6 * a->worstCall, a->p99Call <= 0.25 * 512 / sampleRate ? "met" : "missed");
    std::printf("  longest block of ours against the block's duration (goal: below):\n");
    for (const char* phase : {"ours", "restart"})
        for (const char* block : {"64", "128", "512"})
            for (const char* count : {"1", "32"})
                if (const Measurement* a = find(std::string(phase) + "/" + block + "/" + count))
                {
                    const double duration = std::stod(block) / sampleRate;
                    std::printf("    %s/%s/%s: %.0f us of %.0f us: %s\n", phase, block, count, 1e6 * a->worstCall,
                                1e6 * duration, a->worstCall < duration ? "met" : "missed");
                }
    if (const Measurement* z = find("zita8192/512/32"))
        std::printf("  zita8192, 32 convolvers: 99th-percentile call %.0f us, longest %.0f us\n", 1e6 * z->p99Call,
                    1e6 * z->worstCall);
}

} // namespace

int main(int argc, char** argv)
{
    // Flush denormals to zero, as the audio path does (worker threads started
    // later inherit it).
    _mm_setcsr(_mm_getcsr() | 0x8040);
    for (long block : {64, 128, 512})
        for (long count : {1, 32})
        {
            benchmark::RegisterBenchmark("ours", ours)->Args({block, count, 0})->Iterations(1)->Unit(benchmark::kMillisecond);
            if (count > 1)
                benchmark::RegisterBenchmark("ours_restart", ours)
                    ->Args({block, count, 1})
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
#ifdef TESSARO_HAVE_ZITA
            for (long maxPartition : {4096, 8192})
                benchmark::RegisterBenchmark("zita", zita)
                    ->Args({block, count, maxPartition})
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
#endif
        }
    // The cost goal's pair twice more, in turn: the machine's speed can change
    // between one run and the next.
    for (int again = 0; again < 2; ++again)
    {
        benchmark::RegisterBenchmark("ours", ours)->Args({512, 32, 0})->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef TESSARO_HAVE_ZITA
        benchmark::RegisterBenchmark("zita", zita)->Args({512, 32, 8192})->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
