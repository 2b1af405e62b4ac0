#include "StreamedRanges.hpp"
#include "ZeroedMemory.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{

using fftconvolver::StreamedRanges;

constexpr size_t block = 64;

std::vector<float> ramp(size_t n, float from)
{
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// The memo keeps the two partitions transformed last, replacing the one used
// less recently, and answers only for the very samples it holds.
TEST(StreamedRanges, MemoKeepsTheTwoPartitionsTransformedLast)
{
    StreamedRanges ranges;
    ranges.init(block, 10, false);
    const std::vector<float> a = ramp(block, 0.0f), b = ramp(block, 100.0f), c = ramp(block, 200.0f);
    ranges.remember(3, a.data(), block);
    ranges.remember(5, b.data(), block);
    EXPECT_TRUE(ranges.unchanged(3, a.data(), block));
    EXPECT_TRUE(ranges.unchanged(5, b.data(), block));
    EXPECT_FALSE(ranges.unchanged(3, b.data(), block));     // other samples
    EXPECT_FALSE(ranges.unchanged(3, a.data(), block - 1)); // another count
    EXPECT_FALSE(ranges.unchanged(4, a.data(), block));     // never transformed

    ranges.remember(7, c.data(), block);  // replaces 3, the older
    EXPECT_FALSE(ranges.unchanged(3, a.data(), block));
    EXPECT_TRUE(ranges.unchanged(5, b.data(), block));
    ranges.remember(5, a.data(), block);  // 5 again: its own memo, 7 becomes the older
    ranges.remember(8, b.data(), block);
    EXPECT_TRUE(ranges.unchanged(5, a.data(), block));
    EXPECT_FALSE(ranges.unchanged(7, c.data(), block));

    ranges.remember(9, nullptr, 0);  // a partition past the response: no samples
    EXPECT_TRUE(ranges.unchanged(9, a.data(), 0));
    ranges.forget();
    EXPECT_FALSE(ranges.unchanged(9, a.data(), 0));
    EXPECT_FALSE(ranges.unchanged(8, b.data(), block));
    ranges.verify(10);
}

// A range merges with the one waiting only when it reads the same response and
// meets it; merged, the two become one closed range.
TEST(StreamedRanges, RangesThatMeetOnTheSameResponseMerge)
{
    const std::vector<float> ir(600), other(600);
    struct Case
    {
        const float* ir;
        size_t length;
        int64_t first, last;
        bool joins;
        int64_t mergedFirst, mergedLast;
    };
    const Case cases[] = {
        {ir.data(), 600, 201, 300, true, 100, 300},   // just after
        {ir.data(), 600, 0, 99, true, 0, 200},        // just before
        {ir.data(), 600, 150, 160, true, 100, 200},   // inside
        {ir.data(), 600, 202, 300, false, 0, 0},      // a gap
        {ir.data(), 600, 0, 98, false, 0, 0},
        {other.data(), 600, 150, 160, false, 0, 0},   // another response
        {ir.data(), 500, 150, 160, false, 0, 0},      // another length
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        StreamedRanges ranges;
        ranges.init(block, 10, false);
        EXPECT_FALSE(ranges.waiting());
        ranges.defer(ir.data(), 600, 100, 200);
        ASSERT_TRUE(ranges.waiting());
        EXPECT_EQ(ranges.joins(c.ir, c.length, c.first, c.last), c.joins);
        if (!c.joins)
            continue;
        ranges.defer(c.ir, c.length, c.first, c.last);
        ranges.verify(0);
        const StreamedRanges::Range merged = ranges.take();
        EXPECT_FALSE(ranges.waiting());
        EXPECT_EQ(merged.ir, ir.data());
        EXPECT_EQ(merged.first, c.mergedFirst);
        EXPECT_EQ(merged.last, c.mergedLast);
    }
}

// A range touches every partition it reaches, the one ending where it begins
// included, clamped to the partitions; on a single set, one touching at most
// two partitions is held with the samples the response holds when it is held.
TEST(StreamedRanges, TouchedPartitionsAndHoldingWhatStreamingLeaves)
{
    struct Case
    {
        int64_t first, last;
        int64_t firstTouched, lastTouched;
    };
    const Case cases[] = {{0, 0, 0, 0},     {64, 64, 0, 1},   {65, 127, 1, 1},
                          {65, 128, 1, 2}, {150, 256, 2, 3}, {0, 129, 0, 2}};
    std::vector<float> ir = ramp(4 * block - 10, 1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        StreamedRanges ranges;
        ranges.init(block, 4, true);
        ranges.defer(ir.data(), ir.size(), c.first, c.last);
        int64_t firstTouched = -1, lastTouched = -1;
        ranges.touched(firstTouched, lastTouched);
        EXPECT_EQ(firstTouched, c.firstTouched);
        EXPECT_EQ(lastTouched, c.lastTouched);
        const size_t touched = size_t(c.lastTouched - c.firstTouched + 1);
        ASSERT_EQ(ranges.holdable(), touched <= StreamedRanges::heldCapacity);
        if (!ranges.holdable())
            continue;
        ranges.hold();
        EXPECT_FALSE(ranges.waiting());
        ranges.verify(4);
        const std::vector<float> asHeld = ir;
        std::fill(ir.begin(), ir.end(), -1.0f);  // written after the hold: not seen
        ASSERT_EQ(ranges.heldCount(), touched);
        for (size_t k = 0; k < touched; ++k)
        {
            const StreamedRanges::Held held = ranges.held(k);
            EXPECT_EQ(held.partition, size_t(c.firstTouched) + k);
            const size_t offset = held.partition * block;
            EXPECT_EQ(held.count, std::min(block, asHeld.size() - offset));
            EXPECT_TRUE(std::equal(held.samples, held.samples + held.count, asHeld.begin() + offset));
        }
        ranges.dropHeld();
        EXPECT_EQ(ranges.heldCount(), 0u);
        ir = asHeld;
    }
    // Two sets never hold.
    StreamedRanges ranges;
    ranges.init(block, 4, false);
    ranges.defer(ir.data(), ir.size(), 0, 0);
    EXPECT_FALSE(ranges.holdable());
}

// Held samples live in the memo: holding costs no buffers of its own, a held
// partition whose samples the memo holds is not transformed again, and the
// memo answers for the others as if their transforms had run at the hold.
TEST(StreamedRanges, HeldPartitionsLiveInTheMemo)
{
    const size_t before = fftconvolver::zeroedBlocksAllocated();
    StreamedRanges plain;
    plain.init(block, 4, false);
    const size_t plainBlocks = fftconvolver::zeroedBlocksAllocated() - before;
    StreamedRanges ranges;
    ranges.init(block, 4, true);
    EXPECT_EQ(fftconvolver::zeroedBlocksAllocated() - before - plainBlocks, plainBlocks);

    std::vector<float> ir = ramp(4 * block, 1.0f);
    ranges.remember(3, ir.data() + 3 * block, block);
    ranges.remember(1, ir.data() + block, block);
    ranges.defer(ir.data(), ir.size(), block + 1, 2 * block);  // partitions 1 and 2
    ASSERT_TRUE(ranges.holdable());
    ranges.hold();
    const std::vector<float> asHeld = ir;
    std::fill(ir.begin(), ir.end(), -1.0f);  // written after the hold: not seen
    ASSERT_EQ(ranges.heldCount(), 2u);
    EXPECT_EQ(ranges.held(0).partition, 1u);
    EXPECT_FALSE(ranges.held(0).transform);
    const StreamedRanges::Held second = ranges.held(1);
    EXPECT_EQ(second.partition, 2u);
    ASSERT_TRUE(second.transform);
    ASSERT_EQ(second.count, block);
    EXPECT_TRUE(std::equal(second.samples, second.samples + block, asHeld.begin() + 2 * block));
    ranges.verify(2);  // partition 2 is past the extent, but held
    EXPECT_TRUE(ranges.unchanged(2, asHeld.data() + 2 * block, block));
    EXPECT_TRUE(ranges.unchanged(1, asHeld.data() + block, block));
    EXPECT_FALSE(ranges.unchanged(3, asHeld.data() + 3 * block, block));  // the older memo went to 2
}

} // namespace
