#include "TwoStageFFTConvolver.hpp"

#include "ConvolverScratch.hpp"
#include "FFTVectorOps.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace fftconvolver
{

namespace
{

// Streams the range into a stage whose response begins at sample offset. A
// range that ends before the stage touches none of its partitions; any other
// range, shifted by the offset, still fits an int.
void updateStage(FFTConvolver& stage, const float* ir, size_t irLength, int start, int length, size_t offset)
{
    if (ir == nullptr)
        return;
    const int64_t first = static_cast<int64_t>(start) - static_cast<int64_t>(offset);
    if (first + length < 0)
    {
        // Streaming comes nearer to the stage's first partition.
        stage.prepareStreaming(first + length);
        return;
    }
    stage.updateRange(ir + offset, irLength, static_cast<int>(first), length);
}

size_t blocksFor(size_t samples, size_t block)
{
    return samples / block + (samples % block != 0 ? 1 : 0);
}

} // namespace

bool SourceInput::prepare(size_t head, size_t tail, size_t irLength)
{
    if (headSize != 0 && (head != headSize || tail != middleSize))
        return false;
    const size_t longSize = longFactor * tail;
    const size_t headBlocksNeeded = blocksFor(std::min(irLength, 2 * tail), head);
    const size_t middleBlocksNeeded =
        irLength > 2 * tail ? blocksFor(std::min(irLength, 2 * longSize) - 2 * tail, tail) : 0;
    const size_t tailBlocksNeeded = irLength > 2 * longSize ? blocksFor(irLength - 2 * longSize, longSize) : 0;
    if (headSize != 0 && headBlocks.blocks() >= headBlocksNeeded && middleBlocks.blocks() > middleBlocksNeeded &&
        tailBlocks.blocks() > tailBlocksNeeded)
        return true;
    reset();
    try
    {
        // A long stage finishes a block after its line has taken the next
        // one: one block more keeps the finished block's spectrum. The tail
        // stage keeps one set: its line needs the scratch of one set only.
        headBlocks.init(head, headBlocksNeeded, false, &scratch);
        middleBlocks.init(tail, middleBlocksNeeded > 0 ? middleBlocksNeeded + 1 : 0, true, &scratch);
        tailBlocks.init(longSize, tailBlocksNeeded > 0 ? tailBlocksNeeded + 1 : 0, true, &scratch,
                        singleSetScratch);
    }
    catch (...)
    {
        reset();
        throw;
    }
    headSize = head;
    middleSize = tail;
    middleBlocks.skip(head * (seat.middleShift % (tail / head)));
    tailBlocks.skip(head * (seat.tailShift % (longSize / head)));
    return true;
}

void SourceInput::reset()
{
    headBlocks.reset();
    middleBlocks.reset();
    tailBlocks.reset();
    scratch.clear();
    headSize = 0;
    middleSize = 0;
}

size_t SourceInput::chunk(size_t remaining) const
{
    return headSize == 0 ? remaining : std::min(remaining, headBlocks.room());
}

void SourceInput::take(const float* input, size_t n)
{
    headBlocks.take(input, n);
    middleBlocks.take(input, n);
    tailBlocks.take(input, n);
}

void SourceInput::advance()
{
    headBlocks.advance();
    middleBlocks.advance();
    tailBlocks.advance();
}

TwoStageFFTConvolver::TwoStageFFTConvolver() = default;

TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

bool TwoStageFFTConvolver::crossfading() const
{
    // The long stage keeps one set and never mixes: a crossfade of it would
    // end with its next block, at most U samples after the start, and until
    // streaming, which starts at the response's beginning and keeps the pace of
    // the audio, reaches its response offset 2U, both sets would hold what was
    // heard before the start; so its crossfade could be heard nowhere.
    const bool middleWaits = middleCrossfade > 0 && middleConvolver.partitionCount() != 0;
    return headConvolver.crossfading() || middleConvolver.crossfading() || middleWaits;
}

void TwoStageFFTConvolver::startMiddleCrossfade()
{
    if (middleCrossfade == noCrossfade)
        return;
    const int32_t length = middleCrossfade;
    middleCrossfade = noCrossfade;
    middleConvolver.finishBlock();
    // As long as the head still waits.
    const int32_t wait = held ? std::max(-headConvolver.fadePosition(), 0) : 0;
    middleConvolver.startCrossfade(length, wait);
}

void TwoStageFFTConvolver::beginHeldCrossfade()
{
    held = false;
    headConvolver.beginFadeNow();
    middleConvolver.beginFadeNow();
}

void TwoStageFFTConvolver::startCrossfade(int32_t length)
{
    startMiddleCrossfade();
    if (held)
    {
        // Nothing of the held response has been heard: the new crossfade
        // fades from what was.
        headConvolver.dropWaitingCrossfade();
        middleConvolver.dropWaitingCrossfade();
        held = false;
    }
    headConvolver.applyStreamed();
    middleConvolver.applyStreamed();
    tailConvolver.applyStreamed();
    waitingCrossfade = length;
    holdEnd = 0;
}

void TwoStageFFTConvolver::holdCrossfadeUntil(size_t end)
{
    if (waitingCrossfade != noCrossfade)
        holdEnd = std::min(end, 2 * tailBlockSize);
}

void TwoStageFFTConvolver::endCrossfade()
{
    startMiddleCrossfade();
    beginHeldCrossfade();
    waitingCrossfade = noCrossfade;
    headConvolver.endCrossfade();
    middleConvolver.endCrossfade();
    tailConvolver.endCrossfade();
}

void TwoStageFFTConvolver::reset()
{
    waitingCrossfade = noCrossfade;
    middleCrossfade = noCrossfade;
    holdEnd = 0;
    held = false;
    headBlockSize = 0;
    tailBlockSize = 0;
    middleOutput.clear();
    middleReady.clear();
    tailOutput.clear();
    tailReady.clear();
    headConvolver.reset();
    middleConvolver.reset();
    tailConvolver.reset();
    input.reset();
    pending.clear();
}

bool TwoStageFFTConvolver::init(size_t headSize, size_t tailSize, const float* ir, size_t irLength,
                                std::shared_ptr<SourceInput> sharedInput, FinishPoints finish, bool pagesLater)
{
    reset();
    // Whatever this call makes is listed; a reset in it (a failure) clears the
    // list with the memory.
    const PagesLater::Collecting collecting(pagesLater ? &pending : nullptr);
    if (headSize == 0 || tailSize == 0 || irLength == 0)
        return false;
    if (headSize > FFTConvolver::maxBlockSize || tailSize > FFTConvolver::maxBlockSize)
        return false;
    const size_t head = FFTConvolver::nextPowerOfTwo(std::min(headSize, tailSize));
    const size_t tail = FFTConvolver::nextPowerOfTwo(std::max(headSize, tailSize));
    const bool onShared = sharedInput != nullptr;
    try
    {
        std::shared_ptr<SourceInput> source = onShared ? std::move(sharedInput) : std::make_shared<SourceInput>();
        bool ok = source->prepare(head, tail, irLength);
        const size_t longSize = SourceInput::longFactor * tail;
        // The stages read their response only when it is streamed in.
        ok = ok && headConvolver.init(head, ir, std::min(2 * tail, irLength), &source->headLine());
        if (ok && irLength > 2 * tail)
        {
            ok = middleConvolver.init(tail, nullptr, std::min(irLength, 2 * longSize) - 2 * tail,
                                      &source->middleLine());
            middleOutput.resize(tail);
            middleReady.resize(tail);
        }
        if (ok && irLength > 2 * longSize)
        {
            // One set: see crossfading().
            ok = tailConvolver.init(longSize, nullptr, irLength - 2 * longSize, &source->tailLine(), true);
            tailOutput.resize(longSize);
            tailReady.resize(longSize);
        }
        if (!ok)
        {
            reset();
            return false;
        }
        input = std::move(source);
    }
    catch (const std::bad_alloc&)
    {
        reset();
        return false;
    }
    headBlockSize = head;
    tailBlockSize = tail;
    // In the block's first half, so that the sums that wait for the finish
    // catch up with at most half of the partitions at once.
    middleFinishPoint = std::min(finish.middle, tail / 2);
    tailFinishPoint = std::min(finish.tail, SourceInput::longFactor * tail / 2);
    return true;
}

bool TwoStageFFTConvolver::updateRange(const float* ir, size_t irLength, int start, int length)
{
    const size_t tail = tailBlockSize;
    if (waitingCrossfade != noCrossfade)
    {
        // Held for the new response's first sound: at most as long as
        // streaming at the audio's pace takes to read the head stage's part,
        // and the head's sums and overlaps to follow.
        held = holdEnd > 0 && headBlockSize != 0;
        holdEndIn = false;
        const int32_t wait = held ? static_cast<int32_t>(2 * (tail + headBlockSize)) : 0;
        headConvolver.startCrossfade(waitingCrossfade, wait);
        tailConvolver.startCrossfade(waitingCrossfade);
        // A pending middle block would be finished here, outside its finish
        // point: its crossfade waits for that finish (startCrossfade).
        startMiddleCrossfade();
        if (middleConvolver.blockPending())
            middleCrossfade = waitingCrossfade;
        else
            middleConvolver.startCrossfade(waitingCrossfade, wait);
        waitingCrossfade = noCrossfade;
    }
    if (held && !holdEndIn && rangeReadEnd(start, length) >= holdEnd)
    {
        // A head block's output takes its partial sums and the overlap of
        // the block before, both formed as that block began: a range within
        // a block is heard whole from the block after next, one at a block's
        // boundary (its sums are formed with the next chunk) from the next.
        const InputDelayLine& line = input->headLine();
        holdEndIn = true;
        heldUntil = line.blocksAdvanced() + (line.fill() == 0 ? 1 : 2);
    }
    const size_t longSize = SourceInput::longFactor * tail;
    updateStage(headConvolver, ir, std::min(irLength, 2 * tail), start, length, 0);
    // A range that reaches the middle stage writes its new set: the crossfade
    // has started there first.
    if (static_cast<int64_t>(start) + length >= static_cast<int64_t>(2 * tail))
        startMiddleCrossfade();
    if (irLength > 2 * tail)
        updateStage(middleConvolver, ir, std::min(irLength, 2 * longSize) - 2 * tail, start, length, 2 * tail);
    if (irLength > 2 * longSize)
        updateStage(tailConvolver, ir, irLength - 2 * longSize, start, length, 2 * longSize);
    return true;
}

size_t TwoStageFFTConvolver::rangeReadEnd(int start, int length) const
{
    const int64_t last = static_cast<int64_t>(start) + static_cast<int64_t>(length);
    if (last < 0 || headBlockSize == 0)
        return 0;
    const size_t at = static_cast<size_t>(last);
    const size_t tail = tailBlockSize;
    const size_t longSize = SourceInput::longFactor * tail;
    // The stage that holds the sample, its response offset and its partitions.
    const size_t offset = at < 2 * tail ? 0 : at < 2 * longSize ? 2 * tail : 2 * longSize;
    const size_t block = at < 2 * tail ? headBlockSize : at < 2 * longSize ? tail : longSize;
    return offset + ((at - offset) / block + 1) * block;
}

void TwoStageFFTConvolver::process(const float* samples, float* output, size_t len)
{
    if (input == nullptr)
    {
        if (len > 0)
            std::memset(output, 0, len * sizeof(float));
        return;
    }
    size_t processed = 0;
    while (processed < len)
    {
        const size_t n = input->chunk(len - processed);
        input->take(samples + processed, n);
        processChunk(output + processed, n);
        input->advance();
        processed += n;
    }
}

void TwoStageFFTConvolver::processChunk(float* output, size_t n)
{
    if (input == nullptr || n != input->headLine().chunkLength())
    {
        if (n > 0)
            std::memset(output, 0, n * sizeof(float));
        return;
    }
    if (held && (holdEndIn ? input->headLine().chunkStart() == 0 &&
                                 input->headLine().blocksAdvanced() >= heldUntil
                           : headConvolver.fadePosition() >= 0))
        beginHeldCrossfade();
    headConvolver.processChunk(output);
    if (n == 0)
        return;
    // The long stages' results for the block being played, in one pass (the
    // middle stage's added first); the stages' own work leaves them as they are.
    const float* middle = middleReady.empty() ? nullptr : middleReady.data() + input->middleLine().chunkStart();
    const float* tail = tailReady.empty() ? nullptr : tailReady.data() + input->tailLine().chunkStart();
    if (middle != nullptr && tail != nullptr)
        Sum(output, output, middle, tail, n);
    else if (middle != nullptr || tail != nullptr)
        Sum(output, output, middle != nullptr ? middle : tail, n);
    runLongStage(middleConvolver, input->middleLine(), middleOutput, middleReady, middleFinishPoint, n);
    runLongStage(tailConvolver, input->tailLine(), tailOutput, tailReady, tailFinishPoint, n);
}

void TwoStageFFTConvolver::runLongStage(FFTConvolver& stage, const InputDelayLine& line, Buffer<float>& result,
                                        Buffer<float>& ready, size_t finishPoint, size_t n)
{
    if (ready.empty())
        return;
    const size_t head = headBlockSize;
    const size_t block = line.blockSize();
    const size_t start = line.chunkStart();
    const size_t fill = start + n;
    const bool middle = &stage == &middleConvolver;
    if (fill < block)
    {
        // The held partitions' transforms half a head block before the
        // finish: with host blocks shorter than that, in a call of their
        // own (the finish does the inverse transforms).
        if (fill + head / 2 >= finishPoint)
            stage.writeHeldAhead();
        if (fill >= finishPoint)
        {
            stage.finishBlock();
            if (middle)
                startMiddleCrossfade();
        }
        // Once the last block is finished, the stage's partition sums are
        // formed in proportion to the input collected, so that they are
        // complete when the last head block of the stage's block begins.
        const size_t sumPartitions = stage.partitionCount() - 1;
        const size_t sumSpan = block - head;
        if (sumSpan > 0)
        {
            const size_t share = std::min(fill, sumSpan);
            stage.sumAhead(1 + (sumPartitions * share + sumSpan - 1) / sumSpan);
        }
        return;
    }
    stage.finishBlock();
    if (middle)
        startMiddleCrossfade();
    result.swap(ready);
    stage.beginBlock(result.data());
}

} // namespace fftconvolver
