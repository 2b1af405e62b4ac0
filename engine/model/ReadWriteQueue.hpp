#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The queued shared/exclusive lock that guards the whole Engine.
//
// An acquisition that finds no conflicting holder proceeds at once, ahead of any
// waiting request; one that conflicts waits in a FIFO queue on a condition
// variable of its own. A release walks the queue once from the front and grants
// every request that fits the current holders. Shared holders may therefore
// overtake a waiting exclusive request indefinitely. Not reentrant: a thread
// that holds the lock must not lock it again. Every lock is paired with the
// unlock of its kind on the same thread (use the guards below). A request and
// its condition variable are allocated only when an acquisition has to wait: an
// uncontended hold, as on the audio thread, allocates nothing.
class ReadWriteQueue
{
public:
    enum Kind : int32_t { Shared = 0, Exclusive = 1 };

    struct Request
    {
        int32_t kind = Shared;                               // Shared or Exclusive
        std::shared_ptr<std::condition_variable> wakeup;     // notified by the granting thread
        bool granted = false;                                // set by the granting thread
    };

    // Blocks until granted.
    void lockShared();
    void lockExclusive();
    // A release without a hold changes no count.
    void unlockShared();
    void unlockExclusive();

    // The holders and the waiting requests at one moment, for tests and checks
    // (allocates; never on the audio thread).
    struct Snapshot
    {
        int32_t shared = 0;                     // shared holders
        int32_t exclusive = 0;                  // exclusive holders (0 or 1)
        std::vector<const Request*> waiting;    // blocked acquisitions, oldest first
    };
    Snapshot snapshot() const;

private:
    mutable std::mutex mutex;                         // guards the counts and the queue
    std::atomic<int32_t> sharedCount{0};              // shared holders
    std::atomic<int32_t> exclusiveCount{0};           // exclusive holders (0 or 1)
    std::deque<std::shared_ptr<Request>> waiting;     // blocked acquisitions, oldest first

    // Counts a hold at once when the current holders allow it, else queues a
    // request and waits until a release grants (and counts) it.
    void acquire(int32_t kind);
    // Drops one hold of the kind (if any), then runs the grant pass.
    void release(int32_t kind);
    // One walk of the queue from the front: every request that fits the
    // current holders is granted, counted, woken and removed.
    void grantWaiting();
    // Whether a request of the kind fits the current holders (mutex held).
    bool fits(int32_t kind) const;
    // Counts one hold of the kind (mutex held).
    void count(int32_t kind);
};

// Scoped holds: released on every path, exceptions included.
class SharedHold
{
public:
    explicit SharedHold(ReadWriteQueue& lock) : lock(lock) { lock.lockShared(); }
    ~SharedHold() { lock.unlockShared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    ReadWriteQueue& lock;
};

class ExclusiveHold
{
public:
    explicit ExclusiveHold(ReadWriteQueue& lock) : lock(lock) { lock.lockExclusive(); }
    ~ExclusiveHold() { lock.unlockExclusive(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    ReadWriteQueue& lock;
};
