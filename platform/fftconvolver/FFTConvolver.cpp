#include "FFTConvolver.hpp"

#include "AudioFFT.hpp"
#include "ConvolverScratch.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace fftconvolver
{

size_t FFTConvolver::nextPowerOfTwo(size_t value)
{
    size_t power = 1;
    while (power < value && power < maxBlockSize)
        power <<= 1;
    return power;
}

FFTConvolver::FFTConvolver() = default;

FFTConvolver::~FFTConvolver() = default;

void FFTConvolver::freeAll()
{
    ownLine.reset();
    line = nullptr;
    response.clear();
    paths.clear();
    blockSize = 0;
    segmentSize = 0;
    segmentCount = 0;
    complexSize = 0;
    oldPathLive = true;
    sumsOpen = false;
    nextSumPartition = 1;
    pendingOutput = nullptr;
}

void FFTConvolver::reset()
{
    const Checked checked{*this};
    freeAll();
}

bool FFTConvolver::init(size_t requestedBlockSize, const float*, size_t irLength, const InputDelayLine* sharedLine,
                        bool oneSet)
{
    const Checked checked{*this};
    reset();
    singleSet = oneSet;
    if (singleSet)
        endCrossfade();
    if (requestedBlockSize == 0 || requestedBlockSize > maxBlockSize)
        return false;
    if (irLength == 0)
        return true;
    const size_t block = nextPowerOfTwo(requestedBlockSize);
    const size_t count = irLength / block + (irLength % block != 0 ? 1 : 0);
    if (sharedLine != nullptr && (sharedLine->blockSize() != block || sharedLine->blocks() < count ||
                                  !lendsScratchFor(*sharedLine, block, singleSet)))
        return false;
    try
    {
        const size_t size = 2 * block;
        const size_t bins = audiofft::AudioFFT::ComplexSize(size);
        // One block more than partitions: beginBlock's block stays in the ring
        // until finishBlock, after the next block has come in.
        if (sharedLine == nullptr)
            ownLine.init(block, count + 1, false);
        response.init(block, count, singleSet);
        paths.init(block, singleSet);
        blockSize = block;
        segmentSize = size;
        segmentCount = count;
        complexSize = bins;
    }
    catch (const std::bad_alloc&)
    {
        reset();
        return false;
    }
    line = sharedLine != nullptr ? sharedLine : &ownLine;
    oldPathLive = !singleSet;
    sumsOpen = true;
    nextSumPartition = 1;
    return true;
}

void FFTConvolver::prepareStreaming(int64_t last)
{
    const int64_t block = static_cast<int64_t>(blockSize);
    if (segmentCount == 0 || last < -block)
        return;
    // The partition that streaming enters next, and how far into the block
    // before it streaming has come.
    const int64_t next = (last + block) / block;
    response.prepare(static_cast<size_t>(next), static_cast<size_t>(last + block - next * block), blockSize);
}

bool FFTConvolver::updateRange(const float* ir, size_t irLength, int start, int length)
{
    const Checked checked{*this};
    if (segmentCount == 0 || ir == nullptr)
        return true;
    prepareStreaming(static_cast<int64_t>(start) + length);
    const int64_t block = static_cast<int64_t>(blockSize);
    // A convolver driven in whole blocks reads its partitions only as it sums
    // them and at a block's finish; one of partial blocks reads them all at
    // every block start.
    if (!line->wholeBlocks() || length < 0)
    {
        applyDeferred();
        applyRange({ir, irLength, start, static_cast<int64_t>(start) + length});
        return true;
    }
    // Only what touches a partition counts.
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min(static_cast<int64_t>(start) + length, static_cast<int64_t>(segmentCount) * block);
    if (first > last)
        return true;
    // The range waits until its partitions are next read, merged with
    // the ranges that follow it (streaming touches the same partition block
    // after block). Partition 0 is read at a block's finish, which always
    // follows the completion of the block's sums: a pending block keeps the
    // partition 0 it was begun with.
    // Only ranges that meet merge: a merged range must not reach partitions
    // that no range touched.
    StreamedRanges& streamed = response.ranges();
    if (streamed.waiting() && !streamed.joins(ir, irLength, first, last))
        applyDeferred();
    streamed.defer(ir, irLength, first, last);
    return true;
}

void FFTConvolver::applyDeferred()
{
    if (!response.ranges().waiting())
        return;
    applyRange(response.ranges().take());
}

void FFTConvolver::applyRange(const StreamedRanges::Range& range)
{
    // Partitions held at a block's begin hold older samples than this range:
    // they go in first. A pending block is finished with the partition 0 it
    // was begun with.
    const bool touchesFirst = range.first <= static_cast<int64_t>(blockSize) && range.last >= 0;
    if (response.ranges().heldCount() > 0 || touchesFirst)
        finishBlock();
    // The open sums hold no product of an input block not taken yet.
    response.write(range, writing(sumsOpen ? nextSumPartition : 0, line->blocksAdvanced(), 0));
}

StreamedResponse::Writing FFTConvolver::writing(size_t summedEnd, uint64_t blocksTaken, uint64_t ago)
{
    StreamedResponse::Writing writing;
    writing.line = line;
    // The crossfade has run past its end (a single set has no old one to mirror).
    writing.mirror = !singleSet && crossfadeLength < crossfadeAt;
    writing.newSums = &paths.newSums();
    writing.oldSums = oldPathLive ? &paths.oldSums() : nullptr;
    writing.summedEnd = summedEnd;
    writing.blocksTaken = blocksTaken;
    writing.ago = ago;
    return writing;
}

void FFTConvolver::levelOldPath()
{
    applyDeferred();
    response.level();
    paths.level();
    oldPathLive = true;
}

void FFTConvolver::startCrossfade(int32_t length, int32_t wait)
{
    const Checked checked{*this};
    // Whatever was streamed is in before the response may change.
    applyDeferred();
    // With no crossfade running the old path is made level at the exchange,
    // even where it followed the input up to the last call (a crossfade ended
    // or of length 0 since): its set misses what streaming wrote meanwhile.
    if (!fading())
        oldPathLive = false;
    crossfadeAt = -std::max(wait, 0);
    crossfadeLength = length;
    swapImpulseResponses();
}

void FFTConvolver::dropWaitingCrossfade()
{
    const Checked checked{*this};
    // Up to position 0 the new path has had weight 0.
    if (crossfadeAt > 0)
        return;
    applyDeferred();
    // The old path has followed every sample since the start (it mixes): a
    // plain exchange makes it the new one.
    if (mixes())
        swapImpulseResponses();
    crossfadeAt = 1;
    crossfadeLength = 0;
    oldPathLive = false;
}

void FFTConvolver::endCrossfade()
{
    const Checked checked{*this};
    applyDeferred();
    crossfadeAt = 1;
    crossfadeLength = 0;
}

void FFTConvolver::swapImpulseResponses()
{
    if (segmentCount == 0 || singleSet)
        return;
    // A block begun before the exchange is completed with the paths it began on.
    finishBlock();
    // Unless a crossfade is running, the old path holds sums and an overlap from
    // an earlier one, and its set an earlier response where streaming did not
    // mirror; the paths are made level first so that none of that comes back.
    if (!oldPathLive)
        levelOldPath();
    response.exchange();
    paths.exchange();
}

void FFTConvolver::addToSums(size_t partitionEnd, bool withOld)
{
    const size_t end = std::min(partitionEnd, segmentCount);
    // Streamed ranges still waiting go in before their partitions are read
    // (those already in the sums are corrected when the sums complete). On a
    // single set, what streaming leaves (a partition and the next) waits for
    // the block's finish, whose call differs from convolver to convolver: its
    // stale spectra are summed now and corrected then.
    const StreamedRanges& streamed = response.ranges();
    if (streamed.waiting() && end > nextSumPartition && !streamed.holdable())
    {
        int64_t firstTouched = 0;
        int64_t lastTouched = 0;
        streamed.touched(firstTouched, lastTouched);
        if (lastTouched >= static_cast<int64_t>(nextSumPartition) && firstTouched < static_cast<int64_t>(end))
            applyDeferred();
    }
    paths.addToSums(response, *line, nextSumPartition, end, withOld);
    nextSumPartition = std::max(nextSumPartition, end);
}

void FFTConvolver::sumAhead(size_t partitionEnd)
{
    const Checked checked{*this};
    if (segmentCount == 0 || !sumsOpen)
        return;
    addToSums(partitionEnd, oldPathLive);
}

bool FFTConvolver::beginCall()
{
    const bool mixing = mixes();
    if (mixing && !oldPathLive)
        levelOldPath();
    return mixing;
}

void FFTConvolver::endCall(bool mixing, size_t len)
{
    if (fading())
    {
        const int64_t advanced = static_cast<int64_t>(crossfadeAt) + static_cast<int64_t>(len);
        crossfadeAt = static_cast<int32_t>(std::min<int64_t>(advanced, std::numeric_limits<int32_t>::max()));
    }
    // Once the crossfade has ended the old path is no longer kept up.
    oldPathLive = mixing && mixes();
}

void FFTConvolver::completeSums(bool mixing)
{
    // The block's partitions as streamed so far, partition 0 included.
    applyDeferred();
    addToSums(segmentCount, mixing);
    sumsOpen = false;
}

void FFTConvolver::closeInputBlock(bool mixing)
{
    // Open the next block's sums (the line opens its next block after this).
    paths.openSums(mixing);
    sumsOpen = true;
    nextSumPartition = 1;
}

void FFTConvolver::convolveChunk(bool mixing, float* output, int64_t fadeStart, int32_t span)
{
    const size_t fill = line->chunkStart();
    const size_t n = line->chunkLength();
    // A new block begins: its sums of the earlier partitions are completed.
    if (fill == 0)
        completeSums(mixing);
    const bool blockEnds = fill + n == blockSize;
    paths.convolve(response, *line, line->re(0), line->im(0), fill, n, mixing, blockEnds, output, fadeStart, span);
    if (blockEnds)
        closeInputBlock(mixing);
}

void FFTConvolver::process(const float* input, float* output, size_t len)
{
    const Checked checked{*this};
    finishBlock();
    if (segmentCount == 0 || line != &ownLine)
    {
        if (len > 0)
            std::memset(output, 0, len * sizeof(float));
        return;
    }
    if (len == 0)
        return;

    const bool mixing = beginCall();
    const int64_t fadeStart = crossfadeAt;
    size_t processed = 0;
    while (processed < len)
    {
        const size_t n = std::min(ownLine.room(), len - processed);
        ownLine.take(input + processed, n);
        convolveChunk(mixing, output + processed, fadeStart + static_cast<int64_t>(processed), crossfadeLength);
        ownLine.advance();
        processed += n;
    }
    endCall(mixing, len);
}

void FFTConvolver::processChunk(float* output)
{
    const Checked checked{*this};
    finishBlock();
    const size_t n = line != nullptr ? line->chunkLength() : 0;
    if (segmentCount == 0)
    {
        // An empty convolver has no line: nothing is written.
        return;
    }
    if (n == 0)
        return;
    const bool mixing = beginCall();
    convolveChunk(mixing, output, crossfadeAt, crossfadeLength);
    endCall(mixing, n);
}

void FFTConvolver::beginBlock(const float* input, float* output)
{
    const Checked checked{*this};
    finishBlock();
    if (segmentCount == 0 || line != &ownLine || ownLine.fill() != 0)
    {
        process(input, output, blockSize);
        return;
    }
    ownLine.take(input, blockSize);
    beginBlock(output);
    ownLine.advance();
}

void FFTConvolver::beginBlock(float* output)
{
    const Checked checked{*this};
    finishBlock();
    if (segmentCount == 0 || !line->blockFull())
        return;
    const bool mixing = beginCall();
    // What streaming wrote up to now: held for the finish, whose call differs
    // from convolver to convolver, when it is what streaming leaves (one
    // partition and the next); the sums are corrected then.
    if (response.ranges().holdable())
        response.ranges().hold();
    completeSums(mixing);
    pendingOutput = output;
    pendingMixing = mixing;
    pendingFadeStart = crossfadeAt;
    pendingFadeLength = crossfadeLength;
    pendingBlock = line->blocksAdvanced();
    endCall(mixing, blockSize);
}

StreamedResponse::Writing FFTConvolver::pendingWriting()
{
    // The block's spectrum, as many blocks ago as the line has advanced since
    // (none when the line has been made anew meanwhile): the sums hold the
    // partitions times the blocks before it only while it is kept.
    const uint64_t ago = line->blocksAdvanced() - pendingBlock;
    const bool kept = line->blocksAdvanced() >= pendingBlock && ago < line->blocks();
    return writing(kept ? segmentCount : 0, pendingBlock, ago);
}

void FFTConvolver::writeHeldAhead()
{
    const Checked checked{*this};
    if (pendingOutput == nullptr || response.ranges().heldCount() == 0)
        return;
    response.writeHeld(pendingWriting());
}

void FFTConvolver::finishBlock()
{
    const Checked checked{*this};
    if (pendingOutput == nullptr)
        return;
    // The partitions held at the begin, with the block's sums corrected.
    const StreamedResponse::Writing pending = pendingWriting();
    response.writeHeld(pending);
    const bool kept = pending.summedEnd != 0;
    const size_t ago = static_cast<size_t>(pending.ago);
    paths.convolve(response, *line, kept ? line->re(ago) : nullptr, kept ? line->im(ago) : nullptr,
                   0, blockSize, pendingMixing, true, pendingOutput, pendingFadeStart, pendingFadeLength);
    closeInputBlock(pendingMixing);
    pendingOutput = nullptr;
}

void FFTConvolver::verifyInvariants() const
{
    const auto require = [](bool holds, const char* what) { requireInvariant(holds, "FFTConvolver", what); };
    const bool empty = segmentCount == 0;
    require(empty == (line == nullptr) && empty == (blockSize == 0), "empty exactly without line and block size");
    if (!empty)
    {
        require(segmentSize == 2 * blockSize && complexSize == blockSize + 1, "transform and spectrum sizes");
        require(line->blockSize() == blockSize && line->blocks() >= segmentCount, "the line fits the partitions");
    }
    require(empty || !singleSet || !oldPathLive, "a single set has no old path");
    const size_t allSums = std::max<size_t>(1, segmentCount);
    require(nextSumPartition >= 1 && nextSumPartition <= allSums, "summed partitions");
    require(sumsOpen || nextSumPartition == allSums, "closed sums hold every partition");
    require(pendingOutput == nullptr || (!empty && !sumsOpen), "a pending block's sums are closed");
    if (response.ranges().waiting())
        require(line->wholeBlocks(), "ranges wait on a whole-block line only");
    if (response.ranges().heldCount() > 0)
        require(singleSet && pendingOutput != nullptr, "held partitions wait for a pending block");
    require(response.newSet().count() == segmentCount && (empty || response.newSet().bins() == complexSize),
            "the response side has the convolver's partitions");
    response.verify();
    paths.verify(blockSize, singleSet);
}

} // namespace fftconvolver
