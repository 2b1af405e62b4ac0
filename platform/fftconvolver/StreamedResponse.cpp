#include "StreamedResponse.hpp"

#include "ConvolverChecks.hpp"
#include "ConvolverScratch.hpp"
#include "FFTVectorOps.hpp"

#include <algorithm>
#include <cstring>

namespace fftconvolver
{

void StreamedResponse::init(size_t block, size_t count, bool oneSet)
{
    clear();
    const size_t bins = block + 1;
    streamed.init(block, count, oneSet);
    newSpectra.resize(count, bins);
    if (!oneSet)
        oldSpectra.resize(count, bins);
    blockSize = block;
    partitions = count;
    singleSet = oneSet;
}

void StreamedResponse::clear()
{
    oldSpectra.clear();
    newSpectra.clear();
    streamed.clear();
    blockSize = 0;
    partitions = 0;
    singleSet = false;
    newWritten = oldWritten = 0;
    populatedEnd = 0;
    preparedBytes = 0;
    unsyncedBegin = unsyncedEnd = 0;
}

bool StreamedResponse::summed(size_t i, const Writing& writing)
{
    return i >= 1 && i < writing.summedEnd && i <= writing.blocksTaken && i + writing.ago < writing.line->blocks();
}

void StreamedResponse::write(const StreamedRanges::Range& range, const Writing& writing)
{
    const int64_t block = static_cast<int64_t>(blockSize);
    for (size_t i = 0; i < partitions; ++i)
    {
        const int64_t s = static_cast<int64_t>(i) * block;
        if (range.first > s + block || range.last < s)
            continue;
        // Only the samples of the response given here, never past it.
        const size_t offset = static_cast<size_t>(s);
        const size_t count = offset < range.irLength ? std::min(blockSize, range.irLength - offset) : 0;
        const bool inSums = summed(i, writing);
        writePartition(i, range.ir + offset, count, inSums ? writing.line->re(i) : nullptr,
                       inSums ? writing.line->im(i) : nullptr, writing);
    }
}

void StreamedResponse::writeHeld(const Writing& writing)
{
    const size_t count = streamed.heldCount();
    streamed.dropHeld();
    for (size_t k = 0; k < count; ++k)
    {
        // The memo answered at the hold, and holds the samples to transform
        // (StreamedRanges::hold); on a single set an unchanged partition
        // needs nothing.
        const StreamedRanges::Held held = streamed.held(k);
        if (!held.transform)
            continue;
        const size_t i = held.partition;
        const bool inSums = summed(i, writing);
        writePartition(i, held.samples, held.count, inSums ? writing.line->re(i + size_t(writing.ago)) : nullptr,
                       inSums ? writing.line->im(i + size_t(writing.ago)) : nullptr, writing, true);
    }
}

void StreamedResponse::writePartition(size_t i, const float* samples, size_t count, const float* inRe,
                                      const float* inIm, const Writing& writing, bool remembered)
{
    const size_t bins = newSpectra.bins();
    // Streaming touches the partition at the streaming point again with every
    // block, and at a partition boundary the one before it too; while a
    // partition's samples are those last transformed into the new set, its
    // spectrum is already what the transform would give.
    const bool unchanged = !remembered && streamed.unchanged(i, samples, count);
    const bool inSums = inRe != nullptr;
    const bool oldInSums = inSums && writing.mirror && writing.oldSums != nullptr;
    float* re = newSpectra.re(i);
    float* im = newSpectra.im(i);
    if (!unchanged)
    {
        float* padded = scratchOf(*writing.line, ConvolverScratch::paddedPartition);
        if (count > 0)
            std::memcpy(padded, samples, count * sizeof(float));
        std::memset(padded + count, 0, (2 * blockSize - count) * sizeof(float));
        // A spectrum never written: its pages at once, before anything reads
        // them (a read would map each page on its own, and the write after it
        // fault again), in both sets (the old set's copy of it follows at a
        // crossfade).
        if (i >= populatedEnd)
        {
            const size_t from = i == populatedEnd ? preparedBytes : 0;
            newSpectra.populate(i, from, newSpectra.spectrumBytes());
            if (!singleSet)
                oldSpectra.populate(i, from, oldSpectra.spectrumBytes());
            populatedEnd = i + 1;
            preparedBytes = 0;
        }
        // A partition past the extent is zero and the sums never took it.
        SplitSpectrum& sums = *writing.newSums;
        if (inSums && i < newWritten)
            ComplexMultiplySubtract(sums.re.data(), sums.im.data(), re, im, inRe, inIm, bins);
        writing.line->transform().fft(padded, re, im);
        newWritten = std::max(newWritten, i + 1);
        if (inSums)
            ComplexMultiplyAccumulate(sums.re.data(), sums.im.data(), re, im, inRe, inIm, bins);
        if (!remembered)
            streamed.remember(i, samples, count);
    }
    if (oldInSums && i < oldWritten)
        ComplexMultiplySubtract(writing.oldSums->re.data(), writing.oldSums->im.data(), oldSpectra.re(i),
                                oldSpectra.im(i), inRe, inIm, bins);
    if (writing.mirror)
    {
        oldSpectra.copyFrom(newSpectra, i);
        oldWritten = std::max(oldWritten, i + 1);
        if (oldInSums)
            ComplexMultiplyAccumulate(writing.oldSums->re.data(), writing.oldSums->im.data(), oldSpectra.re(i),
                                      oldSpectra.im(i), inRe, inIm, bins);
    }
    else if (!singleSet)
    {
        // Left for level() to copy.
        const bool none = unsyncedBegin == unsyncedEnd;
        unsyncedBegin = none ? i : std::min(unsyncedBegin, i);
        unsyncedEnd = none ? i + 1 : std::max(unsyncedEnd, i + 1);
    }
}

void StreamedResponse::prepare(size_t i, size_t covered, size_t of)
{
    if (i != populatedEnd || i >= partitions || of == 0)
        return;
    // Before the first partition, the memo that its first write fills.
    if (i == 0)
        streamed.prepare(covered, of);
    const size_t share = static_cast<size_t>(static_cast<uint64_t>(newSpectra.spectrumBytes()) * covered / of);
    const size_t done = newSpectra.populateAhead(i, preparedBytes, share);
    if (!singleSet)
        oldSpectra.populateAhead(i, preparedBytes, share);
    preparedBytes = done;
}

void StreamedResponse::level()
{
    for (size_t i = unsyncedBegin; i < unsyncedEnd; ++i)
        oldSpectra.copyFrom(newSpectra, i);
    if (unsyncedEnd > unsyncedBegin)
        oldWritten = std::max(oldWritten, unsyncedEnd);
    unsyncedBegin = unsyncedEnd = 0;
}

void StreamedResponse::exchange()
{
    oldSpectra.swap(newSpectra);
    std::swap(oldWritten, newWritten);
    streamed.forget();
}

void StreamedResponse::verify() const
{
    const auto require = [](bool holds, const char* what) { requireInvariant(holds, "StreamedResponse", what); };
    require(populatedEnd <= partitions, "populated partitions");
    require(newWritten <= populatedEnd && oldWritten <= populatedEnd && unsyncedEnd <= populatedEnd,
            "extents within the populated partitions");
    require(unsyncedBegin <= unsyncedEnd && (unsyncedBegin != unsyncedEnd || unsyncedBegin == 0), "unsynced range");
    require(!singleSet || (oldWritten == 0 && unsyncedEnd == 0), "a single set has no old set");
    streamed.verify(newWritten);
}

} // namespace fftconvolver
