#pragma once

// When the audio path does its heavy work: which call restarts a source, how
// long a call may trace, where a source's input puts its long-block
// boundaries and where each microphone's convolver finishes its long blocks.
// Everything here only decides; the Engine's block processing does the work.
//
// Timing picture: host blocks of H = 512 frames, one call per instance and
// block; a source's head blocks H, middle blocks T = 8 H, long blocks U = 4 T;
// its input's long block begins at call n (its seat sets n per source).
//
//   call of the source's instance   n       n+1     n+2     n+3     ...  n+8     ...  n+32
//   input: head forward             F       F       F       F            F            F
//   input: middle / long forward    Fm Fu                                Fm           Fm Fu
//   every mic: head products, inv   P       P       P       P            P            P
//   mic k: middle finish            k=0,4   k=1,5   k=2,6   k=3,7        k=0,4
//   mic k: long finish              k=0     k=1     k=2     k=3     ...  k=8     ...  k=0
//   every mic: sums ahead           a share of the next block's sums in every call
//   every mic: stream one block     S       S       S       S            S            S
//   first start (per host thread)   slots and tracer parts made: the cycle's start share, a call's
//                                   at most its own
//   restart (over all instances)    at most restartSlots slots per call: one source of 8 mics
//   tracing (per host thread)       the turn's tracer: the cycle's grant, up to its call's ceiling;
//                                   the others what it leaves; on the steady clock after the call's
//                                   other work
//   every call (per host thread)    its time outside tracing and first-start steps: the cycle's load
//
//  - The input's middle and long boundaries are moved by its seat (inputSeat):
//    the source's position on the shared clock, so that sources complete their
//    long blocks (Fm, Fu) in different calls, also when their slots were made
//    blocks apart.
//  - Microphone k of a source finishes at head block k (modulo half the stage's
//    blocks) and within it at (1 + k mod finishSpread) / (2 finishSpread) of
//    the head block (finishPoints): with host blocks shorter than half a head
//    block, no finish shares the call that does every microphone's head work.
//  - First starts: a source's first start makes its tracer's storage, in
//    tracerParts parts, and its slots (their convolvers' memory, mostly fresh
//    pages from the system, in slotParts parts), a part per step, and
//    restarts once all are there (in a later call when the steps have spent
//    the cycle's or the call's start share). On each host thread the steps of
//    all calls together take at most startShareOfBlock of each host cycle's
//    duration on the steady clock (startStep), and one call's steps
//    callStartShareOfBlock of its block: sources that appear together (a
//    project opens) make their objects over several blocks, a step or a few
//    per call, in two calls or more per cycle; a step begins while neither
//    the cycle's nor the call's start time is overspent, and what it spends
//    beyond the cycle's is paid back in the next cycle. The stand-in clock
//    counts no time for them unless a test gives them some.
//  - Restarts: a restart starts a crossfade in every slot of its source and
//    starts its trace. Sources due together (a room load, a new microphone)
//    restart restartSlots slots per referenceFrames of audio over all
//    instances (restartAllowed); a lone restart waits for nothing.
//  - Tracing: on each host thread, the tracing of all calls together takes
//    at most a grant of each host cycle's duration on a steady clock
//    (tracingShare): what the cycle's other work is expected to leave below
//    loadCeilingOfBlock, at most tracingShareOfBlock and at least
//    tracingFloorOfBlock. The other work is each call's time outside tracing
//    and first-start steps (a Call measures it), summed per cycle; as the
//    grant is set when the cycle begins, before its calls' work is known, it
//    follows the larger of the last cycle's load and its decaying average
//    (loadMemorySeconds): a rise (a burst of restarts, a busy core) cuts the
//    tracing in the next cycle, and the heavy cycles that come back every
//    few blocks (long-stage finishes) keep it cut in the light ones between.
//    Within the cycle, once its calls so far and the load expected of those
//    still to come pass cycleLimitOfBlock, its later tracing takes only what
//    is left below it (and what the cycle lacks of the floor).
//    The tracers of a thread take turns: in each cycle one of them traces
//    first, the others on what it leaves; on the steady clock the turn goes
//    to the one that has traced least, as the grants vary from cycle to
//    cycle; a call that restarted its source takes the least step. A step
//    stops between two parts of its work, or between runs of one
//    microphone's grains, once its time is used; what it spends beyond is
//    paid back in the next cycle.
//  - One call's ceiling: the turn may fall on a call whose own work is heavy
//    (a long stage's finish, a burst of streaming, first-start steps). A
//    call's tracing stops where the call's time, counted from its start,
//    reaches callCeilingOfBlock of the block (a call past it still traces
//    what the cycle lacks of the tracing's floor), and leaves the rest of
//    the cycle's grant to the cycle's other calls. On the steady clock a
//    call traces after its other work (tracingLast), so the ceiling counts
//    all of that work; a light call still traces its whole grant, so a lone
//    source keeps its share.
//  - On the stand-in clock the load is the stand-in's time per call (none
//    unless a test gives some), a call traces before it renders (as the tests'
//    renders were made: a call streams what it traced) and its time before
//    the tracing is its first-start steps', and steps stop between whole
//    parts only, so that renders there do not depend on the machine.
//
// Threads: every operation runs on an audio thread under the Engine's shared
// hold, several at once; the restart debt and the clock are atomic, the tracing
// and first-start bookkeeping is per thread (thread_local), so hosts that run
// instances on several threads trace and start sources on each of them.

