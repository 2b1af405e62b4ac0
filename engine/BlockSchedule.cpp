#include "BlockSchedule.hpp"

#include "ConvolutionSlot.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
// Owners a thread tells apart within one cycle; a thread that runs more
// instances begins a new cycle after this many calls.
constexpr size_t cycleOwners = 64;
// The most a thread's tracing may owe (after a stall inside a step), ns: a
// hiccup of the host does not stop the tracing for long.
constexpr int64_t mostOwed = 100'000'000;

// One host thread's tracing: its current cycle, who has called in it, and the
// time left. Kept per thread, for the schedule that last used it.
struct ThreadBook
{
    uint64_t schedule = 0;                    // id of the schedule it belongs to; 0: none
    std::array<int32_t, cycleOwners> owners{}; // owners that called in the current cycle
    size_t ownerCount = 0;                    // entries of owners in use
    size_t callsBefore = 0;                   // calls in the cycle before
    uint64_t cycle = 0;                       // cycles begun on this thread
    int64_t available = 0;                    // tracing time left in the cycle, ns (< 0: owed)
    int64_t startAvailable = 0;               // start steps' time left in the cycle, ns (< 0: owed)
    int64_t callStartLeft = 0;                // start steps' time left in the current call, ns
    int64_t callStartSpent = 0;               // start steps' time spent in the current call, ns
    int32_t asked = 0;                        // tracers that asked for a share in this cycle
    int32_t askedBefore = 0;                  // and in the cycle before
    int64_t cycleDuration = 0;                // the current cycle's duration, ns
    int64_t cycleLoad = 0;                    // its calls' time outside tracing and start steps so far, ns
    int64_t expectedLoad = 0;                 // the load its grant was set for, ns
    int64_t cycleLimit = 0;                   // the most of the cycle its work may take with tracing, ns
    double lastLoad = 0.0;                    // the last cycle's load, share of its duration
    double averageLoad = 0.0;                 // the loads' decaying average, share
    int64_t callExcluded = 0;                 // tracing and start steps in the current call, ns
    int64_t callStart = 0;                    // steady clock at the current call's start, ns
    int64_t callCeiling = 0;                  // the most of its block a call aims to take, ns
    int64_t callFloor = 0;                    // the tracing a cycle keeps however heavy its calls, ns
    int64_t traced = 0;                       // tracing charged since the book was made, ns
    int64_t cycleTraced = 0;                  // tracing charged in the current cycle, ns
    // Per place in the cycle's order of asking: tracing charged, ns, less the
    // least of them (steady clock only).
    std::array<int64_t, cycleOwners> tracedBy{};
    int32_t turn = 0;                         // the place that traces first in the current cycle
};

thread_local ThreadBook book;

// The calling thread's book, made anew when another schedule used it last.
ThreadBook& bookOf(uint64_t schedule)
{
    if (book.schedule != schedule)
    {
        book = ThreadBook{};
        book.schedule = schedule;
    }
    return book;
}

std::atomic<uint64_t> schedulesMade{0};

// A share of a cycle of `seconds`, ns (at most a second).
int64_t cycleShare(double seconds, double share)
{
    return int64_t(std::isfinite(seconds) && seconds > 0.0 ? std::min(share * seconds * 1e9, 1e9) : 0.0);
}

// The load expected of a cycle's other work, share of its duration: the
// larger of the last cycle's and the average.
double expectedLoadOf(const ThreadBook& thread)
{
    return std::max(thread.lastLoad, thread.averageLoad);
}

// The cycle's share for tracing: what the load expected of the cycle's other
// work leaves below the ceiling, within the tracing's floor and share.
double tracingGrantOf(const ThreadBook& thread)
{
    const double left = BlockSchedule::loadCeilingOfBlock - expectedLoadOf(thread);
    return std::min(BlockSchedule::tracingShareOfBlock, std::max(BlockSchedule::tracingFloorOfBlock, left));
}

