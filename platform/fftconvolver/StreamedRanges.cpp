#include "StreamedRanges.hpp"

#include "ConvolverChecks.hpp"

#include <algorithm>
#include <cstring>

namespace fftconvolver
{

void StreamedRanges::init(size_t block, size_t count, bool withHeld)
{
    clear();
    for (Buffer<float>& samples : memoSamples)
        samples.resize(block);
    if (withHeld)
        for (Buffer<float>& samples : heldSamples)
            samples.resize(block);
    blockSize = block;
    partitions = count;
}

void StreamedRanges::clear()
{
    for (Buffer<float>& samples : memoSamples)
        samples.clear();
    for (Buffer<float>& samples : heldSamples)
        samples.clear();
    blockSize = 0;
    partitions = 0;
    forget();
    deferred = Range{};
    heldPartitions = 0;
}

bool StreamedRanges::unchanged(size_t i, const float* samples, size_t count) const
{
    const size_t memo = memoPartition[0] == i ? 0 : memoPartition[1] == i ? 1 : noPartition;
    return memo != noPartition && count == memoCount[memo] &&
           (count == 0 || std::memcmp(memoSamples[memo].data(), samples, count * sizeof(float)) == 0);
}

void StreamedRanges::remember(size_t i, const float* samples, size_t count)
{
    // The partition's memo, or the one used less recently.
    const size_t kept = memoPartition[0] == i ? 0 : memoPartition[1] == i ? 1 : memoOlder;
    memoOlder = 1 - kept;
    if (count > 0)
        std::memcpy(memoSamples[kept].data(), samples, count * sizeof(float));
    memoPartition[kept] = i;
    memoCount[kept] = count;
}

void StreamedRanges::forget()
{
    memoPartition[0] = memoPartition[1] = noPartition;
    memoCount[0] = memoCount[1] = 0;
    memoOlder = 0;
}

bool StreamedRanges::joins(const float* ir, size_t irLength, int64_t first, int64_t last) const
{
    return deferred.ir == ir && deferred.irLength == irLength && first <= deferred.last + 1 &&
           last + 1 >= deferred.first;
}

void StreamedRanges::defer(const float* ir, size_t irLength, int64_t first, int64_t last)
{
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
    deferred.ir = nullptr;
    return range;
}

void StreamedRanges::touched(int64_t& firstTouched, int64_t& lastTouched) const
{
    const int64_t block = static_cast<int64_t>(blockSize);
    firstTouched = std::max<int64_t>((deferred.first + block - 1) / block - 1, 0);
    lastTouched = std::min(deferred.last / block, static_cast<int64_t>(partitions) - 1);
}

bool StreamedRanges::holdable() const
{
    if (heldSamples[0].empty() || deferred.ir == nullptr)
        return false;
    int64_t firstTouched = 0;
    int64_t lastTouched = 0;
    touched(firstTouched, lastTouched);
    return lastTouched - firstTouched + 1 <= static_cast<int64_t>(heldCapacity);
}

size_t StreamedRanges::countOf(size_t i, size_t irLength) const
{
    const size_t offset = i * blockSize;
    return offset < irLength ? std::min(blockSize, irLength - offset) : 0;
}

void StreamedRanges::hold()
{
    int64_t firstTouched = 0;
    int64_t lastTouched = 0;
    touched(firstTouched, lastTouched);
    for (int64_t i = firstTouched; i <= lastTouched; ++i)
    {
        const size_t partition = static_cast<size_t>(i);
        const size_t count = countOf(partition, deferred.irLength);
        if (count > 0)
            std::memcpy(heldSamples[heldPartitions].data(), deferred.ir + partition * blockSize,
                        count * sizeof(float));
        heldPartition[heldPartitions] = partition;
        heldSampleCount[heldPartitions] = count;
        ++heldPartitions;
    }
    deferred.ir = nullptr;
}

void StreamedRanges::verify(size_t extent) const
{
    const auto require = [](bool holds, const char* what) { requireInvariant(holds, "StreamedRanges", what); };
    for (size_t k = 0; k < 2; ++k)
        require(memoPartition[k] == noPartition || (memoPartition[k] < extent && memoCount[k] <= blockSize),
                "memo of a transformed partition");
    require(memoPartition[0] != memoPartition[1] || memoPartition[0] == noPartition, "memos of two partitions");
    require(memoOlder <= 1, "older memo");
    if (deferred.ir != nullptr)
        require(deferred.first >= 0 && deferred.first <= deferred.last &&
                    deferred.last <= static_cast<int64_t>(partitions * blockSize),
                "waiting range inside the partitions");
    require(heldPartitions <= heldCapacity && (heldPartitions == 0 || !heldSamples[0].empty()), "held partitions");
    for (size_t k = 0; k < heldPartitions; ++k)
        require(heldPartition[k] < partitions && heldSampleCount[k] <= blockSize &&
                    (k == 0 || heldPartition[k] == heldPartition[k - 1] + 1),
                "held partitions consecutive, inside the partitions");
}

} // namespace fftconvolver