#include "ParticleSystem.hpp"
#include "TwoStageFFTConvolver.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

class BlockSchedule
{
public:
    // The block for which the rates below are given, samples: the head block
    // of the convolvers and the host block most hosts use.
    static constexpr int64_t referenceFrames = 512;
    // Slots restarted per referenceFrames over all instances: one source with
    // eight microphones per block, a restart's crossfade starts and trace start
    // fitting a block beside the convolution.
    static constexpr int64_t restartSlots = 8;
    // The most of each host cycle's duration that all tracing on one thread
    // may take, however light the rest: the convolution of eight sources
    // through eight microphones, the streaming and the restarts keep the
    // rest, with room for the host.
    static constexpr double tracingShareOfBlock = 0.25;
    // Share of each host cycle's duration that all the audio path's work on
    // one thread aims to stay below: the tracing takes what the rest leaves
    // under it. Below one half, so that the mean block stays under half its
    // duration with room for a step's overshoot and for cycles heavier than
    // expected.
    static constexpr double loadCeilingOfBlock = 0.42;
    // Share of each host cycle's duration the tracing keeps however heavy the
    // rest: on a slow or busy machine a trace still progresses, slower.
    static constexpr double tracingFloorOfBlock = 0.04;
    // Share of each host cycle's duration that its work, its tracing
    // included, stays below when a cycle turns out far heavier than the ones
    // before (whose load set its tracing grant): its later tracing gives way.
    // Under the whole block by a step's overshoot; above the heavy cycles
    // that recur (long-stage finishes), which keep their grant.
    static constexpr double cycleLimitOfBlock = 0.8;
    // Share of each host block that one call's time, its tracing included,
    // aims to stay below: the call's tracing stops there. Under one half of
    // the block by a step's overshoot and the time a busy machine takes
    // from a call; above the tracing's share plus a light call's own work,
    // so that light calls still trace the whole grant.
    static constexpr double callCeilingOfBlock = 0.35;
    // Audio over which the load's average forgets, s: longer than a long
    // block's round of finishes, short beside a trace.
    static constexpr double loadMemorySeconds = 0.5;
    // Finish points within the first half of a head block: the microphones of
    // a source (and of sources staggered by whole head blocks) finish their
    // long blocks in different calls even with host blocks of 64 frames.
    static constexpr size_t finishSpread = 8;
    // Share of each host cycle's duration that making slots and tracers for
    // sources' first starts may take on one thread: with the tracing's share
    // and the convolution it leaves room for the host, and eight sources with
    // eight microphones still start within a few tenths of a second.
    static constexpr double startShareOfBlock = 0.15;
    // Share of its block that one call's first-start steps may take: the call
    // then renders its source's new slots, whose first blocks cost about as
    // much again, and stays within its ceiling.
    static constexpr double callStartShareOfBlock = 0.075;
    // Steps in which a new tracer's storage is made: a part costs about as
    // much as a step of a slot, well inside one call's start share at short
    // host blocks.
    static constexpr size_t tracerParts = 32;
    // Steps a tracer's whole storage counts for on the stand-in clock (a
    // slot's counts for one): the share its parts cost beside slots.
    static constexpr size_t standInTracerSteps = 8;
    // Steps in which a new slot is made and its convolver's memory brought in
    // (the first makes it without its pages, each brings in a share of them).
    static constexpr size_t slotParts = 16;

