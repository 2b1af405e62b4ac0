#pragma once

#include "TwoStageFFTConvolver.hpp"
#include "ZeroedMemory.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The impulse response of one (microphone, source) pair, how far the tracer has
// computed it and how far it has been streamed into the pair's convolver.
// Held in MicModel::slots at the source's position; the microphone owns it,
// and the slot owns its convolver.
//
// The slots of one source share its input (input): every microphone's
// convolver reads the same transformed input blocks.
//
// Who writes what, all under the Engine's lock:
//  - the block processing (audio thread, shared hold) creates the slot with
//    the source's input and its finish points (a step of its source's start:
//    BlockSchedule), calls
//    convolver->init(headBlockSize, tailBlockSize, response, its length, input, finish)
//    once, its pages left for the start's later steps to bring in
//    (bringInPages), and sets loaded; once they are in, per block it streams
//    at most one range
//    (convolver->updateRange) and convolves the block (scaledInput into
//    convolved, chunk by chunk through the shared input);
//  - the tracer (same thread and hold) restarts the response at every start
//    (restartResponse: a crossfade of crossfadeLength samples, begun while the
//    response still holds what was streamed, then the length at the first
//    start, nothing cleared, computed and pushed times 0), then fills
//    impulseResponse, clearing ahead of its grains (clearTo), and tells
//    where its first arrival ends (firstArrivalEnds); streaming clears ahead
//    of what it reads;
//  - a sample-rate change (host's main thread, exclusive hold) calls
//    followSampleRate, and deletes the slot when that fails;
//  - removals (exclusive hold) delete the slot.
struct ConvolutionSlot
{
    ConvolutionSlot();
    ~ConvolutionSlot();
    ConvolutionSlot(const ConvolutionSlot&) = delete;
    ConvolutionSlot& operator=(const ConvolutionSlot&) = delete;

    // Samples of a response of responseSeconds at a rate (Hz); 0 for a rate
    // whose response could not be held.
    static size_t responseSamples(float rate);

    // A tracer start: the rate of the response's grid becomes sampleRate (Hz);
    // the first start sets the response length (responseSeconds at that rate;
    // later starts keep the length the convolver was partitioned for); the
    // response counts as zero (clearTo makes it so where it is next written or
    // read), nothing is computed or pushed, and the convolver starts a
    // crossfade from what is heard now. The first start allocates the
    // response's block (zeroed by the system). Its cost does not grow with the
    // response's length.
    void restartResponse(float sampleRate);

    // The tracer has placed the new response's first arrival (the direct
    // sound's grain, heard or hidden by a wall), ending at sample end. A
    // restart's crossfade then waits until that much of the new response can
    // be heard (TwoStageFFTConvolver::holdCrossfadeUntil): the new response
    // follows the whole fade from its first sound, however far the
    // microphone, and the response heard so far plays on alone until then. A
    // first start fades in from silence as streaming brings the response.
    void firstArrivalEnds(size_t end);

    // A tracer has started a response here (restartResponse has run since the
    // slot was made): before, the slot has nothing to be heard.
    bool responseStarted() const { return maxSeconds == responseSeconds; }

    // Makes the response zero from what is cleared so far up to end (samples,
    // clipped to the response): the tracer calls it before it adds grains
    // there, and streaming before it reads. After a restart, the samples from
    // cleared on still hold the previous response. Brings the response's
    // pages up to end and some beyond into memory first, several at a time: a
    // page's first touch, a grain's write or a read of the response beyond its
    // grains, is dear on some systems, and bringing pages in ahead costs a
    // fraction.
    void clearTo(size_t end);

    // Starts the slot afresh at a new rate: a silent response of responseSeconds
    // at that rate, nothing computed or streamed, and a loaded convolver
    // partitioned again for the new length (silent until the source's next
    // restart streams the new response in). Nothing of the old response is heard
    // again. Allocates: only on the host's main thread, under the exclusive hold.
    // False when memory ran out: the slot is then of no use (its convolver may
    // hold nothing) and the caller deletes it.
    bool followSampleRate(float rate) noexcept;

    static constexpr float responseSeconds = 7.5f;  // length of every traced response, s
    static constexpr size_t headBlockSize = 512;    // head block size of the convolver, samples
    static constexpr size_t tailBlockSize = 4096;   // tail block size of the convolver, samples
    static constexpr int32_t crossfadeLength = 9600; // crossfade at every tracer start, samples

    float sampleRate = 48000.0f;              // rate of the response's sample grid, Hz
    float maxSeconds = 10.0f;                 // response length, s (7.5 after the first start)
    size_t capacity = 480000;                 // response length, samples
    fftconvolver::ZeroedSamples impulseResponse; // the pair's impulse response (valid up to cleared)
    size_t cleared = 480000;                  // samples of the response zeroed since the last restart or written
    size_t populated = 0;                     // bytes of the response's block brought into memory by clearTo
    float computedSeconds = 0.0f;             // response complete up to here, s
    float pushedSeconds = 0.0f;               // response streamed into the convolver, s
    bool loaded = false;                      // the convolver has been initialised
    bool silent = true;                       // the convolver holds no response (made or partitioned anew since the last start)
    bool fadeFromSilence = false;             // the last start fades in from silence
    std::unique_ptr<fftconvolver::TwoStageFFTConvolver> convolver; // never null
    std::shared_ptr<fftconvolver::SourceInput> input; // the source's input, shared with its other slots; null: own
    fftconvolver::FinishPoints finish;        // where the convolver finishes its long blocks (set at creation)
    std::vector<float> scaledInput;           // the block's input times the source's factor
    std::vector<float> convolved;             // the convolver's output for the block
};
