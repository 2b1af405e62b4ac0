#pragma once

#include "TwoStageFFTConvolver.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// The impulse response of one (microphone, source) pair, how far the tracer has
// computed it and how far it has been streamed into the pair's convolver.
// Held by pointer in MicModel::slots at the source's position; the microphone
// owns it. Destroying a slot resets and deletes its convolver.
//
// Who writes what, all under the Engine's lock:
//  - the block processing (audio thread, shared hold) creates the slot, calls
//    convolver->init(headBlockSize, tailBlockSize, response, its length) once and
//    sets loaded, then per block streams at most one range (convolver->updateRange)
//    and convolves the block (convolver->process, scaledInput into convolved);
//  - the tracer (same thread and hold) sets the response length at its first
//    start, zeroes and fills impulseResponse, and at every start begins a
//    crossfade on the three inner convolvers (fadePosition, fadeLength =
//    crossfadeLength, swapImpulseResponses);
//  - a sample-rate change (host's main thread, exclusive hold) calls
//    followSampleRate;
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

    // Starts the slot afresh at a new rate: a silent response of responseSeconds
    // at that rate, nothing computed or streamed, and a loaded convolver
    // partitioned again for the new length (silent until the source's next
    // restart streams the new response in). Nothing of the old response is heard
    // again. Allocates: only on the host's main thread, under the exclusive hold.
    void followSampleRate(float rate);

    static constexpr float responseSeconds = 7.5f;  // length of every traced response, s

    float sampleRate = 48000.0f;              // rate of the response's sample grid, Hz
    float maxSeconds = 10.0f;                 // response length, s (7.5 after the first start)
    size_t capacity = 480000;                 // response length, samples
    std::vector<float> impulseResponse;       // the pair's impulse response
    float computedSeconds = 0.0f;             // response complete up to here, s
    float pushedSeconds = 0.0f;               // response streamed into the convolver, s
    size_t headBlockSize = 512;               // head block size of the convolver, samples
    size_t tailBlockSize = 4096;              // tail block size of the convolver, samples
    bool loaded = false;                      // the convolver has been initialised
    fftconvolver::TwoStageFFTConvolver* convolver = nullptr; // owned
    int64_t crossfadeLength = 9600;           // crossfade at every tracer start, samples
    std::vector<float> scaledInput;           // the block's input times the source's factor
    std::vector<float> convolved;             // the convolver's output for the block
};
