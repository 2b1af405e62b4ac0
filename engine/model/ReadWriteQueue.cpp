#include "ReadWriteQueue.hpp"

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
    std::unique_lock<std::mutex> guard(mutex);
    // Only the current holders decide: waiting requests are not consulted.
    if (fits(kind))
    {
        count(kind);
        return;
    }
    // The request is made only when the acquisition has to wait, so that an
    // uncontended hold on the audio thread allocates nothing.
    auto request = std::make_shared<Request>();
    request->kind = kind;
    request->wakeup = std::make_shared<std::condition_variable>();
    waiting.push_back(request);
    // The granting thread has counted the request already.
    request->wakeup->wait(guard, [&request] { return request->granted; });
}

void ReadWriteQueue::release(int32_t kind)
{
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
