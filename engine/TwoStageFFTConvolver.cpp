/*
 * Splits one response over three FFTConvolver stages and sums their outputs on each process call.
 * The head stage writes the output directly. Input is also copied into tailInput: at each H
 * boundary the middle stage convolves the block just collected, and at each T boundary the middle
 * and tail results are swapped into the ready buffers that the next calls add. init sizes stages
 * and buffers from the response length and staggers each instance's tail finish point. updateRange
 * then streams samples into each stage at its offset, and reset reduces process to the head alone.
 */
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
    // A null response leaves the stage unchanged.
    if (ir == nullptr)
        return;
    // first is the range start in the stage's own numbering, taken in 64 bits so that subtracting
    // the offset cannot wrap; with T = 8192, start 9000 gives 808 for the middle stage and -7384
    // for the tail stage at 16384.
    const int64_t first = static_cast<int64_t>(start) - static_cast<int64_t>(offset);
    // Example: start 100 and length 50 against the middle stage at offset 8192 give first + length
    // = -8042, so nothing is streamed.
    if (first + length < 0)
        return;
    // ir + offset makes the stage's sample 0 the response's sample offset; first may still be
    // negative and is passed as is.
    stage.updateRange(ir + offset, irLength, static_cast<int>(first), length);
}

} // namespace

TwoStageFFTConvolver::TwoStageFFTConvolver() = default;

TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

bool TwoStageFFTConvolver::crossfading() const
{
    return headConvolver.crossfading() || middleConvolver.crossfading() || tailConvolver.crossfading();
}

void TwoStageFFTConvolver::reset()
{
    headBlockSize = 0;
    tailBlockSize = 0;
    // process tests an empty tailInput to skip everything but the head stage.
    tailInput.clear();
    tailOutput.clear();
    middleOutput.clear();
    tailReady.clear();
    middleReady.clear();
    backgroundInput.clear();
    headConvolver.reset();
    middleConvolver.reset();
    tailConvolver.reset();
    tailInputFill = 0;
    readyPosition = 0;
}

