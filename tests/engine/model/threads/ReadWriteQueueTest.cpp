/*
 * Tests the grant order of ReadWriteQueue using actor threads that each lock or unlock on command.
 * After each command the test polls until the actor holds the lock or its request has appeared in
 * the waiting queue. It then compares the holders and the front-first queue against the expected
 * strings, using snapshot(). The other tests check that releasing without a hold changes no count,
 * and that scoped holds release when an exception leaves their scope.
 */
#include "ReadWriteQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

// Commands travel through the actor's mailbox as ints. Quit (−1) and None (−2) lie outside the Op
// values.
enum class Op { LockShared, LockExclusive, Unlock };

// A thread that takes and releases the lock on command, so that a test can
// park it at a known place: holding, or queued inside an acquisition.
class Actor
{
public:
    // thread is declared after every other member, so the loop starts only once the mailbox and
    // the flags it uses exist.
    explicit Actor(ReadWriteQueue& lock) : lock(lock), thread([this] { loop(); }) {}

    // Quit is read only by a loop that is waiting on its mailbox. An actor still blocked inside an
    // acquisition never sees it, which is why Scene leaks such actors.
    ~Actor()
    {
        send(Quit);
        thread.join();
    }

    // The mailbox holds one command and a new one overwrites an unread one, so the test waits for
    // each command's effect before sending the next.
    void send(int command)
    {
        std::lock_guard<std::mutex> guard(mailboxMutex);
        mailbox = command;
        mailboxChanged.notify_one();
    }

    static constexpr int Quit = -1;
    std::atomic<bool> holding{false};
    std::atomic<int> releases{0};

private:
    void loop()
    {
        // Remembers the kind of the last acquisition, so that Unlock releases the matching way.
        int kind = ReadWriteQueue::Shared;
        for (;;)
        {
            int command;
            {
                std::unique_lock<std::mutex> guard(mailboxMutex);
                // The predicate handles spurious wakeups and commands sent before the wait began.
                mailboxChanged.wait(guard, [this] { return mailbox != None; });
                command = mailbox;
                mailbox = None;
            }
            if (command == Quit)
                return;
            if (command == static_cast<int>(Op::Unlock))
            {
                if (kind == ReadWriteQueue::Shared)
                    lock.unlockShared();
                else
                    lock.unlockExclusive();
                holding = false;
                ++releases;
                continue;
            }
            kind = command == static_cast<int>(Op::LockShared) ? ReadWriteQueue::Shared : ReadWriteQueue::Exclusive;
            if (kind == ReadWriteQueue::Shared)
                lock.lockShared();
            else
                lock.lockExclusive();
            // Set only after the lock call returns, that is, once the lock has been granted.
            holding = true;
        }
    }

    static constexpr int None = -2;
    ReadWriteQueue& lock;
    std::mutex mailboxMutex;
    std::condition_variable mailboxChanged;
    int mailbox = None;
    std::thread thread;
};

// Polls a condition (no blind sleeping); fails after a generous bound.
bool eventually(const std::function<bool()>& condition)
{
    // Five seconds bounds the poll so that a lost grant fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

size_t queueLength(const ReadWriteQueue& lock)
{
    // Counts the requests still waiting; holders are not included.
    return lock.snapshot().waiting.size();
}

// One case's lock and actors. After a failure some actors may wait for a
// grant that never comes: they and their lock are then left behind instead of
// joined, so that the test reports rather than hangs.
struct Scene
{
    ~Scene()
    {
        if (!::testing::Test::HasFailure())
        {
            // Clearing the actors sends each one Quit and joins it, and this happens before the
            // lock they reference is deleted.
            actors.clear();
            delete lock;
            return;
        }
        // Releasing the pointers skips the joins in the Actor destructors, and the lock is never
        // deleted, so blocked threads keep valid memory.
        for (auto& entry : actors)
            entry.second.release();
    }

    // The lock is on the heap so that it can outlive the Scene after a failure.
    ReadWriteQueue* lock = new ReadWriteQueue();
    std::map<char, std::unique_ptr<Actor>> actors;
};

struct Step
{
    char actor;
    Op op;
    std::string holders;  // actors holding the lock after the step
    std::string queue;    // actors waiting after the step, front first
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
};

} // namespace

