// The lock's checks of the holds (debug and sanitizer builds): every thread
// knows what it holds, and a function that needs a hold stops the process
// when its caller has none.

#include "ReadWriteQueue.hpp"
#include "RoomModel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace
{

// Without hold checks compiled in, nothing would abort, so the death tests are skipped rather than
// failed.
class HoldChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ReadWriteQueue::checksHolds)
            GTEST_SKIP() << "built without TESSARO_HOLD_CHECKS";
        // The threadsafe style runs each death statement in a fresh process, which suits tests
        // that also start threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

} // namespace

TEST_F(HoldChecks, EachThreadSeesOnlyItsOwnHolds)
{
    ReadWriteQueue lock;
    ReadWriteQueue other;
    EXPECT_EQ(lock.heldHere(), ReadWriteQueue::NotHeld);
    {
        SharedHold hold(lock);
        EXPECT_EQ(lock.heldHere(), ReadWriteQueue::HeldShared);
        ReadWriteQueue::Held there = ReadWriteQueue::HeldExclusive;
        ReadWriteQueue::Held thereWhileHolding = ReadWriteQueue::NotHeld;
        // The spawned thread reports NotHeld while this thread holds the lock, because holds are
        // recorded per thread.
        std::thread([&] {
            there = lock.heldHere();
            SharedHold second(lock);
            thereWhileHolding = lock.heldHere();
        }).join();
        EXPECT_EQ(there, ReadWriteQueue::NotHeld);
        EXPECT_EQ(thereWhileHolding, ReadWriteQueue::HeldShared);
        EXPECT_EQ(lock.heldHere(), ReadWriteQueue::HeldShared);  // the other thread's release was its own
    }
    EXPECT_EQ(lock.heldHere(), ReadWriteQueue::NotHeld);
    {
        ExclusiveHold hold(lock);
        // Holding two different locks at once is allowed. Only taking the same lock twice aborts.
        SharedHold second(other);
        EXPECT_EQ(lock.heldHere(), ReadWriteQueue::HeldExclusive);
        EXPECT_EQ(other.heldHere(), ReadWriteQueue::HeldShared);
    }
    EXPECT_EQ(lock.heldHere(), ReadWriteQueue::NotHeld);
    EXPECT_EQ(other.heldHere(), ReadWriteQueue::NotHeld);
}

TEST_F(HoldChecks, AFunctionThatNeedsAHoldStopsTheProcessWithoutIt)
{
    RoomModel room;
    // markEdited needs the exclusive hold: with no hold, or with only a shared one, it aborts with
    // this message.
    EXPECT_DEATH(room.markEdited(RoomModel::Restart::none), "RoomModel::markEdited needs the exclusive hold");
    EXPECT_DEATH(
        {
            SharedHold hold(room.lock);
            room.markEdited(RoomModel::Restart::none);
        },
        "needs the exclusive hold");
    // expectHeld is satisfied by either kind of hold, as the shared hold at the end shows.
    EXPECT_DEATH(room.lock.expectHeld("a save"), "a save needs a hold");
    {
        ExclusiveHold hold(room.lock);
        room.changed = false;
        room.markEdited(RoomModel::Restart::none);
        EXPECT_TRUE(room.changed);
    }
    SharedHold hold(room.lock);
    room.lock.expectHeld("a save");
}

TEST_F(HoldChecks, ATakingOfTheLockByAThreadThatHoldsItStopsTheProcess)
{
    ReadWriteQueue lock;
    // Taking the same lock again aborts whether the second take is shared or exclusive.
    EXPECT_DEATH(
        {
            SharedHold hold(lock);
            SharedHold again(lock);
        },
        "already holds the lock");
    EXPECT_DEATH(
        {
            SharedHold hold(lock);
            ExclusiveHold again(lock);
        },
        "already holds the lock");
}