    BlockSchedule();
    BlockSchedule(const BlockSchedule&) = delete;
    BlockSchedule& operator=(const BlockSchedule&) = delete;

    // The shared clock: the owner of the first source advances it by each of
    // its calls' frames. Inputs take their seats on it.
    void tick(int32_t frames) { clock.fetch_add(uint64_t(frames > 0 ? frames : 0), std::memory_order_relaxed); }
    uint64_t clockFrames() const { return clock.load(std::memory_order_relaxed); }

    // The seat of a source's new input: its long-block boundaries moved by the
    // source's position and the shared clock's time.
    fftconvolver::InputSeat inputSeat(size_t position) const;

    // Where microphone seat (its index among the source's microphones) finishes
    // its long blocks, for convolvers of head and tail block sizes.
    static fftconvolver::FinishPoints finishPoints(size_t seat, size_t head, size_t tail);

    // Pays the call's share (of frames, one of `sources` calls per cycle) of
    // the restart debt; true when a restart may run now.
    bool restartAllowed(int32_t frames, size_t sources);
    // A restart of `slots` slots ran: the next waits until they are paid for.
    void restarted(size_t slots);

    // One instance's call on the calling thread, from beginCall until the
    // object goes: its time outside tracing and first-start steps is charged
    // to the thread's cycle as its load (on the stand-in clock, the stand-in's
    // time per call).
    class Call final
    {
    public:
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        friend class BlockSchedule;
        explicit Call(BlockSchedule& schedule);

        BlockSchedule& schedule;
        int64_t perCall;       // the stand-in's ns per call; negative: the steady clock
        int64_t start;         // steady clock at the call's start, ns
    };
    // The start of one instance's call on the calling thread: a call of an
    // owner that has already called in the thread's current cycle begins the
    // next cycle, of frames at sampleRate (Hz), and sets the cycle's tracing
    // grant from the cycles before. Keep the Call until the call's work is
    // done.
    [[nodiscard]] Call beginCall(int32_t ownerId, int32_t frames, float sampleRate);

    // Tracing time charged on the calling thread since its first call, ns
    // (benchmarks: the share the tracing actually took).
    int64_t tracedOnThisThread() const;

    // The time one tracer's step may take in this call, on the schedule's
    // clock: its turn, or what the turn left, within what the call's ceiling
    // leaves (callCeilingOfBlock). least: the call restarted the
    // source; the step does its least work (and pays for it like any other).
    // Ask once per tracer and call, after beginCall, and tell the share the
    // work the step did (finish); it charges the thread's cycle then.
    class TracingShare final : public ParticleSystem::StepAllowance
    {
    public:
        ~TracingShare();
        TracingShare(const TracingShare&) = delete;
        TracingShare& operator=(const TracingShare&) = delete;
        bool goOn(int64_t workDone) override;
        // On the steady clock as goOn (a restarted trace's least step ends
        // there too); the stand-in counts whole parts only and says yes, so
        // that renders on it stay as they were.
        bool goOnWithin(int64_t workDone) override;
        // The step may run at all (a tracer without time skips its step).
        bool granted() const { return allowed > 0 || least; }
        // After the step: its work in beam passes (the stand-in clock's
        // measure); charges the time to the thread's cycle, once.
        void finish(int64_t workDone);

