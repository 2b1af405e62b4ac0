#include "FFTConvolver.hpp"

#include "FFTVectorOps.hpp"

#include <algorithm>
#include <cmath>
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
    oldSpectra.clear();
    newSpectra.clear();
    streamed.clear();
    oldOverlap.clear();
    newOverlap.clear();
    oldPremultiplied.clear();
    newPremultiplied.clear();
    blockSize = 0;
    segmentSize = 0;
    segmentCount = 0;
    complexSize = 0;
    oldPathLive = true;
    unsyncedBegin = unsyncedEnd = 0;
    newExtent = oldExtent = 0;
    populatedEnd = 0;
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
    if (sharedLine != nullptr && (sharedLine->blockSize() != block || sharedLine->blocks() < count))
        return false;
    try
    {
        const size_t size = 2 * block;
        const size_t bins = audiofft::AudioFFT::ComplexSize(size);
        // One block more than partitions: beginBlock's block stays in the ring
        // until finishBlock, after the next block has come in.
        if (sharedLine == nullptr)
            ownLine.init(block, count + 1, false);
        streamed.init(block, count, singleSet);
        newSpectra.resize(count, bins);
        newPremultiplied.resize(bins);
        newOverlap.resize(block);
        if (!singleSet)
        {
            oldSpectra.resize(count, bins);
            oldPremultiplied.resize(bins);
            oldOverlap.resize(block);
        }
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

bool FFTConvolver::updateRange(const float* ir, size_t irLength, int start, int length)
{
    const Checked checked{*this};
    if (segmentCount == 0 || ir == nullptr)
        return true;
    const int64_t block = static_cast<int64_t>(blockSize);
    // A convolver driven in whole blocks reads its partitions only as it sums
    // them and at a block's finish; one of partial blocks reads them all at
    // every block start.
    if (!line->wholeBlocks() || length < 0)
    {
        applyDeferred();
        applyRange(ir, irLength, start, static_cast<int64_t>(start) + length);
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
    if (streamed.waiting() && !streamed.joins(ir, irLength, first, last))
        applyDeferred();
    streamed.defer(ir, irLength, first, last);
    return true;
}

void FFTConvolver::applyDeferred()
{
    if (!streamed.waiting())
        return;
    const StreamedRanges::Range range = streamed.take();
    applyRange(range.ir, range.irLength, range.first, range.last);
}

void FFTConvolver::applyRange(const float* ir, size_t irLength, int64_t first, int64_t last)
{
    // Partitions held at a block's begin hold older samples than this range:
    // they go in first.
    if (streamed.heldCount() > 0)
        finishBlock();
    const int64_t block = static_cast<int64_t>(blockSize);
    for (size_t i = 0; i < segmentCount; ++i)
    {
        const int64_t s = static_cast<int64_t>(i) * block;
        if (first > s + block || last < s)
            continue;
        // A pending block is finished with the partition 0 it was begun with.
        if (i == 0)
            finishBlock();
        // Only the samples of the response given here, never past it.
        const size_t offset = static_cast<size_t>(s);
        const size_t count = offset < irLength ? std::min(blockSize, irLength - offset) : 0;
        // A partition already added to the open sums is taken out and added back
        // with its new spectrum (the sums hold no product of an input block not
        // taken yet).
        const bool summed = sumsOpen && i >= 1 && i < nextSumPartition && i <= line->blocksAdvanced();
        applyPartition(i, ir + offset, count, summed ? line->re(i) : nullptr, summed ? line->im(i) : nullptr);
    }
}

void FFTConvolver::applyPartition(size_t i, const float* samples, size_t count, const float* inRe, const float* inIm)
{
    // The crossfade has run past its end (a single set has no old one to mirror).
    const bool mirror = !singleSet && crossfadeLength < crossfadeAt;
    // Streaming touches the partition at the streaming point again with every
    // block, and at a partition boundary the one before it too; while a
    // partition's samples are those last transformed into the new set, its
    // spectrum is already what the transform would give.
    const bool unchanged = streamed.unchanged(i, samples, count);
    const bool summed = inRe != nullptr;
    const bool oldSummed = summed && mirror && oldPathLive;
    float* re = newSpectra.re(i);
    float* im = newSpectra.im(i);
    if (!unchanged)
    {
        float* padded = scratch(Scratch::paddedPartition);
        if (count > 0)
            std::memcpy(padded, samples, count * sizeof(float));
        std::memset(padded + count, 0, (segmentSize - count) * sizeof(float));
        // A spectrum never written: its pages at once, before anything reads
        // them (a read would map each page on its own, and the write after it
        // fault again), in both sets (the old set's copy of it follows at a
        // crossfade).
        if (i >= populatedEnd)
        {
            newSpectra.populate(i);
            if (!singleSet)
                oldSpectra.populate(i);
            populatedEnd = i + 1;
        }
        // A partition past the extent is zero and the sums never took it.
        if (summed && i < newExtent)
            ComplexMultiplySubtract(newPremultiplied.re.data(), newPremultiplied.im.data(), re, im, inRe, inIm,
                                    complexSize);
        line->transform().fft(padded, re, im);
        newExtent = std::max(newExtent, i + 1);
        if (summed)
            ComplexMultiplyAccumulate(newPremultiplied.re.data(), newPremultiplied.im.data(), re, im, inRe, inIm,
                                      complexSize);
        streamed.remember(i, samples, count);
    }
    if (oldSummed && i < oldExtent)
        ComplexMultiplySubtract(oldPremultiplied.re.data(), oldPremultiplied.im.data(), oldSpectra.re(i),
                                oldSpectra.im(i), inRe, inIm, complexSize);
    if (mirror)
    {
        oldSpectra.copyFrom(newSpectra, i);
        oldExtent = std::max(oldExtent, i + 1);
        if (oldSummed)
            ComplexMultiplyAccumulate(oldPremultiplied.re.data(), oldPremultiplied.im.data(), oldSpectra.re(i),
                                      oldSpectra.im(i), inRe, inIm, complexSize);
    }
    else if (!singleSet)
    {
        // Left for levelOldPath to copy.
        const bool none = unsyncedBegin == unsyncedEnd;
        unsyncedBegin = none ? i : std::min(unsyncedBegin, i);
        unsyncedEnd = none ? i + 1 : std::max(unsyncedEnd, i + 1);
    }
}

void FFTConvolver::applyHeld(bool inputKept, uint64_t ago)
{
    const size_t count = streamed.heldCount();
    streamed.dropHeld();
    for (size_t k = 0; k < count; ++k)
    {
        const StreamedRanges::Held held = streamed.held(k);
        const size_t i = held.partition;
        // The pending block's sums hold partition i times the input block i
        // blocks before the block begun (if it had been taken then).
        const bool summed = inputKept && i >= 1 && i <= pendingBlock && i + ago < line->blocks();
        applyPartition(i, held.samples, held.count, summed ? line->re(i + size_t(ago)) : nullptr,
                       summed ? line->im(i + size_t(ago)) : nullptr);
    }
}

void FFTConvolver::levelOldPath()
{
    applyDeferred();
    for (size_t i = unsyncedBegin; i < unsyncedEnd; ++i)
        oldSpectra.copyFrom(newSpectra, i);
    if (unsyncedEnd > unsyncedBegin)
        oldExtent = std::max(oldExtent, unsyncedEnd);
    unsyncedBegin = unsyncedEnd = 0;
    oldPremultiplied.copyFrom(newPremultiplied);
    oldOverlap.copyFrom(newOverlap);
    oldPathLive = true;
}

void FFTConvolver::startCrossfade(int32_t length)
{
    const Checked checked{*this};
    // Whatever was streamed is in before the response may change.
    applyDeferred();
    // With no crossfade running the old path is made level at the exchange,
    // even where it followed the input up to the last call (a crossfade ended
    // or of length 0 since): its set misses what streaming wrote meanwhile.
    if (!fading())
        oldPathLive = false;
    crossfadeAt = 0;
    crossfadeLength = length;
    swapImpulseResponses();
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
    oldSpectra.swap(newSpectra);
    std::swap(oldExtent, newExtent);
    streamed.forget();
    oldOverlap.swap(newOverlap);
    oldPremultiplied.swap(newPremultiplied);
}

void FFTConvolver::addToSums(size_t partitionEnd, bool withOld)
{
    const size_t end = std::min(partitionEnd, segmentCount);
    // Streamed ranges still waiting go in before their partitions are read
    // (those already in the sums are corrected when the sums complete). On a
    // single set, what streaming leaves (a partition and the next) waits for
    // the block's finish, whose call differs from convolver to convolver: its
    // stale spectra are summed now and corrected then.
    int64_t firstTouched = 0;
    int64_t lastTouched = 0;
    if (streamed.waiting() && end > nextSumPartition && !streamed.holdable())
    {
        streamed.touched(firstTouched, lastTouched);
        if (lastTouched >= static_cast<int64_t>(nextSumPartition) && firstTouched < static_cast<int64_t>(end))
            applyDeferred();
    }
    // Partitions past a set's extent are zero, and so are the input blocks
    // older than the line: their products add nothing, and reading them would
    // only touch memory that was never written.
    const uint64_t taken = line->blocksAdvanced();
    const size_t inputEnd = taken < segmentCount ? size_t(taken) + 1 : segmentCount;
    const size_t newEnd = std::min({end, newExtent, inputEnd});
    const size_t oldEnd = withOld ? std::min({end, oldExtent, inputEnd}) : 0;
    // A few partitions per pass over the bins, in partition order.
    const auto accumulate = [this](SplitSpectrum& sum, const SpectrumSet& set, size_t from, size_t to) {
        SpectrumPair pairs[maxFused];
        for (size_t i = from; i < to;)
        {
            size_t count = 0;
            for (; count < maxFused && i < to; ++count, ++i)
                pairs[count] = {set.re(i), set.im(i), line->re(i), line->im(i)};
            ComplexMultiplyAccumulateMany(sum.re.data(), sum.im.data(), pairs, count, complexSize);
        }
    };
    accumulate(newPremultiplied, newSpectra, nextSumPartition, newEnd);
    accumulate(oldPremultiplied, oldSpectra, nextSumPartition, oldEnd);
    nextSumPartition = std::max(nextSumPartition, end);
}

void FFTConvolver::sumAhead(size_t partitionEnd)
{
    const Checked checked{*this};
    if (segmentCount == 0 || !sumsOpen)
        return;
    addToSums(partitionEnd, oldPathLive);
}

float FFTConvolver::fadeWeight(int64_t position, int32_t length)
{
    if (length <= 0)
        return 1.0f;
    const float x = static_cast<float>(position) / static_cast<float>(length);
    if (!(x < 1.0f))
        return 1.0f;
    return static_cast<float>((1.0 - std::cos(M_PI * static_cast<double>(x))) * 0.5);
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

FFTConvolver::Products FFTConvolver::formProducts(const float* inRe, const float* inIm, bool mixing,
                                                  bool blockEnds)
{
    // At the block's end the sums are opened anew right after the inverse
    // transforms, so the products are formed in them instead of in a copy.
    const auto product = [this, inRe, inIm, blockEnds](float* scratch, SplitSpectrum& sum, const SpectrumSet& set,
                                                       size_t extent, const float*& re, const float*& im) {
        float* outRe = sum.re.data();
        float* outIm = sum.im.data();
        if (!blockEnds)
        {
            outRe = scratch;
            outIm = scratch + complexSize;
            std::memcpy(outRe, sum.re.data(), complexSize * sizeof(float));
            std::memcpy(outIm, sum.im.data(), complexSize * sizeof(float));
        }
        if (extent > 0 && inRe != nullptr)
            ComplexMultiplyAccumulate(outRe, outIm, inRe, inIm, set.re(0), set.im(0), complexSize);
        re = outRe;
        im = outIm;
    };
    Products products;
    product(scratch(Scratch::newProducts), newPremultiplied, newSpectra, newExtent, products.newRe, products.newIm);
    if (mixing)
        product(scratch(Scratch::oldProducts), oldPremultiplied, oldSpectra, oldExtent, products.oldRe, products.oldIm);
    return products;
}

FFTConvolver::Results FFTConvolver::inverseTransform(const Products& products, size_t fill, size_t n, bool mixing,
                                                    float* output, int64_t fadeStart, int32_t span)
{
    float* newTime = scratch(Scratch::newResult);
    line->transform().ifft(newTime, products.newRe, products.newIm);
    if (!mixing)
    {
        Sum(output, newTime + fill, newOverlap.data() + fill, n);
        return {newTime, nullptr};
    }
    float* oldTime = scratch(Scratch::oldResult);
    line->transform().ifft(oldTime, products.oldRe, products.oldIm);
    // Each path's result in its first half; the second halves stay for the overlaps.
    Sum(newTime + fill, newTime + fill, newOverlap.data() + fill, n);
    Sum(oldTime + fill, oldTime + fill, oldOverlap.data() + fill, n);
    for (size_t j = 0; j < n; ++j)
    {
        const float w = fadeWeight(fadeStart + static_cast<int64_t>(j), span);
        output[j] = w * newTime[fill + j] + (1.0f - w) * oldTime[fill + j];
    }
    return {newTime, oldTime};
}

void FFTConvolver::keepOverlaps(const Results& results)
{
    std::memcpy(newOverlap.data(), results.newTime + blockSize, blockSize * sizeof(float));
    if (results.oldTime != nullptr)
        std::memcpy(oldOverlap.data(), results.oldTime + blockSize, blockSize * sizeof(float));
}

void FFTConvolver::closeInputBlock(bool mixing)
{
    // Open the next block's sums (the line opens its next block after this).
    newPremultiplied.setZero();
    if (mixing)
        oldPremultiplied.setZero();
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
    const Products products = formProducts(line->re(0), line->im(0), mixing, blockEnds);
    const Results results = inverseTransform(products, fill, n, mixing, output, fadeStart, span);
    if (blockEnds)
    {
        keepOverlaps(results);
        closeInputBlock(mixing);
    }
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
    if (streamed.holdable())
        streamed.hold();
    completeSums(mixing);
    pendingOutput = output;
    pendingMixing = mixing;
    pendingFadeStart = crossfadeAt;
    pendingFadeLength = crossfadeLength;
    pendingBlock = line->blocksAdvanced();
    endCall(mixing, blockSize);
}

void FFTConvolver::finishBlock()
{
    const Checked checked{*this};
    if (pendingOutput == nullptr)
        return;
    // The block's spectrum, as many blocks ago as the line has advanced since
    // (none when the line has been made anew meanwhile).
    const uint64_t ago = line->blocksAdvanced() - pendingBlock;
    const bool kept = line->blocksAdvanced() >= pendingBlock && ago < line->blocks();
    // The partitions held at the begin, with the block's sums corrected.
    applyHeld(kept, ago);
    const Products products = formProducts(kept ? line->re(size_t(ago)) : nullptr,
                                           kept ? line->im(size_t(ago)) : nullptr, pendingMixing, true);
    keepOverlaps(inverseTransform(products, 0, blockSize, pendingMixing, pendingOutput, pendingFadeStart,
                                  pendingFadeLength));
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
    require(populatedEnd <= segmentCount, "populated partitions");
    require(newExtent <= populatedEnd && oldExtent <= populatedEnd && unsyncedEnd <= populatedEnd,
            "extents within the populated partitions");
    require(unsyncedBegin <= unsyncedEnd && (unsyncedBegin != unsyncedEnd || unsyncedBegin == 0), "unsynced range");
    require(empty || !singleSet || (oldExtent == 0 && unsyncedEnd == 0 && !oldPathLive),
            "a single set has no old path");
    const size_t allSums = std::max<size_t>(1, segmentCount);
    require(nextSumPartition >= 1 && nextSumPartition <= allSums, "summed partitions");
    require(sumsOpen || nextSumPartition == allSums, "closed sums hold every partition");
    require(pendingOutput == nullptr || (!empty && !sumsOpen), "a pending block's sums are closed");
    if (streamed.waiting())
        require(line->wholeBlocks(), "ranges wait on a whole-block line only");
    if (streamed.heldCount() > 0)
        require(singleSet && pendingOutput != nullptr, "held partitions wait for a pending block");
    if (!empty)
        streamed.verify(newExtent);
}

} // namespace fftconvolver
