#include "ReadWriteQueue.hpp"

#include <cstdio>
#include <cstdlib>

namespace
{

// The holds of one thread, newest last. Plain data: no allocation and no
// constructor on the audio thread.
struct ThreadHolds
{
    static constexpr int32_t capacity = 16;
    const ReadWriteQueue* lock[capacity];
    int32_t kind[capacity];
    int32_t count;
};

thread_local ThreadHolds threadHolds{};

[[noreturn]] void holdFault(const char* caller, const char* what)
{
    std::fprintf(stderr, "ReadWriteQueue: %s %s\n", caller, what);
    std::fflush(stderr);
    std::abort();
}

} // namespace

ReadWriteQueue::Held ReadWriteQueue::heldHere() const
{
    if (!checksHolds)
        return NotHeld;
    for (int32_t i = 0; i < threadHolds.count; ++i)
        if (threadHolds.lock[i] == this)
            return threadHolds.kind[i] == Exclusive ? HeldExclusive : HeldShared;
    return NotHeld;
}

void ReadWriteQueue::expectExclusive(const char* caller) const
{
    if (checksHolds && heldHere() != HeldExclusive)
        holdFault(caller, "needs the exclusive hold of the room's lock");
}

void ReadWriteQueue::expectHeld(const char* caller) const
{
    if (checksHolds && heldHere() == NotHeld)
        holdFault(caller, "needs a hold of the room's lock");
}

void ReadWriteQueue::noteAcquired(int32_t kind)
{
    if (!checksHolds)
        return;
    ThreadHolds& holds = threadHolds;
    if (holds.count == ThreadHolds::capacity)
        holdFault("a thread", "holds more locks than the checks can follow");
    holds.lock[holds.count] = this;
    holds.kind[holds.count] = kind;
    ++holds.count;
}

void ReadWriteQueue::noteReleased(int32_t kind)
{
    if (!checksHolds)
        return;
    ThreadHolds& holds = threadHolds;
    for (int32_t i = holds.count; i-- > 0;)
    {
        if (holds.lock[i] != this || holds.kind[i] != kind)
            continue;
        for (int32_t j = i + 1; j < holds.count; ++j)
        {
            holds.lock[j - 1] = holds.lock[j];
            holds.kind[j - 1] = holds.kind[j];
        }
        --holds.count;
        return;
    }
}

void ReadWriteQueue::lockShared()
{
    acquire(Shared);
}

void ReadWriteQueue::lockExclusive()
{
    acquire(Exclusive);
}

void ReadWriteQueue::unlockShared()
{
    release(Shared);
}

void ReadWriteQueue::unlockExclusive()
{
    release(Exclusive);
}

bool ReadWriteQueue::fits(int32_t kind) const
{
    if (kind == Shared)
        return exclusiveCount.load() == 0;
    return sharedCount.load() == 0 && exclusiveCount.load() == 0;
}

void ReadWriteQueue::count(int32_t kind)
{
    if (kind == Shared)
        ++sharedCount;
    else
        ++exclusiveCount;
}

void ReadWriteQueue::acquire(int32_t kind)
{
    // Not reentrant: a second acquisition by a holder would wait for itself.
    if (checksHolds && heldHere() != NotHeld)
        holdFault(kind == Shared ? "lockShared" : "lockExclusive", "by a thread that already holds the lock");
    std::unique_lock<std::mutex> guard(mutex);
    // Only the current holders decide: waiting requests are not consulted.
    if (fits(kind))
    {
        count(kind);
        noteAcquired(kind);
        return;
    }
    // The request is made only when the acquisition has to wait, so that an
    // uncontended hold on the audio thread allocates nothing. When memory runs
    // out for it, nothing is held (and nothing noted).
    auto request = std::make_shared<Request>();
    request->kind = kind;
    request->wakeup = std::make_shared<std::condition_variable>();
    waiting.push_back(request);
    // The granting thread has counted the request already.
    request->wakeup->wait(guard, [&request] { return request->granted; });
    noteAcquired(kind);
}

void ReadWriteQueue::release(int32_t kind)
{
    noteReleased(kind);
    std::lock_guard<std::mutex> guard(mutex);
    std::atomic<int32_t>& held = kind == Shared ? sharedCount : exclusiveCount;
    if (held.load() > 0)
        --held;
    grantWaiting();
}

void ReadWriteQueue::grantWaiting()
{
    for (auto it = waiting.begin(); it != waiting.end();)
    {
        Request& request = **it;
        if (!fits(request.kind))
        {
            ++it;
            continue;
        }
        request.granted = true;
        count(request.kind);
        request.wakeup->notify_one();
        it = waiting.erase(it);
    }
}

ReadWriteQueue::Snapshot ReadWriteQueue::snapshot() const
{
    std::lock_guard<std::mutex> guard(mutex);
    Snapshot state;
    state.shared = sharedCount.load();
    state.exclusive = exclusiveCount.load();
    for (const std::shared_ptr<Request>& request : waiting)
        state.waiting.push_back(request.get());
    return state;
}