TEST(ReadWriteQueue, GrantsInTheQueuedOrderOfTheRules)
{
    const Op S = Op::LockShared, X = Op::LockExclusive, U = Op::Unlock;
    // In the second case, C's shared request is granted at once because a shared holder is active,
    // even though B's exclusive request is already waiting.
    const Case cases[] = {
        {"exclusive requests behind a shared holder are granted one at a time, oldest first",
         {{'A', S, "A", ""}, {'B', X, "A", "B"}, {'C', X, "A", "BC"},
          {'A', U, "B", "C"}, {'B', U, "C", ""}, {'C', U, "", ""}}},
        {"a shared acquisition overtakes a waiting exclusive request, whose grant waits for the last shared release",
         {{'A', S, "A", ""}, {'B', X, "A", "B"}, {'C', S, "AC", "B"},
          {'A', U, "C", "B"}, {'C', U, "B", ""}, {'B', U, "", ""}}},
        {"after an exclusive release a shared request at the front brings every shared request but no exclusive one",
         {{'A', X, "A", ""}, {'B', S, "A", "B"}, {'C', X, "A", "BC"}, {'D', S, "A", "BCD"},
          {'A', U, "BD", "C"}, {'B', U, "D", "C"}, {'D', U, "C", ""}, {'C', U, "", ""}}},
        {"after an exclusive release an exclusive request at the front is granted alone",
         {{'A', X, "A", ""}, {'B', X, "A", "B"}, {'C', S, "A", "BC"}, {'D', S, "A", "BCD"},
          {'A', U, "B", "CD"}, {'B', U, "CD", ""}, {'C', U, "D", ""}, {'D', U, "", ""}}},
        {"an exclusive holder keeps a later shared request waiting",
         {{'A', X, "A", ""}, {'B', S, "A", "B"}, {'A', U, "B", ""}, {'B', U, "", ""}}},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scene scene;
        ReadWriteQueue& lock = *scene.lock;
        auto& actors = scene.actors;
        std::map<char, const ReadWriteQueue::Request*> requests;
        std::map<char, Op> kinds;
        for (const Step& step : c.steps)
        {
            SCOPED_TRACE(std::string(1, step.actor) + " step " + std::to_string(&step - c.steps.data()));
            // Actors are created on their first step.
            auto& actor = actors[step.actor];
            if (!actor)
                actor = std::make_unique<Actor>(lock);

            if (step.op == U)
            {
                // The count is read before sending, so the wait sees this release and not an
                // earlier one.
                const int before = actor->releases;
                actor->send(static_cast<int>(U));
                ASSERT_TRUE(eventually([&] { return actor->releases > before; }));
            }
            else
            {
                kinds[step.actor] = step.op;
                // Either the actor is granted the lock, or the queue grows by its request.
                const size_t before = queueLength(lock);
                actor->send(static_cast<int>(step.op));
                ASSERT_TRUE(eventually([&] { return actor->holding || queueLength(lock) > before; }));
                const ReadWriteQueue::Snapshot state = lock.snapshot();
                // When the queue grew, the newest waiting entry belongs to this actor.
                if (state.waiting.size() > before)
                {
                    // A freed request's address may come back for a new one.
                    for (auto& entry : requests)
                        if (entry.second == state.waiting.back())
                            entry.second = nullptr;
                    requests[step.actor] = state.waiting.back();
                }
            }

            // Grants happen inside the release, so once the expected holders
            // are awake the queue and the counts are final for this step.
            for (char name : step.holders)
                ASSERT_TRUE(eventually([&] { return actors[name]->holding.load(); })) << name;
            int shared = 0;
            int exclusive = 0;
            for (char name : step.holders)
                ++(kinds[name] == S ? shared : exclusive);
            const ReadWriteQueue::Snapshot state = lock.snapshot();
            std::string queued;
            // Turns the waiting requests back into actor names by their recorded addresses, front
            // first.
            for (const ReadWriteQueue::Request* request : state.waiting)
                for (const auto& [name, pointer] : requests)
                    if (pointer == request)
                        queued += name;
            EXPECT_EQ(queued, step.queue);
            EXPECT_EQ(state.waiting.size(), step.queue.size());
            EXPECT_EQ(state.shared, shared);
            EXPECT_EQ(state.exclusive, exclusive);
        }
    }
}

TEST(ReadWriteQueue, AReleaseWithoutAHoldChangesNoCount)
{
    ReadWriteQueue lock;
    // Releases with no holder leave both counts at 0 rather than going negative.
    lock.unlockShared();
    lock.unlockExclusive();
    EXPECT_EQ(lock.snapshot().shared, 0);
    EXPECT_EQ(lock.snapshot().exclusive, 0);

    lock.lockShared();
    // An exclusive release while only a shared hold exists changes nothing, so shared stays 1.
    lock.unlockExclusive();
    EXPECT_EQ(lock.snapshot().shared, 1);
    lock.unlockShared();
    lock.lockExclusive();  // would block forever if a count had gone wrong
    EXPECT_EQ(lock.snapshot().exclusive, 1);
    lock.unlockExclusive();
}

TEST(ReadWriteQueue, ScopedHoldsReleaseWhenAnExceptionLeaves)
{
    ReadWriteQueue lock;
    EXPECT_THROW(
        {
            ExclusiveHold hold(lock);
            throw std::runtime_error("edit failed");
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            SharedHold hold(lock);
            throw std::runtime_error("save failed");
        },
        std::runtime_error);
    // Both holds were released by their destructors during unwinding.
    EXPECT_EQ(lock.snapshot().shared, 0);
    EXPECT_EQ(lock.snapshot().exclusive, 0);
}
