#pragma once

// The convolver of one (microphone, source) pair: zero latency from short head
// blocks, the bulk of the response in long blocks.
//
// With H = headBlockSize, T = tailBlockSize (powers of two, T >= H) and the
// long blocks U = 4T:
//  - headConvolver (block H) covers response samples [0, 2T) and writes the
//    output;
//  - middleConvolver (block T) covers [2T, 2U); its result for block k of T
//    samples is computed when block k completes and added during block k + 2
//    (a delay of 2T, its response offset);
//  - tailConvolver (block U) covers [2U, end) the same way (delay 2U).
// The sum is the convolution of the input with the whole response, no latency.
// A response of at most 2T samples runs the head alone, one of at most 2U the
// head and the middle stage. Long blocks make the bulk cheap: a 7.5 s response
// at 48 kHz is 16 partitions of 512, 6 of 4096 and 20 of 16384.
//
// The input side, the spectra of the last blocks of each size, is a
// SourceInput: one per source, shared by the convolvers of all its microphones,
// so that each block of a source's input is transformed once. A convolver
// initialised without one makes its own.
//
// The long stages run inline in the audio call; nothing runs on another
// thread. Their work is spread: the call that completes a block completes the
// stage's sums only; its products and inverse follow at the convolver's
// finish points (FinishPoints, given at init: the engine's schedule sets them
// apart from convolver to convolver) (FFTConvolver::finishBlock); the tail stage's partitions
// streamed into during the block are transformed at that finish too, not where
// the block begins; from then on every call forms the share of the next
// block's partition sums that the input collected stands for
// (FFTConvolver::sumAhead), finishing as the last head block of the block
// begins. The shared inputs of sources complete their long blocks after
// different head blocks (the seat given to SourceInput), so that their forward
// transforms do not meet either. Each result is ready
// long before it is played (during the block after next), and equals the
// unspread one.
//
// Who calls what (all on the audio thread of the owning instance, under the
// Engine's shared hold): the block processing calls init once (at the slot's
// creation), then per audio block at most one updateRange, and convolves the
// block chunk by chunk (SourceInput::take, processChunk for every microphone,
// SourceInput::advance); the tracer starts a crossfade (startCrossfade) between
// blocks, and says where the new response's first sound ends
// (holdCrossfadeUntil) before its first range. Only init and reset allocate;
// nothing plans a transform once the Engine has prepared 1024, 8192 and 32768.