bool TwoStageFFTConvolver::init(size_t headSize, size_t tailSize, const float* ir, size_t irLength)
{
    // Resetting first means a second init discards the old partitions, and every failing return
    // below leaves the convolver empty.
    reset();
    if (headSize == 0 || tailSize == 0 || irLength == 0)
        return false;
    if (headSize > FFTConvolver::maxBlockSize || tailSize > FFTConvolver::maxBlockSize)
        return false;
    // Sorted, then rounded: sizes 600 and 5000 give head 1024 and tail 8192 in either order.
    const size_t head = FFTConvolver::nextPowerOfTwo(std::min(headSize, tailSize));
    const size_t tail = FFTConvolver::nextPowerOfTwo(std::max(headSize, tailSize));
    try
    {
        // The stages read their response only when it is streamed in.
        bool ok = headConvolver.init(head, ir, std::min(tail, irLength));
        // The middle stage exists only past T samples and holds at most T of them; a 10000-sample
        // response with T = 8192 gives it 1808.
        if (ok && irLength > tail)
        {
            ok = middleConvolver.init(head, nullptr, std::min(irLength - tail, tail));
            middleOutput.resize(tail);
            middleReady.resize(tail);
        }
        if (ok && irLength > 2 * tail)
        {
            // The tail stage takes everything past 2T: 40000 samples with T = 8192 give it 23616,
            // in blocks of T.
            ok = tailConvolver.init(tail, nullptr, irLength - 2 * tail);
            tailOutput.resize(tail);
            tailReady.resize(tail);
            backgroundInput.resize(tail);
        }
        // tailInput is allocated whenever any stage beyond the head exists.
        if (ok && (!middleReady.empty() || !tailReady.empty()))
            tailInput.resize(tail);
        if (!ok)
        {
            // A failed stage init undoes the partial setup, so no buffer is left sized for a stage
            // that does not run.
            reset();
            return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        reset();
        return false;
    }
    // Stored only after everything succeeded, so a failed init keeps both sizes at 0.
    headBlockSize = head;
    tailBlockSize = tail;
    tailInputFill = 0;
    readyPosition = 0;
    // Convolvers made one after the other finish their tail blocks after
    // different head blocks, so that their inverse transforms do not meet.
    static std::atomic<size_t> made{0};
    const size_t headBlocks = tail / head;
    // Example: head 1024 and tail 8192 give 8 head blocks, so successive convolvers finish at
    // 1024, 2048, ..., 7168 and then repeat; with head equal to tail the point is 0.
    tailFinishPoint = headBlocks > 1 ? head * (1 + made.fetch_add(1, std::memory_order_relaxed) % (headBlocks - 1)) : 0;
    return true;
}

bool TwoStageFFTConvolver::updateRange(const float* ir, size_t irLength, int start, int length)
{
    const size_t tail = tailBlockSize;
    // The slice lengths match those given to the stages in init, so each stage is fed the length
    // it was partitioned for.
    updateStage(headConvolver, ir, std::min(irLength, tail), start, length, 0);
    if (irLength > tail)
        updateStage(middleConvolver, ir, std::min(irLength - tail, tail), start, length, tail);
    if (irLength > 2 * tail)
        updateStage(tailConvolver, ir, irLength - 2 * tail, start, length, 2 * tail);
    return true;
}

void TwoStageFFTConvolver::process(const float* input, float* output, size_t len)
{
    // The head writes all len samples even when no other stage exists; the loop below only adds to
    // them.
    headConvolver.process(input, output, len);
    if (tailInput.empty() || len == 0)
        return;

    const size_t head = headBlockSize;
    const size_t tail = tailBlockSize;
    // The tail's partition sums are formed in proportion to the input collected,
    // so that they are complete when the last head block of the tail block
    // begins: the calls of that head block have the tail's transforms to do.
    const size_t sumPartitions = tailConvolver.segmentCount > 0 ? tailConvolver.segmentCount - 1 : 0;
    const size_t sumSpan = tail - head;

    size_t processed = 0;
    while (processed < len)
    {
        // n never crosses a head-block boundary: with H 1024, fill 1000 and 500 samples left, n is
        // 24.
        const size_t n = std::min(head - (tailInputFill % head), len - processed);
        // readyPosition moves with tailInputFill, so ready results are read at the offset where
        // the input is written.
        if (!middleReady.empty() && readyPosition < middleReady.size())
            Sum(output + processed, output + processed, middleReady.data() + readyPosition, n);
        if (!tailReady.empty() && readyPosition < tailReady.size())
            Sum(output + processed, output + processed, tailReady.data() + readyPosition, n);
        readyPosition += n;
        std::memcpy(tailInput.data() + tailInputFill, input + processed, n * sizeof(float));
        tailInputFill += n;
        // Skipped once fill reaches T: that iteration finishes the block and begins the next one
        // below.
        if (!tailReady.empty() && tailInputFill < tail)
        {
            if (sumSpan > 0)
            {
                const size_t share = std::min(tailInputFill, sumSpan);
                // Ceiling division turns the collected share into a count: 7 partitions, sumSpan
                // 7168 and fill 2048 pass 3, and from fill 7168 on they pass 8.
                tailConvolver.sumAhead(1 + (sumPartitions * share + sumSpan - 1) / sumSpan);
            }
            // finishBlock is called on every iteration whose fill is at or past tailFinishPoint
            // and below T.
            if (tailInputFill >= tailFinishPoint)
                tailConvolver.finishBlock();
        }

        // True once per completed head block, since n stops at each boundary.
        if (tailInputFill % head == 0)
        {
            if (!middleReady.empty())
            {
                // Each head block fills its own slice of middleOutput, so after T samples it holds
                // the whole tail block's middle result.
                middleConvolver.process(tailInput.data() + tailInputFill - head,
                                        middleOutput.data() + tailInputFill - head, head);
                if (tailInputFill == tail)
                    middleOutput.swap(middleReady);
            }
            if (!tailReady.empty() && tailInputFill == tail && backgroundInput.size() == tail &&
                tailOutput.size() == tail)
            {
                // The pending block is finished before its output is swapped in for playback; the
                // new block then starts on the fresh input and writes into the buffer just
                // released.
                tailConvolver.finishBlock();
                tailOutput.swap(tailReady);
                tailConvolver.beginBlock(tailInput.data(), tailOutput.data());
            }
        }
        if (tailInputFill == tail)
        {
            // Both restart together, keeping readyPosition equal to tailInputFill.
            tailInputFill = 0;
            readyPosition = 0;
        }
        processed += n;
    }
}

void TwoStageFFTConvolver::startBackgroundProcessing()
{
    // Runs only when init allocated the tail buffers.
    if (!backgroundInput.empty() && tailOutput.size() == backgroundInput.size())
        tailConvolver.process(backgroundInput.data(), tailOutput.data(), backgroundInput.size());
}

void TwoStageFFTConvolver::waitForBackgroundProcessing()
{
}

} // namespace fftconvolver
