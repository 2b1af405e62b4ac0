/*
 * Tracks which partitions of a streamed response need transforming again. Two memos act as a
 * two-entry least-recently-used cache of a partition's samples, so that a partition whose samples
 * are unchanged can be skipped. Changed sample ranges of one response are merged into a single
 * deferred inclusive range. That range is then either handed out by take, or turned by hold into a
 * run of consecutive held partitions, each carrying its fresh samples in a memo or none when
 * unchanged. prepare brings the memos' pages in proportionally, ahead of their use.
 */
#include "StreamedRanges.hpp"

#include "ConvolverChecks.hpp"
#include "ZeroedMemory.hpp"

#include <algorithm>
#include <cstring>

namespace fftconvolver
{

void StreamedRanges::init(size_t block, size_t count, bool withHeld)
{
    clear();
    for (Buffer<float>& samples : memoSamples)
        samples.resize(block);
    holds = withHeld;
    blockSize = block;
    partitions = count;
}

void StreamedRanges::clear()
{
    for (Buffer<float>& samples : memoSamples)
        samples.clear();
    holds = false;
    memoPrepared[0] = memoPrepared[1] = 0;
    blockSize = 0;
    partitions = 0;
    forget();
    deferred = Range{};
    heldPartitions = 0;
}

bool StreamedRanges::unchanged(size_t i, const float* samples, size_t count) const
{
    // A count of 0 matches without comparing any bytes.
    const size_t memo = memoPartition[0] == i ? 0 : memoPartition[1] == i ? 1 : noPartition;
    return memo != noPartition && count == memoCount[memo] &&
           (count == 0 || std::memcmp(memoSamples[memo].data(), samples, count * sizeof(float)) == 0);
}

size_t StreamedRanges::memoFor(size_t i) const
{
    // The partition's memo, or the one used less recently.
    return memoPartition[0] == i ? 0 : memoPartition[1] == i ? 1 : memoOlder;
}

void StreamedRanges::remember(size_t i, const float* samples, size_t count)
{
    const size_t kept = memoFor(i);
    // The memo just written becomes the most recent. If the memos hold partitions 3 and 5 with
    // memo 0 older, remember(7) overwrites memo 0 and marks memo 1 as older.
    memoOlder = 1 - kept;
    // An empty partition copies nothing, and samples may then point at the response's start.
    if (count > 0)
        std::memcpy(memoSamples[kept].data(), samples, count * sizeof(float));
    memoPartition[kept] = i;
    memoCount[kept] = count;
}

void StreamedRanges::prepare(size_t covered, size_t of)
{
    if (of == 0)
        return;
    const size_t bytes = blockSize * sizeof(float);
    // A share proportional to covered / of, clamped at the whole memo. A block of 1024 floats is
    // 4096 bytes, and covered 1 of 4 gives 1024 bytes. The product is taken in 64 bits so that
    // bytes × covered cannot wrap.
    const size_t share = static_cast<size_t>(static_cast<uint64_t>(bytes) * std::min(covered, of) / of);
    for (size_t k = 0; k < 2; ++k)
        memoPrepared[k] = populateAhead(memoSamples[k].data(), memoPrepared[k], share);
}

void StreamedRanges::forget()
{
    memoPartition[0] = memoPartition[1] = noPartition;
    memoCount[0] = memoCount[1] = 0;
    memoOlder = 0;
}

bool StreamedRanges::joins(const float* ir, size_t irLength, int64_t first, int64_t last) const
{
    // Joins ranges on the same response that overlap or touch: [10, 19] joins with [20, 30] (20 ≤
    // 19 + 1) but not with [21, 30].
    return deferred.ir == ir && deferred.irLength == irLength && first <= deferred.last + 1 &&
           last + 1 >= deferred.first;
}

void StreamedRanges::defer(const float* ir, size_t irLength, int64_t first, int64_t last)
{
    // With no range waiting, the new range starts fresh; otherwise the waiting range widens to
    // cover both.
    if (deferred.ir == nullptr)
    {
        deferred.first = first;
        deferred.last = last;
    }
    deferred.ir = ir;
    deferred.irLength = irLength;
    deferred.first = std::min(deferred.first, first);
    deferred.last = std::max(deferred.last, last);
}

StreamedRanges::Range StreamedRanges::take()
{
    const Range range = deferred;
    // Nulling ir marks the range as taken; the next defer then starts from its own bounds.
    deferred.ir = nullptr;
    return range;
}

void StreamedRanges::touched(int64_t& firstTouched, int64_t& lastTouched) const
{
    const int64_t block = static_cast<int64_t>(blockSize);
    // With block 256, a first sample of 0 or 256 gives partition 0 and 257 gives 1. A last sample
    // of 511 gives partition 1, clamped to the final partition.
    firstTouched = std::max<int64_t>((deferred.first + block - 1) / block - 1, 0);
    lastTouched = std::min(deferred.last / block, static_cast<int64_t>(partitions) - 1);
}

bool StreamedRanges::holdable() const
{
    if (!holds || deferred.ir == nullptr)
        return false;
    int64_t firstTouched = 0;
    int64_t lastTouched = 0;
    touched(firstTouched, lastTouched);
    // Held only when the touched partitions fit in the held arrays.
    return lastTouched - firstTouched + 1 <= static_cast<int64_t>(heldCapacity);
}

size_t StreamedRanges::countOf(size_t i, size_t irLength) const
{
    const size_t offset = i * blockSize;
    // With block 256 and irLength 600, partition 2 has 88 samples and partition 3 has none.
    return offset < irLength ? std::min(blockSize, irLength - offset) : 0;
}

void StreamedRanges::hold()
{
    int64_t firstTouched = 0;
    int64_t lastTouched = 0;
    touched(firstTouched, lastTouched);
    for (int64_t i = firstTouched; i <= lastTouched; ++i)
    {
        // As the held transforms will find the memo, one after the other.
        const size_t partition = static_cast<size_t>(i);
        const size_t count = countOf(partition, deferred.irLength);
        // An empty partition points at the response's start rather than past its end.
        const float* samples = count > 0 ? deferred.ir + partition * blockSize : deferred.ir;
        size_t memo = noPartition;
        if (!unchanged(partition, samples, count))
        {
            // memoFor is read before remember, so it names the memo that remember is about to
            // fill.
            memo = memoFor(partition);
            remember(partition, samples, count);
        }
        heldPartition[heldPartitions] = partition;
        heldMemo[heldPartitions] = memo;
        ++heldPartitions;
    }
    // The range is consumed, just as take would consume it.
    deferred.ir = nullptr;
}

StreamedRanges::Held StreamedRanges::held(size_t k) const
{
    const size_t memo = heldMemo[k];
    // An unchanged partition is held with no samples, and its flag is false.
    if (memo == noPartition)
        return {heldPartition[k], nullptr, 0, false};
    return {heldPartition[k], memoSamples[memo].data(), memoCount[memo], true};
}

void StreamedRanges::verify(size_t extent) const
{
    const auto require = [](bool holds, const char* what) { requireInvariant(holds, "StreamedRanges", what); };
    const auto heldInto = [this](size_t memo) {
        for (size_t k = 0; k < heldPartitions; ++k)
            if (heldMemo[k] == memo)
                return true;
        return false;
    };
    // Each memo is either empty, or holds at most a block of a partition that is below the extent
    // or that a held entry points into.
    for (size_t k = 0; k < 2; ++k)
        require(memoPartition[k] == noPartition ||
                    ((memoPartition[k] < extent || heldInto(k)) && memoCount[k] <= blockSize),
                "memo of a transformed or held partition");
    require(memoPartition[0] != memoPartition[1] || memoPartition[0] == noPartition, "memos of two partitions");
    require(memoOlder <= 1, "older memo");
    if (deferred.ir != nullptr)
        require(deferred.first >= 0 && deferred.first <= deferred.last &&
                    deferred.last <= static_cast<int64_t>(partitions * blockSize),
                "waiting range inside the partitions");
    // Held partitions exist only when holding was enabled at init.
    require(heldPartitions <= heldCapacity && (heldPartitions == 0 || holds), "held partitions");
    for (size_t k = 0; k < heldPartitions; ++k)
        require(heldPartition[k] < partitions && (k == 0 || heldPartition[k] == heldPartition[k - 1] + 1) &&
                    (heldMemo[k] == noPartition || memoPartition[heldMemo[k]] == heldPartition[k]),
                "held partitions consecutive, inside the partitions, in their memos");
}

} // namespace fftconvolver