// The place that traces first in the cycle about to begin: on the stand-in,
// the places in turn; on the steady clock, the tracer that has traced least.
// The cycles' grants follow their loads, and heavy cycles recur with the
// convolvers' blocks: turns in plain rotation could fall on the same light or
// heavy cycles for the same tracers.
int32_t nextTurn(ThreadBook& thread, bool standIn)
{
    const size_t tracers = size_t(std::clamp<int32_t>(thread.askedBefore, 1, int32_t(cycleOwners)));
    if (standIn)
        return int32_t(thread.cycle % tracers);
    const auto first = thread.tracedBy.begin();
    const auto least = std::min_element(first, first + std::ptrdiff_t(tracers));
    const int64_t floor = *least;
    for (size_t place = 0; place < cycleOwners; ++place)
        thread.tracedBy[place] = place < tracers ? thread.tracedBy[place] - floor : 0;
    return int32_t(least - first);
}

// Closes the thread's current cycle: its load joins the last load and the average.
void closeCycle(ThreadBook& thread)
{
    if (thread.cycleDuration <= 0)
        return;
    thread.lastLoad = double(thread.cycleLoad) / double(thread.cycleDuration);
    // A stall of the host counts as one fully loaded cycle in the average, so
    // that it does not hold the tracing at its floor for long.
    const double weight = std::min(1.0, double(thread.cycleDuration) * 1e-9 / BlockSchedule::loadMemorySeconds);
    thread.averageLoad += weight * (std::min(thread.lastLoad, 1.0) - thread.averageLoad);
}
} // namespace

BlockSchedule::BlockSchedule() : id(schedulesMade.fetch_add(1, std::memory_order_relaxed) + 1)
{
    // Test hosts run the built plug-ins on the stand-in clock through the
    // environment; anything but a plain positive count of nanoseconds leaves
    // the steady clock.
    if (const char* text = std::getenv(standInClockVariable))
    {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(text, &end, 10);
        if (errno == 0 && end != text && *end == '\0' && value > 0 && value <= 1000000000LL)
            useStandInClock(value);
    }
}

fftconvolver::InputSeat BlockSchedule::inputSeat(size_t position) const
{
    // Sources at neighbouring positions complete their middle blocks a head
    // block apart and their long blocks a middle block's quarter apart; the
    // clock's head blocks keep that stagger between inputs made at different
    // times.
    const size_t head = ConvolutionSlot::headBlockSize;
    const size_t perLong = fftconvolver::SourceInput::longFactor * ConvolutionSlot::tailBlockSize / head;
    const size_t start = size_t((clockFrames() / head) % perLong);
    const size_t at = position % perLong;
    return {start + at, start + fftconvolver::SourceInput::longFactor * at};
}

fftconvolver::FinishPoints BlockSchedule::finishPoints(size_t seat, size_t head, size_t tail)
{
    const auto point = [head, seat](size_t block) -> size_t {
        if (head == 0)
            return 0;
        const size_t headBlocks = block / head;
        const size_t within = head / 2 * (1 + seat % finishSpread) / finishSpread;
        return headBlocks > 1 ? head * (seat % std::max<size_t>(1, headBlocks / 2)) + within : 0;
    };
    return {point(tail), point(fftconvolver::SourceInput::longFactor * tail)};
}

bool BlockSchedule::restartAllowed(int32_t frames, size_t sources)
{
    const int64_t calls = std::max<int64_t>(int64_t(sources), 1);
    const int64_t share = std::max<int64_t>(restartSlots * int64_t(std::max(frames, 0)) / calls, 1);
    int64_t debt = restartDebt.load(std::memory_order_relaxed);
    while (debt > 0 &&
           !restartDebt.compare_exchange_weak(debt, std::max<int64_t>(debt - share, 0), std::memory_order_relaxed))
    {
    }
    return restartDebt.load(std::memory_order_relaxed) == 0;
}

void BlockSchedule::restarted(size_t slots)
{
    restartDebt.fetch_add(std::max<int64_t>(int64_t(slots), 1) * referenceFrames, std::memory_order_relaxed);
}

