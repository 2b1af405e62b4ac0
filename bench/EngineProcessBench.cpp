// Engine::process as hosts call it: one call per instance and block, all
// instances in turn on one thread, each instance owning one source, in a
// 10 m x 8 m room with eight microphones at 48 kHz. Phases (eight sources: the
// first 10 s of each of the first three; fewer sources: shorter):
//  - first start: after the sources appear together, as a project opens
//    (slots, convolvers and tracers are created, the traces run);
//  - add mic: after a ninth microphone was added (every source restarts);
//  - room load: after the room was replaced by a 4 m x 3 m box of
//    reflectivity 0.98 (every source restarts at once and traces its new
//    room; the tracers share the thread's tracing time); also with one source
//    and 8 to 64 microphones, the first 2 s, for the cost of a restart;
//  - after a move: the first second after a microphone moved;
//  - steady: tracing and streaming done, convolution only, over 3 s of audio
//    (--steady_seconds=S sets another length); zita-convolver runs the same
//    sources x microphones convolutions (max partition 8192) in the same
//    process, over as long, as the anchor: once as one convolver summing the
//    sources into 8 outputs, once as one convolver per source with outputs of
//    its own, as each instance has them.
// Per call it reports the mean, the 99th percentile and the maximum of the
// calling thread's CPU time (what the call costs, whatever else the machine
// runs), the 99th percentile and maximum of the wall-clock time (what the host
// waits, preemption included), the CPU time per second of audio of all
// instances together (one core), the blocks whose calls together took longer
// than the block lasts and the mean of the blocks, the share of the blocks'
// duration the tracing took (steady clock: it gives way to the other work
// under the schedule's load ceiling, so a slower pace shows here), how much
// of the longest call was tracing (the rest is the call's own work, or time
// the machine took), and the memory per (microphone, source) pair. The
// closing tables list the goals, with the first blocks over call by call
// (callNote) and the time of a fixed piece of work run before the block (the
// probe: about 110 us here; more when the machine was slow, not the engine).
// Beside the blocks over of each goal case, the machine alone: as many blocks
// of a fixed work as long as the case's mean block, and how many of those went
// over (machineAloneOver).

#include "ConvolutionSlot.hpp"
#include "Engine.hpp"
#include "ParticleSystem.hpp"
#include "Pattern.hpp"
#include "TransformWatch.hpp"
#include "ZeroedMemory.hpp"

#include <benchmark/benchmark.h>

#ifdef TESSARO_HAVE_ZITA
#include <sched.h>
#include <zita-convolver.h>
#endif

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float kSampleRate = 48000.0f;

enum class Phase { FirstStart, AfterMove, AddMic, RoomLoad, Steady };

// CPU time of the calling thread, s.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// CPU time of the whole process (all threads), s.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Bytes held from the C heap (small blocks and mapped ones) and in the
// convolution library's own mapped blocks.
double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd) + double(fftconvolver::zeroedBytesMapped());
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
    case Phase::AddMic: return "add mic";
    case Phase::RoomLoad: return "room load";
    case Phase::Steady: return "steady";
    }
    return "";
}

WallModel wall(Pos a, Pos b, float reflectivity = -1.0f)
{
    WallModel w(VertexModel{a, 0}, VertexModel{b, 0});
    if (reflectivity >= 0.0f)
        for (Pos& point : w.reflectivity.points)
            point.y = reflectivity;
    return w;
}

// The long stages' transforms run so far (8192 and 32768 points), shown for
// the blocks over.
std::array<uint64_t, 2> longTransforms{};
class LongTransformCount final : public audiofft::TransformWatcher
{
public:
    LongTransformCount() { audiofft::watchTransforms(this); }
    void transformed(size_t size) noexcept override
    {
        if (size == 8192)
            ++longTransforms[0];
        else if (size == 32768)
            ++longTransforms[1];
    }
};
LongTransformCount longTransformCount;