#include "FFTBuffer.hpp"
#include "FFTConvolver.hpp"
#include "InputDelayLine.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fftconvolver
{

// Where an input's whole-block lines put their boundaries: moved by these
// many head blocks (modulo their lengths), as if that much silence had come
// first. Inputs with different seats transform their long blocks in
// different calls.
struct InputSeat
{
    size_t middleShift = 0;  // head blocks by which the middle boundaries move
    size_t tailShift = 0;    // head blocks by which the long boundaries move
};

// Where, in samples from the start of a long block, a convolver finishes the
// block before it (its products and inverse transforms), per stage. 0: with the
// first chunk of the block.
struct FinishPoints
{
    size_t middle = 0;  // samples into the middle block
    size_t tail = 0;    // samples into the long block
};

// The input of one source as every convolver of it reads it: a line of head
// blocks, one of middle blocks and one of long blocks. Takes the source's input
// in chunks that end at head-block boundaries.
class SourceInput
{
public:
    explicit SourceInput(InputSeat place = {}) : seat(place) {}
    // Both whole-block lines moved by shift head blocks.
    explicit SourceInput(size_t shift) : seat{shift, shift} {}
    SourceInput(const SourceInput&) = delete;
    SourceInput& operator=(const SourceInput&) = delete;

    // Makes the lines for convolvers of head H and tail T (powers of two, T >=
    // H) and a response of irLength samples, silent. A second call for the same
    // sizes keeps the lines (and what they hold), growing them when irLength
    // needs more blocks. Returns false for other block sizes than the first
    // call's (convolvers of another layout cannot share it). Throws
    // std::bad_alloc.
    bool prepare(size_t head, size_t tail, size_t irLength);
    void reset();

    // Samples of `remaining` that the next chunk takes: up to the end of the
    // current head block.
    size_t chunk(size_t remaining) const;
    // Takes the next chunk (n from chunk()) into both lines.
    void take(const float* input, size_t n);
    // After every convolver has processed the chunk: opens the next blocks.
    void advance();

    const InputDelayLine& headLine() const { return headBlocks; }
    const InputDelayLine& middleLine() const { return middleBlocks; }
    const InputDelayLine& tailLine() const { return tailBlocks; }

    // The long blocks, in middle blocks.
    static constexpr size_t longFactor = 4;

private:
    InputSeat seat;               // where the whole-block lines' boundaries lie
    size_t headSize = 0;          // H, samples; 0 before prepare
    size_t middleSize = 0;        // T, samples
    // The lines' convolvers run one after another, so the three lines lend
    // one set of scratch, sized for the longest.
    LineScratch scratch;
    InputDelayLine headBlocks;    // partial blocks of H: the head stage's input
    InputDelayLine middleBlocks;  // whole blocks of T: the middle stage's input
    InputDelayLine tailBlocks;    // whole blocks of U = 4T: the tail stage's input
};

class TwoStageFFTConvolver
{
public:
    TwoStageFFTConvolver();
    ~TwoStageFFTConvolver();
    TwoStageFFTConvolver(const TwoStageFFTConvolver&) = delete;
    TwoStageFFTConvolver& operator=(const TwoStageFFTConvolver&) = delete;

    // Resets, then partitions a response of irLength samples (not read: it is
    // streamed in with updateRange). The block sizes may come in either order and
    // are rounded up to powers of two. With an input, reads that source's
    // shared input (prepared for this layout here); without, makes its own.
    // The long stages finish their blocks at finish (clamped into the block's
    // first half). Returns false, leaving the convolver empty (silent), when a
    // block size or the length is 0, the input holds another layout or memory
    // runs out. With pagesLater, the memory it makes (and its input makes
    // here) comes without its pages: bringInPages brings them in afterwards,
    // a share per call, before the convolver is first used (used before, it
    // works the same, paying for each page at its first write).
    bool init(size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength,
              std::shared_ptr<SourceInput> input = nullptr, FinishPoints finish = {}, bool pagesLater = false);

    // Brings in one of `parts` equal shares of the pages that init left out
    // (PagesLater::bringInShare); pagesIn() after `parts` calls.
    void bringInPages(size_t parts) { pending.bringInShare(parts); }
    // Every page init made is in memory.
    bool pagesIn() const { return pending.done(); }

    // Frees everything (and lets go of the input); the convolver then outputs
    // silence.
    void reset();

    // Streams the response samples that the closed range [start, start + length]
    // touches into the stages. ir and irLength are the response given to
    // init. Ranges partly or wholly outside the response are clipped. The long
    // stage transforms its part of a range when it next reads the partitions
    // (FFTConvolver::updateRange): ir must stay valid until the next long block
    // begins, the next crossfade starts or the convolver is reset. Always true.
    bool updateRange(const float* ir, size_t irLength, int start, int length);

    // The end (exclusive, samples) of what updateRange(start, length) reads
    // of the response: the stages read whole partitions, up to the end of
    // the one that holds start + length.
    size_t rangeReadEnd(int start, int length) const;

    // Convolves len samples of input into output (which must not overlap),
    // taking them into the convolver's input itself: for a convolver with its
    // own input, or the only one on a shared input.
    void process(const float* input, float* output, size_t len);

    // Convolves the chunk of n samples that the shared input has just taken
    // into output; an empty convolver writes n zeros.
    void processChunk(float* output, size_t n);

    // Starts a crossfade of length samples on every stage, from what is heard
    // now to the response that streaming then writes
    // (FFTConvolver::startCrossfade). It begins with the first range streamed
    // after this call (updateRange), so that its curve starts where the new
    // response is first heard, however long the response takes to come; until
    // then the response heard plays on. What was streamed before is taken in
    // here, while the response still holds it. A middle stage with a block
    // pending starts its crossfade at that block's finish point instead of
    // finishing the block in the call of that first range: streaming reaches
    // the middle stage only blocks later, and the middle stage's fade moves
    // a block at a time from the next block's begin, so what it plays is the
    // same. With holdCrossfadeUntil, the crossfade then waits at its start.
    // A crossfade still waiting so is dropped: nothing of its response has
    // been heard, and the new one fades from what was.
    void startCrossfade(int32_t length);

    // The crossfade that startCrossfade armed begins only once the new
    // response is heard whole up to sample end (its first sound): streaming
    // has read it, and every partial sum and overlap of the head stage has
    // been formed since (from the head block after next, or the next when the
    // range came at a head block's boundary). Until then, from its first
    // range on, what was heard plays on alone. end is taken as at most the
    // head stage's part (2T), and the wait ends after 2T + 2H samples however
    // far streaming has come. Without it (or after the first range) the
    // crossfade begins with the first range.
    void holdCrossfadeUntil(size_t end);

    // Ends every stage's crossfade at once (FFTConvolver::endCrossfade), and
    // one still waiting for its first range.
    void endCrossfade();

    // A crossfade can still be heard: the head or the middle stage is still
    // mixing its old set with its new one. The middle stage's crossfade
    // advances a middle block at a time, so it can outlast the head's by up to
    // two middle blocks. (The long stage keeps a single response set and never
    // mixes: its crossfade would end with its next long block, before
    // streaming from the response's start at the audio's pace reaches the long
    // stage's part, so both of its sets would hold what was heard. Streamed
    // there during a crossfade, a response is heard at once from the next long
    // block.)
    bool crossfading() const;

    // The crossfade waits at its start (holdCrossfadeUntil): nothing of its
    // response is heard yet, and a restart (startCrossfade) drops it, fading
    // from what was heard.
    bool crossfadeHeld() const { return held; }

    // The block sizes in use, H and T (0 while empty; the long blocks are 4T),
    // the stages, the input it reads, and the long stages' results for the
    // blocks being played.
    size_t headSize() const { return headBlockSize; }
    size_t tailSize() const { return tailBlockSize; }
    const FFTConvolver& head() const { return headConvolver; }
    const FFTConvolver& middle() const { return middleConvolver; }
    const FFTConvolver& tail() const { return tailConvolver; }
    const SourceInput* sourceInput() const { return input.get(); }
    const Buffer<float>& middleResult() const { return middleReady; }
    const Buffer<float>& tailResult() const { return tailReady; }

private:
    // One chunk through a stage of whole blocks (its result for the block
    // being played is already added): spreads its sums, finishes a pending
    // block, and at the block's end begins the next one.
    void runLongStage(FFTConvolver& stage, const InputDelayLine& line, Buffer<float>& result,
                      Buffer<float>& ready, size_t finishPoint, size_t n);
    // Starts the middle stage's crossfade that waits for its pending block
    // (finished first), if one waits.
    void startMiddleCrossfade();
    // Every stage's crossfade that waits at its start begins now.
    void beginHeldCrossfade();

    size_t headBlockSize = 0;       // H, samples (a power of two)
    size_t tailBlockSize = 0;       // T, samples (a power of two, T >= H)
    FFTConvolver headConvolver;     // block H, response [0, 2T)
    FFTConvolver middleConvolver;   // block T, response [2T, 8T)
    Buffer<float> middleOutput;     // T: middle result of the last completed middle block
    Buffer<float> middleReady;      // T: middle result added to the output now
    FFTConvolver tailConvolver;     // block 4T, response [8T, end); one set
    Buffer<float> tailOutput;       // 4T: tail result of the last completed long block
    Buffer<float> tailReady;        // 4T: tail result added to the output now
    std::shared_ptr<SourceInput> input;  // the source's input (own or shared); null while empty
    size_t middleFinishPoint = 0;   // middle fill from which its pending block is finished, samples
    int32_t waitingCrossfade = noCrossfade; // length of a crossfade that the next range starts, samples
    static constexpr int32_t noCrossfade = INT32_MIN; // no crossfade waits
    int32_t middleCrossfade = noCrossfade;  // length of a crossfade the middle stage starts at its finish, samples
    size_t tailFinishPoint = 0;     // the same for the tail stage
    size_t holdEnd = 0;             // response sample the armed crossfade waits for; 0: none
    bool held = false;              // the stages' crossfades wait at their start
    bool holdEndIn = false;         // streaming has read up to holdEnd
    uint64_t heldUntil = 0;         // head blocks advanced when the held crossfade begins
    PagesLater pending;             // the blocks init made without their pages; cleared by reset
};

} // namespace fftconvolver