    private:
        friend class BlockSchedule;
        TracingShare(BlockSchedule& schedule, int64_t allowed, bool least, int32_t place);
        // Time since the start, ns.
        int64_t elapsed(int64_t workDone);

        BlockSchedule& schedule;
        int64_t allowed;        // ns the step may take
        bool least;             // the least step only
        int32_t place;          // the tracer's place in the cycle's order of asking
        int64_t perPass;        // the stand-in's ns per beam pass; 0: the steady clock
        int64_t start;          // steady clock at the share's start, ns
        int64_t work = 0;       // beam passes done, as far as told
        bool stopped = false;   // goOn has said no
        bool charged = false;   // finish has run
    };
    TracingShare tracingShare(bool least);
    // A call traces after its other work (on the steady clock), so that its
    // ceiling counts that work; false: before its render (the stand-in clock,
    // on which the tests' renders were made).
    bool tracingLast() const { return standInStep.load(std::memory_order_relaxed) == 0; }

    // One step of a source's first start (a step of a slot, or a part of a
    // tracer's storage) on the calling thread, after beginCall:
    // granted while neither the thread's cycle nor the call has overspent its
    // start share; its time is charged to both when it ends (the step object
    // goes). The stand-in counts it as one of `parts` parts of a step.
    class StartStep final
    {
    public:
        ~StartStep();
        StartStep(const StartStep&) = delete;
        StartStep& operator=(const StartStep&) = delete;
        bool granted() const { return allowed; }

    private:
        friend class BlockSchedule;
        StartStep(BlockSchedule& schedule, size_t parts);

        BlockSchedule& schedule;
        bool allowed;          // the step may run
        int64_t perStep;       // the stand-in's ns per step; negative: the steady clock
        int64_t start;         // steady clock at the step's start, ns
    };
    StartStep startStep(size_t parts = 1);
    // The calling thread's cycle or call has spent its start share: a source
    // whose last objects were made in this call restarts in a later one, so
    // that a call does not carry both.
    bool startShareSpent() const;
    // Time the calling thread's current call (or, between calls, its last)
    // spent on start steps, ns.
    int64_t startSpentInCall() const;

    // The steady clock, ns.
    static int64_t now();
    // Tests: a stand-in for the clock, on which a step's time is its work,
    // nanosecondsPerBeamPass for each beam pass (ParticleSystem::StepAllowance),
    // so that renders come out the same on any machine; 0 returns to the
    // steady clock. A schedule starts on the stand-in when the environment
    // variable standInClockVariable holds its nanoseconds per beam pass (test
    // hosts that run the built plug-ins set it).
    // On the stand-in, a first start's step takes nanosecondsPerStartStep
    // (none by default: sources start in their first call, whatever their
    // microphones), and each call's other work nanosecondsPerCall (none by
    // default: the tracing takes its whole share).
    void useStandInClock(int64_t nanosecondsPerBeamPass, int64_t nanosecondsPerStartStep = 0,
                         int64_t nanosecondsPerCall = 0);
    static constexpr const char* standInClockVariable = "TESSARO_TRACING_STAND_IN_NS";

private:
    // Charges a share's time to the thread's cycle.
    void charge(int64_t spent);

    const uint64_t id;                     // tells this schedule's thread bookkeeping from others'
    std::atomic<uint64_t> clock{0};        // the shared clock, frames
    std::atomic<int64_t> restartDebt{0};   // slots restarted and not paid for, times referenceFrames
    std::atomic<int64_t> standInStep{0};   // the stand-in's ns per beam pass; 0: steady clock
    std::atomic<int64_t> standInStart{0};  // the stand-in's ns per start step
    std::atomic<int64_t> standInCall{0};   // the stand-in's ns per call outside tracing and start steps
};