// What one call did besides its time, for the lines of the blocks over.
struct CallMark
{
    double cpu = 0.0;            // thread CPU, s
    double traced = 0.0;         // tracing, steady clock, s
    long middleTransforms = 0;   // 8192-point transforms
    long longTransforms = 0;     // 32768-point transforms
    long faults = 0;             // page faults
    long switches = 0;           // context switches
};

// A call as those lines show it: " CPU/tracing" in us, the long stages'
// transforms as [middle,long], and page faults and context switches as
// (faults pf,switches sw), which tell time that is not the call's work.
std::string callNote(const CallMark& call)
{
    char text[96];
    int used = std::snprintf(text, sizeof text, " %.0f/%.0f", 1e6 * call.cpu, 1e6 * call.traced);
    if (call.middleTransforms > 0 || call.longTransforms > 0)
        used += std::snprintf(text + used, sizeof text - size_t(used), "[%ldm,%ldt]", call.middleTransforms,
                              call.longTransforms);
    if (call.faults > 0 || call.switches > 0)
        std::snprintf(text + used, sizeof text - size_t(used), "(%ldpf,%ldsw)", call.faults, call.switches);
    return text;
}

// The figures of one run, kept for the closing table.
struct Figures
{
    double cpuPct = 0.0;        // CPU per second of audio, % of one core
    double maxCallUs = 0.0;     // longest call, thread CPU, us
    double maxWallUs = 0.0;     // longest call, wall clock, us
    double p99Us = 0.0;         // 99th-percentile call, thread CPU, us
    int blocksOver = 0;         // blocks whose calls together exceeded the block
    int blocks = 0;             // blocks measured
    double meanBlockUs = 0.0;   // mean of the blocks' summed calls, thread CPU, us
    double bytesPerPair = 0.0;  // heap per (microphone, source) pair, bytes
    double zitaCpuPct = -1.0;   // the anchor's CPU per second of audio, %; negative: not run
    double zitaPerInstancePct = -1.0; // the same with one anchor convolver per source
    double tracingShare = 0.0;  // tracing time over the measured blocks' duration (steady clock)
    double maxCallTracedUs = 0.0; // the longest call's tracing, steady clock, us
    std::vector<std::string> overBlocks; // the first blocks over, call by call
    double startedSeconds = -1.0; // audio until every source had started (first start); negative: not within
    int machineOver = -1;       // blocks over of the machine alone (machineAloneOver); negative: not run
};

std::map<std::string, Figures>& figures()
{
    static std::map<std::string, Figures> all;
    return all;
}

