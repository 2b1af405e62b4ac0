#pragma once

// The convolver of one (microphone, source) pair: zero latency from short head
// blocks, the bulk of the response in long tail blocks.
//
// With H = headBlockSize and T = tailBlockSize (powers of two, T >= H):
//  - headConvolver (block H) covers response samples [0, T) and writes the output;
//  - middleConvolver (block H) covers [T, 2T); its result for tail block k is
//    added during block k + 1 (a delay of T, its response offset);
//  - tailConvolver (block T) covers [2T, end); its result for tail block k is
//    computed when block k completes and added during block k + 2 (delay 2T).
// The sum is the convolution of the input with the whole response, no latency.
// A response of at most T samples runs the head alone; one of at most 2T adds
// the middle stage only.
//
// The tail stage runs inline in process, on the audio thread; nothing runs on
// another thread. Its work is spread: every call forms the share of the tail's
// partition sums that the input it brings stands for (FFTConvolver::sumAhead),
// finishing as the last head block of the tail block begins; the call that
// completes a tail block does the tail's forward transform only, and its inverse
// follows after one to T/H - 1 head blocks (FFTConvolver::finishBlock), a number
// that differs from convolver to convolver. The result is ready long before it
// is played (during the tail block after next), and equals the unspread one.
//
// Who calls what (all on the audio thread of the owning instance, under the
// Engine's shared hold): the block processing calls init once (at the slot's
// first use), then per audio block at most one updateRange and one process; the
// tracer starts a crossfade on all three inner convolvers (their fadePosition,
// fadeLength and swapImpulseResponses) between blocks. Only init and reset
// allocate; nothing plans a transform once the Engine has prepared 1024 and 8192.

#include "FFTBuffer.hpp"
#include "FFTConvolver.hpp"

#include <cstddef>

namespace fftconvolver
{

class TwoStageFFTConvolver
{
public:
    TwoStageFFTConvolver();
    virtual ~TwoStageFFTConvolver();
    TwoStageFFTConvolver(const TwoStageFFTConvolver&) = delete;
    TwoStageFFTConvolver& operator=(const TwoStageFFTConvolver&) = delete;

    // Resets, then partitions a response of irLength samples (not read: it is
    // streamed in with updateRange). The block sizes may come in either order and
    // are rounded up to powers of two. Returns false, leaving the convolver
    // empty (silent), when a block size or the length is 0 or memory runs out.
    bool init(size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength);

    // Frees everything; the convolver then outputs silence.
    void reset();

    // Streams the response samples that the closed range [start, start + length]
    // touches into the three stages. ir and irLength are the response given to
    // init. Ranges partly or wholly outside the response are clipped. Always true.
    bool updateRange(const float* ir, size_t irLength, int start, int length);

    // Convolves len samples of input into output (which must not overlap).
    void process(const float* input, float* output, size_t len);

    // Some stage is still crossfading from its old set to its new one. The
    // tail's crossfade advances a tail block at a time, so it can outlast the
    // head's by up to two tail blocks.
    bool crossfading() const;

    // Runs the tail convolver over backgroundInput into tailOutput (T samples).
    // process does not use it: the tail runs inline.
    virtual void startBackgroundProcessing();
    // Does nothing.
    virtual void waitForBackgroundProcessing();

    size_t headBlockSize = 0;       // H, samples (a power of two)
    size_t tailBlockSize = 0;       // T, samples (a power of two, T >= H)
    FFTConvolver headConvolver;     // block H, response [0, T)
    FFTConvolver middleConvolver;   // block H, response [T, 2T)
    Buffer<float> middleOutput;     // T: middle results for the tail block being collected
    Buffer<float> middleReady;      // T: middle results of the previous tail block, added now
    FFTConvolver tailConvolver;     // block T, response [2T, end)
    Buffer<float> tailOutput;       // T: tail result of the last completed tail block
    Buffer<float> tailReady;        // T: tail result added to the output now
    Buffer<float> tailInput;        // T: input collected over the current tail block
    size_t tailInputFill = 0;       // samples collected in tailInput
    size_t readyPosition = 0;       // read position in middleReady and tailReady (= tailInputFill)
    Buffer<float> backgroundInput;  // T; allocated with the tail stage, read only by startBackgroundProcessing

private:
    size_t tailFinishPoint = 0;     // tailInputFill from which the tail's pending block is finished, samples
};

} // namespace fftconvolver