BlockSchedule::Call BlockSchedule::beginCall(int32_t ownerId, int32_t frames, float sampleRate)
{
    bookOf(id);
    const auto end = book.owners.begin() + std::ptrdiff_t(book.ownerCount);
    const bool seen = std::find(book.owners.begin(), end, ownerId) != end;
    const double seconds = double(std::max(frames, 0)) / double(sampleRate);
    if (seen || book.ownerCount == 0 || book.ownerCount == cycleOwners)
    {
        closeCycle(book);
        book.cycleDuration = cycleShare(seconds, 1.0);
        book.cycleLoad = 0;
        book.cycleTraced = 0;
        book.expectedLoad = cycleShare(seconds, expectedLoadOf(book));
        book.cycleLimit = cycleShare(seconds, cycleLimitOfBlock);
        book.available = cycleShare(seconds, tracingGrantOf(book)) + std::clamp<int64_t>(book.available, -mostOwed, 0);
        book.startAvailable =
            cycleShare(seconds, startShareOfBlock) + std::clamp<int64_t>(book.startAvailable, -mostOwed, 0);
        book.askedBefore = book.asked;
        book.asked = 0;
        book.callsBefore = book.ownerCount;
        book.ownerCount = 0;
        ++book.cycle;
        book.turn = nextTurn(book, standInStep.load(std::memory_order_relaxed) > 0);
    }
    book.owners[book.ownerCount++] = ownerId;
    book.callExcluded = 0;
    book.callCeiling = cycleShare(seconds, callCeilingOfBlock);
    book.callFloor = cycleShare(seconds, tracingFloorOfBlock);
    book.callStartLeft = cycleShare(seconds, callStartShareOfBlock);
    book.callStartSpent = 0;
    return Call(*this);
}

BlockSchedule::Call::Call(BlockSchedule& owner)
    : schedule(owner),
      perCall(owner.standInStep.load(std::memory_order_relaxed) > 0 ? owner.standInCall.load(std::memory_order_relaxed)
                                                                    : -1),
      start(perCall < 0 ? owner.now() : 0)
{
    book.callStart = start;
}

BlockSchedule::Call::~Call()
{
    if (book.schedule != schedule.id)
        return;
    const int64_t spent = perCall >= 0 ? perCall : schedule.now() - start - book.callExcluded;
    book.cycleLoad += std::max<int64_t>(spent, 0);
}

int64_t BlockSchedule::tracedOnThisThread() const
{
    return book.schedule == id ? book.traced : 0;
}

BlockSchedule::TracingShare BlockSchedule::tracingShare(bool least)
{
    // The tracers take turns at tracing first in a cycle (nextTurn); those
    // after the one whose turn it is trace on what it leaves.
    const int32_t place = book.asked++;
    const bool afterTurn = place >= book.turn;
    if (!afterTurn || book.schedule != id)
        return TracingShare(*this, 0, least, place);
    // The call's time so far: on the stand-in its start steps' and tracing's
    // (its time per call counts after the tracing, where the render runs). A
    // call past its ceiling still traces what the cycle lacks of the floor.
    const bool standIn = standInStep.load(std::memory_order_relaxed) > 0;
    const int64_t spent = standIn ? book.callExcluded : now() - book.callStart;
    const int64_t floorLeft = book.callFloor - book.cycleTraced; // what the cycle lacks of the floor
    const int64_t callLeft = std::max(floorLeft, book.callCeiling - spent);
    // The grant followed the cycles before. A cycle whose calls turn out far
    // heavier (a burst of restarts or streaming, a busy core) traces only
    // what its load so far, and the load expected of its calls still to come,
    // leave below its limit, and at least what it lacks of the floor.
    const int64_t callLoad = standIn ? std::max<int64_t>(standInCall.load(std::memory_order_relaxed), 0)
                                     : spent - book.callExcluded;
    const size_t calls = std::max(book.callsBefore, book.ownerCount);
    const int64_t toCome = book.expectedLoad * int64_t(calls - book.ownerCount) / int64_t(std::max<size_t>(calls, 1));
    const int64_t load = book.cycleLoad + callLoad + toCome;
    const int64_t cycleLeft = std::min(book.available, std::max(book.cycleLimit - load - book.cycleTraced, floorLeft));
    return TracingShare(*this, std::min(std::max<int64_t>(cycleLeft, 0), callLeft), least, place);
}