class Scenario
{
public:
    Scenario(int sources, int32_t frames, int mics = 8) : frames(frames), block(size_t(frames), 0.0f)
    {
        for (auto& channel : outputs)
            channel.assign(size_t(frames), 0.0f);
        ExclusiveHold hold(engine.room.lock);
        engine.room.walls.clear();
        engine.room.mics.clear();
        const Pos corners[] = {{-5.0f, -4.0f, true}, {5.0f, -4.0f, true}, {5.0f, 4.0f, true}, {-5.0f, 4.0f, true}};
        for (int i = 0; i < 4; ++i)
            engine.room.walls.push_back(wall(corners[i], corners[(i + 1) % 4]));
        for (int m = 0; m < mics; ++m)
        {
            MicModel mic;
            mic.pos = Pos{-3.5f + float(m % 8), 1.5f * float(m % 3) - 1.5f + 0.1f * float(m / 8), true};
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

    // A fixed piece of work before each block: slow when the machine is, not
    // when the engine is.
    double probeSeconds()
    {
        const double start = threadSeconds();
        float acc = 0.0f;
        for (int pass = 0; pass < 4; ++pass)
            for (size_t k = 0; k < probeData.size(); ++k)
                acc = acc * 0.999f + probeData[k];
        benchmark::DoNotOptimize(acc);
        return threadSeconds() - start;
    }
    std::vector<float> probeData = std::vector<float>(16384, 0.5f);
    std::vector<CallMark> marks; // the current block's calls

    // One block of every instance; records the CPU and wall time of each call
    // and whether the calls together took longer than the block lasts.
    void runBlock(std::vector<double>* callSeconds, std::vector<double>* wallSeconds = nullptr)
    {
        for (size_t k = 0; k < block.size(); ++k)
            block[k] = float(((played + k) * 2654435761u) % 2001) / 1000.0f - 1.0f;
        played += block.size();
        const float* in[1] = {block.data()};
        float* out[8];
        for (size_t c = 0; c < 8; ++c)
            out[c] = outputs[c].data();
        double blockSum = 0.0;
        const double probe = probeSeconds();
        marks.clear();
        const int64_t tracedBefore = engine.schedule.tracedOnThisThread();
        for (int32_t owner = 1; owner <= int32_t(engine.room.sources.size()); ++owner)
        {
            const int64_t tracedCall = engine.schedule.tracedOnThisThread();
            const std::array<uint64_t, 2> transformsBefore = longTransforms;
            rusage usageBefore{};
            getrusage(RUSAGE_THREAD, &usageBefore);
            const double cpuStart = threadSeconds();
            const auto start = std::chrono::steady_clock::now();
            engine.process(in, out, frames, owner);
            const auto end = std::chrono::steady_clock::now();
            const double cpu = threadSeconds() - cpuStart;
            rusage usageAfter{};
            getrusage(RUSAGE_THREAD, &usageAfter);
            blockSum += cpu;
            if (callSeconds != nullptr)
                callSeconds->push_back(cpu);
            const double traced = 1e-9 * double(engine.schedule.tracedOnThisThread() - tracedCall);
            if (callSeconds != nullptr && cpu > longestCall)
            {
                longestCall = cpu;
                longestCallTraced = traced;
            }
            const long faults =
                usageAfter.ru_minflt - usageBefore.ru_minflt + usageAfter.ru_majflt - usageBefore.ru_majflt;
            const long switches =
                usageAfter.ru_nivcsw - usageBefore.ru_nivcsw + usageAfter.ru_nvcsw - usageBefore.ru_nvcsw;
            marks.push_back({cpu, traced, long(longTransforms[0] - transformsBefore[0]),
                             long(longTransforms[1] - transformsBefore[1]), faults, switches});
            if (wallSeconds != nullptr)
                wallSeconds->push_back(std::chrono::duration<double>(end - start).count());
        }
        if (startedSeconds < 0.0 && std::none_of(engine.room.sources.begin(), engine.room.sources.end(),
                                                 [](const SourceModel& source) { return source.needsImpulseResponse; }))
            startedSeconds = double(played) / kSampleRate;
        if (callSeconds != nullptr)
        {
            ++blocksMeasured;
            blockTotal += blockSum;
            tracedSeconds += 1e-9 * double(engine.schedule.tracedOnThisThread() - tracedBefore);
            if (blockSum > double(frames) / kSampleRate)
            {
                ++blocksOver;
                // Which calls made it long, and whether tracing did.
                if (overBlocks.size() < 4)
                {
                    std::string line = "block " + std::to_string(blocksMeasured - 1) + ", probe " +
                                       std::to_string(int(1e6 * probe)) + " us, calls' CPU/tracing us:";
                    for (const CallMark& call : marks)
                        line += callNote(call);
                    overBlocks.push_back(line);
                }
            }
        }
    }

    void runSeconds(double seconds, std::vector<double>* callSeconds, std::vector<double>* wallSeconds = nullptr)
    {
        const int blocks = int(std::ceil(seconds * kSampleRate / frames));
        for (int b = 0; b < blocks; ++b)
            runBlock(callSeconds, wallSeconds);
    }

    // At least `seconds` of blocks, and on until every source has started (a
    // first start makes its slots and tracer over several blocks).
    void runUntilStarted(double seconds)
    {
        runSeconds(seconds, nullptr);
        const auto started = [this] {
            return std::none_of(engine.room.sources.begin(), engine.room.sources.end(),
                                [](const SourceModel& source) { return source.needsImpulseResponse; });
        };
        for (int b = 0; b < int(2.0 * kSampleRate / float(frames)) && !started(); ++b)
            runBlock(nullptr);
    }

    // Ends every trace and streams every response in whole, so that only the
    // convolution remains, over every partition (its cost does not depend on
    // the response's content).
    void settle()
    {
        {
            ExclusiveHold hold(engine.room.lock);
            for (const std::unique_ptr<ParticleSystem>& tracer : engine.particleSystems)
                if (tracer != nullptr)
                    tracer->stop();
            for (MicModel& mic : engine.room.mics)
                for (const std::unique_ptr<ConvolutionSlot>& slot : mic.slots)
                    if (slot != nullptr)
                    {
                        // As after a whole response streamed past its crossfade:
                        // both sets hold it.
                        const ConvolutionSlot& full = *slot;
                        slot->convolver->endCrossfade();
                        slot->convolver->updateRange(full.impulseResponse.data(), full.impulseResponse.size(), 0,
                                                     int(full.impulseResponse.size()));
                        slot->computedSeconds = slot->pushedSeconds = slot->maxSeconds;
                    }
        }
        // Past the crossfade, and past every long block that takes in what was
        // streamed here.
        runSeconds(0.5, nullptr);
    }

    void moveMicrophone()
    {
        ExclusiveHold hold(engine.room.lock);
        engine.room.mics[0].pos.x += 0.5f;
        for (SourceModel& source : engine.room.sources)
            source.needsImpulseResponse = true;
    }

    // As the editor's "m": a structural edit; the update restarts every source.
    void addMicrophone()
    {
        ExclusiveHold hold(engine.room.lock);
        MicModel mic;
        mic.pos = Pos{0.5f, 2.5f, true};
        mic.channel = 2.0f;
        mic.pattern = omniPattern();
        engine.room.mics.push_back(std::move(mic));
        engine.room.changed = true;
        engine.room.flagEverySourceForRestart();
        ++engine.changeCounter;
        engine.needsUpdate = true;
    }

    // As a state load: a 4 m x 3 m box of reflectivity 0.98 with the eight
    // microphones and the sources inside; every source restarts at once.
    void loadSmallRoom()
    {
        ExclusiveHold hold(engine.room.lock);
        engine.room.walls.clear();
        const Pos corners[] = {{-2.0f, -1.5f, true}, {2.0f, -1.5f, true}, {2.0f, 1.5f, true}, {-2.0f, 1.5f, true}};
        for (int i = 0; i < 4; ++i)
            engine.room.walls.push_back(wall(corners[i], corners[(i + 1) % 4], 0.98f));
        for (size_t m = 0; m < engine.room.mics.size(); ++m)
        {
            engine.room.mics[m].pos =
                Pos{-1.75f + 0.5f * float(m % 8), 0.6f * float(m % 3) - 0.6f + 0.05f * float(m / 8), true};
            engine.room.mics[m].dirty = true;
        }
        for (size_t s = 0; s < engine.room.sources.size(); ++s)
        {
            engine.room.sources[s].pos = Pos{-1.5f + 0.4f * float(s), -1.0f + 0.1f * float(s), true};
            engine.room.sources[s].dirty = true;
        }
        engine.room.changed = true;
        engine.room.flagEverySourceForRestart();
        ++engine.changeCounter;
        engine.needsUpdate = true;
    }

    size_t pairs()
    {
        SharedHold hold(engine.room.lock);
        return engine.room.mics.size() * engine.room.sources.size();
    }

    Engine engine;
    int32_t frames;
    std::vector<float> block;
    std::array<std::vector<float>, 8> outputs;
    size_t played = 0;
    int blocksMeasured = 0;
    int blocksOver = 0;
    std::vector<std::string> overBlocks; // the first blocks over, call by call
    double startedSeconds = -1.0; // audio played until every source had started, s; negative: not yet
    double blockTotal = 0.0;  // CPU of the measured blocks' calls, s
    double tracedSeconds = 0.0; // tracing time in the measured blocks, steady clock, s
    double longestCall = 0.0;   // the longest measured call, thread CPU, s
    double longestCallTraced = 0.0; // its tracing, steady clock, s
};

#ifdef TESSARO_HAVE_ZITA
// zita-convolver doing the same convolutions as the steady phase (every pair
// a 7.5 s response; partitions from the block up to 8192, vector mode,
// waiting for its workers in every call): CPU time of the whole process per
// second of audio, %. As one convolver of `sources` inputs and 8 outputs
// (each output the sum over the sources, one inverse transform per output), or
// with `perInstance` as the plug-in must work, one convolver of 1 input and
// 8 outputs per source (each instance has outputs of its own).
double zitaSteadyPct(int sources, int32_t frames, double seconds, bool perInstance)
{
    const uint32_t inCount = perInstance ? 1u : uint32_t(sources);
    const size_t convolverCount = perInstance ? size_t(sources) : 1u;
    const uint32_t outCount = 8;
    const uint32_t length = uint32_t(7.5f * kSampleRate);
    std::vector<float> response(length);
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = float((i * 2654435761u) % 2001) / 1e4f * std::exp(-float(i) / 20000.0f);
    std::vector<std::unique_ptr<Convproc>> convolvers;
    for (size_t c = 0; c < convolverCount; ++c)
    {
        auto convolver = std::make_unique<Convproc>();
        convolver->set_options(Convproc::OPT_VECTOR_MODE);
        if (convolver->configure(inCount, outCount, length, uint32_t(frames), uint32_t(frames), 8192, 1.0f) != 0)
            return -1.0;
        for (uint32_t i = 0; i < inCount; ++i)
            for (uint32_t o = 0; o < outCount; ++o)
                convolver->impdata_create(i, o, 1, response.data(), 0, int32_t(length));
        if (convolver->start_process(0, SCHED_OTHER) != 0)
            return -1.0;
        convolvers.push_back(std::move(convolver));
    }
    const int blocks = int(std::ceil(seconds * kSampleRate / frames));
    float sink = 0.0f;
    const auto run = [&](int count) {
        for (int b = 0; b < count; ++b)
            for (size_t c = 0; c < convolverCount; ++c)
            {
                Convproc& convolver = *convolvers[c];
                for (uint32_t i = 0; i < inCount; ++i)
                {
                    float* in = convolver.inpdata(i);
                    for (int32_t k = 0; k < frames; ++k)
                        in[k] = float(((size_t(b) * size_t(frames) + size_t(k)) * 2654435761u) % 2001) / 1000.0f - 1.0f;
                }
                convolver.process(true);
                for (uint32_t o = 0; o < outCount; ++o)
                    sink += convolver.outdata(o)[frames - 1];
            }
    };
    run(int(0.3 * kSampleRate / frames)); // past the first partitions' start-up
    const double start = processSeconds();
    run(blocks);
    const double cpu = processSeconds() - start;
    benchmark::DoNotOptimize(sink);
    for (auto& convolver : convolvers)
    {
        convolver->stop_process();
        while (!convolver->check_stop())
            sched_yield();
        convolver->cleanup();
    }
    return 100.0 * cpu / (double(blocks) * double(frames) / kSampleRate);
}
#endif

// The machine alone: as many blocks as a case measured, each a fixed piece of
// work as long as the case's mean block (a read through memory larger than the
// caches, as the convolution's is), timed the same way. Returns how many took
// longer than the block: on a shared or virtual machine a few do, with nothing
// of their own to explain it, and the case's blocks over compare with these.
int machineAloneOver(int blocks, double meanBlockSeconds, int32_t frames)
{
    std::vector<float> data(size_t(16) << 20, 0.5f); // 64 MB
    const size_t unit = size_t(64) << 10;             // floats per unit of work
    size_t at = 0;
    float acc = 0.0f;
    const auto work = [&](int units) {
        for (int u = 0; u < units; ++u)
        {
            for (size_t k = 0; k < unit; ++k)
                acc = acc * 0.999f + data[at + k];
            at = (at + unit) % data.size();
        }
    };
    work(int(data.size() / unit)); // every page in
    std::vector<double> unitSeconds;
    for (int i = 0; i < 64; ++i)
    {
        const double start = threadSeconds();
        work(1);
        unitSeconds.push_back(threadSeconds() - start);
    }
    std::sort(unitSeconds.begin(), unitSeconds.end());
    const int units = std::max(1, int(std::lround(meanBlockSeconds / unitSeconds[unitSeconds.size() / 2])));
    int over = 0;
    for (int b = 0; b < blocks; ++b)
    {
        const double start = threadSeconds();
        work(units);
        if (threadSeconds() - start > double(frames) / kSampleRate)
            ++over;
    }
    benchmark::DoNotOptimize(acc);
    return over;
}

// Seconds of audio the steady phase measures (--steady_seconds=S). Long
// enough that the figures of two runs on a shared machine can be compared;
// longer for a profile of the convolution alone.
double& steadySeconds()
{
    static double seconds = 3.0;
    return seconds;
}

// The seconds of audio a phase measures: the goals' cases (eight sources)
// the first 10 s.
double measuredSeconds(Phase phase, int sources)
{
    if (phase == Phase::Steady)
        return steadySeconds();
    if (phase == Phase::AfterMove)
        return 1.0;
    if (sources == 8)
        return 10.0;
    return phase == Phase::FirstStart ? 0.25 : phase == Phase::AddMic ? 1.0 : 2.0;
}

void runPhase(benchmark::State& state, int sources, int32_t frames, Phase phase, int mics = 8)
{
    std::vector<double> calls;
    std::vector<double> walls;
    double audioSeconds = 0.0;
    Figures result;
    for (auto _ : state)
    {
        const double heapBefore = heapBytes();
        Scenario scenario(sources, frames, mics);
        audioSeconds = measuredSeconds(phase, sources);
        calls.clear();
        walls.clear();
        switch (phase)
        {
        case Phase::FirstStart:
            scenario.runSeconds(audioSeconds, &calls, &walls);
            break;
        case Phase::AfterMove:
            scenario.runUntilStarted(0.1);
            scenario.settle();
            scenario.moveMicrophone();
            scenario.runSeconds(0.25, nullptr); // up to the restart check
            scenario.runSeconds(audioSeconds, &calls, &walls);
            break;
        case Phase::AddMic:
            scenario.runUntilStarted(0.1);
            scenario.settle();
            scenario.addMicrophone();
            scenario.runSeconds(audioSeconds, &calls, &walls);
            break;
        case Phase::RoomLoad:
            scenario.runUntilStarted(0.1);
            scenario.settle();
            scenario.loadSmallRoom();
            scenario.runSeconds(audioSeconds, &calls, &walls);
            break;
        case Phase::Steady:
            scenario.runUntilStarted(0.1);
            scenario.settle();
            result.bytesPerPair = (heapBytes() - heapBefore) / double(scenario.pairs());
            scenario.runSeconds(audioSeconds, &calls, &walls);
            break;
        }
        result.blocks = scenario.blocksMeasured;
        result.blocksOver = scenario.blocksOver;
        result.overBlocks = scenario.overBlocks;
        if (phase == Phase::FirstStart)
            result.startedSeconds = scenario.startedSeconds;
        result.meanBlockUs = 1e6 * scenario.blockTotal / std::max(scenario.blocksMeasured, 1);
        result.tracingShare =
            scenario.tracedSeconds / (std::max(scenario.blocksMeasured, 1) * double(frames) / double(kSampleRate));
        result.maxCallTracedUs = 1e6 * scenario.longestCallTraced;
    }
    if (sources == 8 && phase != Phase::Steady && phase != Phase::AfterMove)
        result.machineOver = machineAloneOver(result.blocks, 1e-6 * result.meanBlockUs, frames);
#ifdef TESSARO_HAVE_ZITA
    if (phase == Phase::Steady)
    {
        result.zitaCpuPct = zitaSteadyPct(sources, frames, audioSeconds, false);
        result.zitaPerInstancePct = zitaSteadyPct(sources, frames, audioSeconds, true);
    }
#endif
    double total = 0.0;
    for (double c : calls)
        total += c;
    const double mean = total / double(calls.size());
    result.cpuPct = 100.0 * total / audioSeconds;
    result.p99Us = 1e6 * percentile99(calls);
    result.maxCallUs = 1e6 * calls.back();
    result.maxWallUs = 1e6 * *std::max_element(walls.begin(), walls.end());
    state.counters["mean_us"] = 1e6 * mean;
    state.counters["p99_us"] = result.p99Us;
    state.counters["max_us"] = result.maxCallUs;
    state.counters["wall_p99_us"] = 1e6 * percentile99(walls);
    state.counters["wall_max_us"] = result.maxWallUs;
    state.counters["block_us"] = 1e6 * double(frames) / kSampleRate;
    state.counters["cpu_pct"] = result.cpuPct;
    state.counters["blocks_over"] = result.blocksOver;
    state.counters["mean_block_us"] = result.meanBlockUs;
    state.counters["tracing_share"] = result.tracingShare;
    if (result.bytesPerPair > 0.0)
        state.counters["MB_per_pair"] = result.bytesPerPair / 1e6;
    if (result.startedSeconds >= 0.0)
        state.counters["all_started_s"] = result.startedSeconds;
    if (result.machineOver >= 0)
        state.counters["machine_alone_over"] = result.machineOver;
    if (result.zitaCpuPct >= 0.0)
        state.counters["zita_cpu_pct"] = result.zitaCpuPct;
    if (result.zitaPerInstancePct >= 0.0)
        state.counters["zita_per_instance_cpu_pct"] = result.zitaPerInstancePct;
    figures()[std::string(phaseName(phase)) + "/" + std::to_string(sources) + "/" + std::to_string(frames) +
              (mics != 8 ? "/" + std::to_string(mics) : std::string())] = result;
}

const char* verdict(bool met)
{
    return met ? "met" : "missed";
}

// The goals: the 8 sources x 8 microphones cases, and a restart with more
// microphones.
void printGoals()
{
    const auto find = [](Phase phase, int32_t frames, const std::string& more = "") -> const Figures* {
        const auto it = figures().find(std::string(phaseName(phase)) + "/8/" + std::to_string(frames) + more);
        return it == figures().end() ? nullptr : &it->second;
    };
    for (int32_t frames : {512, 128})
    {
        const double block = 1e6 * double(frames) / double(kSampleRate);
        std::printf("\nGoals, 8 sources x 8 microphones, %d-frame blocks (block %.0f us):\n", frames, block);
        for (Phase phase : {Phase::FirstStart, Phase::RoomLoad, Phase::AddMic})
            if (const Figures* f = find(phase, frames))
            {
                std::printf("  %-12s first %.0f s: blocks over %d of %d (goal 0: %s", phaseName(phase),
                            measuredSeconds(phase, 8), f->blocksOver, f->blocks, verdict(f->blocksOver == 0));
                if (f->machineOver >= 0)
                    std::printf("; the machine alone, a fixed work as long as the mean block: %d over", f->machineOver);
                std::printf("); mean block %.0f us (goal <= %.0f: %s)", f->meanBlockUs, block / 2,
                            verdict(f->meanBlockUs <= block / 2));
                std::printf("; longest call %.0f us CPU (%.0f us wall, tracing %.0f us of it)", f->maxCallUs,
                            f->maxWallUs, f->maxCallTracedUs);
                if (frames == 512)
                    std::printf(" (goal < %.0f: %s)", block / 2, verdict(f->maxCallUs < block / 2));
                std::printf("; tracing took %.3f of the blocks", f->tracingShare);
                if (phase == Phase::FirstStart)
                    std::printf("; every source started after %.2f s", f->startedSeconds);
                std::printf("\n");
                for (const std::string& over : f->overBlocks)
                    std::printf("    over: %s\n", over.c_str());
            }
        if (const Figures* f = find(Phase::Steady, frames))
        {
            std::printf("  steady CPU per second of audio: %.1f %% of a core", f->cpuPct);
            if (f->zitaCpuPct >= 0.0)
                std::printf(" (zita-convolver, same convolutions: %.1f %%, ratio %.2f, goal <= 0.6: %s)",
                            f->zitaCpuPct, f->cpuPct / f->zitaCpuPct, verdict(f->cpuPct <= 0.6 * f->zitaCpuPct));
            if (f->zitaPerInstancePct >= 0.0)
                std::printf("\n    (zita-convolver with outputs per source as the plug-in has them, one convolver of 1 "
                            "input per source: %.1f %%, ratio %.2f)",
                            f->zitaPerInstancePct, f->cpuPct / f->zitaPerInstancePct);
            std::printf("\n  memory per (microphone, source) pair: %.2f MB, goal <= 6.1 MB: %s\n",
                        f->bytesPerPair / 1e6, verdict(f->bytesPerPair <= 6.1e6));
        }
    }
    std::printf("\nA restart with more microphones, one source, 512-frame blocks, first 2 s after a room load:\n");
    for (int mics : {8, 16, 32, 64})
    {
        const auto it = figures().find(std::string(phaseName(Phase::RoomLoad)) + "/1/512" +
                                       (mics != 8 ? "/" + std::to_string(mics) : std::string()));
        if (it == figures().end())
            continue;
        const double goal = mics == 8 ? 5000.0 : 1e6 * 512.0 / double(kSampleRate);
        std::printf("  %2d microphones: longest call %.0f us CPU (%.0f us wall), goal < %.0f us: %s\n", mics,
                    it->second.maxCallUs, it->second.maxWallUs, goal, verdict(it->second.maxCallUs < goal));
    }
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string steadyFlag = "--steady_seconds=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(steadyFlag, 0) == 0)
            steadySeconds() = std::max(0.1, std::atof(argv[i] + steadyFlag.size()));
    for (Phase phase : {Phase::Steady, Phase::AfterMove, Phase::AddMic, Phase::FirstStart, Phase::RoomLoad})
        for (int32_t frames : {128, 512})
            for (int sources : {1, 4, 8})
            {
                // The room load runs 10 s of audio: the goals' cases only.
                if (phase == Phase::RoomLoad && sources != 8)
                    continue;
                const std::string name = std::string(phaseName(phase)) + "/" + std::to_string(sources) +
                                         " sources x 8 mics/" + std::to_string(frames) + " frames";
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    runPhase(state, sources, frames, phase);
                })->Iterations(1)->Unit(benchmark::kMillisecond);
            }
    for (int mics : {8, 16, 32, 64})
    {
        const std::string name = "room load/1 sources x " + std::to_string(mics) + " mics/512 frames";
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            runPhase(state, 1, 512, Phase::RoomLoad, mics);
        })->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    // What the process makes once (transform plans, the intensity table) is
    // made here, so that no phase's memory per pair counts it, whichever
    // phase runs first.
    {
        Scenario warmUp(1, 512, 1);
        warmUp.runUntilStarted(0.1);
        warmUp.settle();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printGoals();
    return 0;
}
