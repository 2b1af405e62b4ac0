#pragma once

// Debug builds and the sanitizer builds track which thread holds the lock
// (the build defines TESSARO_HOLD_CHECKS; without it, builds without NDEBUG).
#ifndef TESSARO_HOLD_CHECKS
#ifdef NDEBUG
#define TESSARO_HOLD_CHECKS 0
#else
#define TESSARO_HOLD_CHECKS 1
#endif
#endif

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

    // Blocks until granted. An acquisition that has to wait asks for memory:
    // when there is none it throws std::bad_alloc, holding nothing.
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

    // Checks of the holds. With TESSARO_HOLD_CHECKS each thread keeps the holds
    // it took (no allocation: a small per-thread table), a thread that locks
    // again what it holds is stopped, and a function documented as needing a
    // hold asks for it first: without it the process aborts, naming the
    // caller. Without the checks these do nothing and heldHere() says NotHeld.
    static constexpr bool checksHolds = TESSARO_HOLD_CHECKS != 0;
    enum Held : int32_t { NotHeld = -1, HeldShared = Shared, HeldExclusive = Exclusive };
    // The hold of the calling thread.
    Held heldHere() const;
    // The calling thread holds the lock exclusively, else abort.
    void expectExclusive(const char* caller) const;
    // The calling thread holds the lock shared or exclusively, else abort.
    void expectHeld(const char* caller) const;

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
    // The calling thread's table of holds (checks only).
    void noteAcquired(int32_t kind);
    void noteReleased(int32_t kind);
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