BlockSchedule::TracingShare::TracingShare(BlockSchedule& owner, int64_t time, bool leastOnly, int32_t order)
    : schedule(owner), allowed(time), least(leastOnly), place(order),
      perPass(owner.standInStep.load(std::memory_order_relaxed)),
      start(granted() && perPass == 0 ? owner.now() : 0)
{
}

BlockSchedule::TracingShare::~TracingShare()
{
    finish(work);
}

int64_t BlockSchedule::TracingShare::elapsed(int64_t workDone)
{
    return perPass > 0 ? workDone * perPass : schedule.now() - start;
}

bool BlockSchedule::TracingShare::goOn(int64_t workDone)
{
    work = workDone;
    if (stopped)
        return false;
    stopped = least || !(elapsed(workDone) < allowed);
    return !stopped;
}

bool BlockSchedule::TracingShare::goOnWithin(int64_t workDone)
{
    return perPass > 0 ? !stopped : goOn(workDone);
}

void BlockSchedule::TracingShare::finish(int64_t workDone)
{
    if (charged || !granted())
        return;
    charged = true;
    const int64_t spent = elapsed(workDone);
    schedule.charge(spent);
    if (book.schedule == schedule.id && place >= 0 && size_t(place) < cycleOwners)
        book.tracedBy[size_t(place)] += std::max<int64_t>(spent, 0);
}

void BlockSchedule::charge(int64_t spent)
{
    if (book.schedule != id)
        return;
    book.available -= std::max<int64_t>(spent, 0);
    book.callExcluded += std::max<int64_t>(spent, 0);
    book.traced += std::max<int64_t>(spent, 0);
    book.cycleTraced += std::max<int64_t>(spent, 0);
}

BlockSchedule::StartStep BlockSchedule::startStep(size_t parts)
{
    return StartStep(*this, parts);
}

int64_t BlockSchedule::startSpentInCall() const
{
    return book.schedule == id ? book.callStartSpent : 0;
}

bool BlockSchedule::startShareSpent() const
{
    return book.schedule == id && (book.startAvailable < 0 || book.callStartLeft < 0);
}

BlockSchedule::StartStep::StartStep(BlockSchedule& owner, size_t parts)
    : schedule(owner), allowed(book.schedule == owner.id && book.startAvailable >= 0 && book.callStartLeft >= 0),
      perStep(owner.standInStep.load(std::memory_order_relaxed) > 0
                  ? owner.standInStart.load(std::memory_order_relaxed) / int64_t(std::max<size_t>(parts, 1))
                  : -1),
      start(allowed && perStep < 0 ? owner.now() : 0)
{
}

BlockSchedule::StartStep::~StartStep()
{
    if (!allowed || book.schedule != schedule.id)
        return;
    const int64_t spent = std::max<int64_t>(perStep >= 0 ? perStep : schedule.now() - start, 0);
    book.startAvailable -= spent;
    book.callStartLeft -= spent;
    book.callStartSpent += spent;
    book.callExcluded += spent;
}

int64_t BlockSchedule::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BlockSchedule::useStandInClock(int64_t nanosecondsPerBeamPass, int64_t nanosecondsPerStartStep,
                                    int64_t nanosecondsPerCall)
{
    standInStep.store(std::max<int64_t>(nanosecondsPerBeamPass, 0), std::memory_order_relaxed);
    standInStart.store(std::max<int64_t>(nanosecondsPerStartStep, 0), std::memory_order_relaxed);
    standInCall.store(std::max<int64_t>(nanosecondsPerCall, 0), std::memory_order_relaxed);
}
