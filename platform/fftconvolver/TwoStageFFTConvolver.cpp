#include "TwoStageFFTConvolver.hpp"

#include "FFTVectorOps.hpp"

#include <algorithm>
#include <atomic>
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
        return;
    stage.updateRange(ir + offset, irLength, static_cast<int>(first), length);
}

size_t blocksFor(size_t samples, size_t block)
{
    return samples / block + (samples % block != 0 ? 1 : 0);
}

} // namespace

bool SourceInput::prepare(size_t head, size_t tail, size_t irLength)
{
    if (headSize != 0 && (head != headSize || tail != tailSize))
        return false;
    const size_t headBlocksNeeded = blocksFor(std::min(irLength, 2 * tail), head);
    const size_t tailBlocksNeeded = irLength > 2 * tail ? blocksFor(irLength - 2 * tail, tail) : 0;
    if (headSize != 0 && headBlocks.blocks() >= headBlocksNeeded && tailBlocks.blocks() >= tailBlocksNeeded)
        return true;
    reset();
    try
    {
        headBlocks.init(head, headBlocksNeeded, false);
        tailBlocks.init(tail, tailBlocksNeeded, true);
    }
    catch (...)
    {
        reset();
        throw;
    }
    headSize = head;
    tailSize = tail;
    const size_t perTail = tail / head;
    tailBlocks.skip(perTail > 1 ? head * (staggerBlocks % perTail) : 0);
    return true;
}

void SourceInput::reset()
{
    headBlocks.reset();
    tailBlocks.reset();
    headSize = 0;
    tailSize = 0;
}

size_t SourceInput::chunk(size_t remaining) const
{
    return headSize == 0 ? remaining : std::min(remaining, headBlocks.room());
}

void SourceInput::take(const float* input, size_t n)
{
    headBlocks.take(input, n);
    tailBlocks.take(input, n);
}

void SourceInput::advance()
{
    headBlocks.advance();
    tailBlocks.advance();
}

TwoStageFFTConvolver::TwoStageFFTConvolver() = default;

TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

bool TwoStageFFTConvolver::crossfading() const
{
    return headConvolver.crossfading() || middleConvolver.crossfading() || tailConvolver.crossfading();
}

void TwoStageFFTConvolver::startCrossfade(int32_t length)
{
    headConvolver.startCrossfade(length);
    tailConvolver.startCrossfade(length);
    middleConvolver.startCrossfade(length);
}

void TwoStageFFTConvolver::endCrossfade()
{
    headConvolver.endCrossfade();
    middleConvolver.endCrossfade();
    tailConvolver.endCrossfade();
}

void TwoStageFFTConvolver::reset()
{
    headBlockSize = 0;
    tailBlockSize = 0;
    tailOutput.clear();
    tailReady.clear();
    headConvolver.reset();
    middleConvolver.reset();
    tailConvolver.reset();
    input.reset();
}

bool TwoStageFFTConvolver::init(size_t headSize, size_t tailSize, const float* ir, size_t irLength,
                                std::shared_ptr<SourceInput> sharedInput)
{
    reset();
    if (headSize == 0 || tailSize == 0 || irLength == 0)
        return false;
    if (headSize > FFTConvolver::maxBlockSize || tailSize > FFTConvolver::maxBlockSize)
        return false;
    const size_t head = FFTConvolver::nextPowerOfTwo(std::min(headSize, tailSize));
    const size_t tail = FFTConvolver::nextPowerOfTwo(std::max(headSize, tailSize));
    try
    {
        std::shared_ptr<SourceInput> source = sharedInput != nullptr ? std::move(sharedInput) : std::make_shared<SourceInput>();
        bool ok = source->prepare(head, tail, irLength);
        // The stages read their response only when it is streamed in.
        ok = ok && headConvolver.init(head, ir, std::min(2 * tail, irLength), &source->headLine());
        if (ok && irLength > 2 * tail)
        {
            ok = tailConvolver.init(tail, nullptr, irLength - 2 * tail, &source->tailLine());
            tailOutput.resize(tail);
            tailReady.resize(tail);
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
    // Convolvers made one after the other finish their tail blocks after
    // different head blocks, so that their inverse transforms do not meet.
    static std::atomic<size_t> made{0};
    const size_t headBlocks = tail / head;
    tailFinishPoint = headBlocks > 1 ? head * (1 + made.fetch_add(1, std::memory_order_relaxed) % (headBlocks - 1)) : 0;
    return true;
}

bool TwoStageFFTConvolver::updateRange(const float* ir, size_t irLength, int start, int length)
{
    const size_t tail = tailBlockSize;
    updateStage(headConvolver, ir, std::min(irLength, 2 * tail), start, length, 0);
    if (irLength > 2 * tail)
        updateStage(tailConvolver, ir, irLength - 2 * tail, start, length, 2 * tail);
    return true;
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
    const InputDelayLine& tailLine = input->tailLine();
    headConvolver.processChunk(output);
    if (tailReady.empty() || n == 0)
        return;

    const size_t head = headBlockSize;
    const size_t tail = tailBlockSize;
    const size_t start = tailLine.chunkStart();
    const size_t fill = start + n;
    Sum(output, output, tailReady.data() + start, n);
    if (fill < tail)
    {
        // The tail's partition sums are formed in proportion to the input
        // collected, so that they are complete when the last head block of the
        // tail block begins: the calls of that head block have the tail's
        // products to form.
        const size_t sumPartitions = tailConvolver.partitionCount() - 1;
        const size_t sumSpan = tail - head;
        if (sumSpan > 0)
        {
            const size_t share = std::min(fill, sumSpan);
            tailConvolver.sumAhead(1 + (sumPartitions * share + sumSpan - 1) / sumSpan);
        }
        if (fill >= tailFinishPoint)
            tailConvolver.finishBlock();
        return;
    }
    tailConvolver.finishBlock();
    tailOutput.swap(tailReady);
    tailConvolver.beginBlock(tailOutput.data());
}

} // namespace fftconvolver
