#include "ConvolutionSlot.hpp"

#include <algorithm>
#include <new>

ConvolutionSlot::ConvolutionSlot()
    : impulseResponse(480000),
      convolver(std::make_unique<fftconvolver::TwoStageFFTConvolver>())
{
}

ConvolutionSlot::~ConvolutionSlot() = default;

size_t ConvolutionSlot::responseSamples(float rate)
{
    const float samples = responseSeconds * rate;
    return samples >= 0.0f && samples < 1.0e9f ? size_t(samples) : 0;
}

bool ConvolutionSlot::followSampleRate(float rate) noexcept
{
    // The old response would play on at the wrong pitch, and its part beyond the
    // new length would never be overwritten: the slot starts from silence.
    // The convolver lets go of the old response (it may still hold a streamed
    // range of it) before the response is freed.
    try
    {
        fftconvolver::ZeroedSamples fresh(responseSamples(rate));
        if (loaded && !convolver->init(headBlockSize, tailBlockSize, fresh.data(), fresh.size(), input, finish))
            return false;
        impulseResponse = std::move(fresh);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    cleared = impulseResponse.size();
    populated = 0;
    sampleRate = rate;
    maxSeconds = responseSeconds;
    capacity = impulseResponse.size();
    computedSeconds = 0.0f;
    pushedSeconds = 0.0f;
    silent = true;
    return true;
}

void ConvolutionSlot::restartResponse(float rate)
{
    // The response heard so far keeps playing and fades out as the new one
    // streams in. First, while the response still holds what was streamed:
    // the convolver may still have to read it.
    if (convolver != nullptr)
        convolver->startCrossfade(crossfadeLength);
    sampleRate = rate;
    fadeFromSilence = silent;
    silent = false;
    if (maxSeconds != responseSeconds)
    {
        maxSeconds = responseSeconds;
        capacity = responseSamples(rate);
        // A fresh block is zero already.
        impulseResponse = fftconvolver::ZeroedSamples(capacity);
        cleared = impulseResponse.size();
        populated = 0;
    }
    else
    {
        // Zeroing the whole response here would cost every restart in
        // proportion to the response times the microphones: it is zeroed
        // a little ahead of the tracer and of streaming instead.
        cleared = 0;
    }
    computedSeconds = 0.0f;
    pushedSeconds = 0.0f;
}

void ConvolutionSlot::clearTo(size_t end)
{
    end = std::min(end, impulseResponse.size());
    // Pages come in whole steps: aimed two steps past end, they always reach
    // beyond it, so the grains and reads up to end never touch a fresh page.
    const size_t lead = 2 * fftconvolver::populateStepPages * fftconvolver::pageSize();
    const size_t bytes = impulseResponse.size() * sizeof(float);
    populated = fftconvolver::populateAhead(impulseResponse.data(), populated,
                                            std::min(bytes, end * sizeof(float) + lead));
    if (end <= cleared)
        return;
    std::fill(impulseResponse.data() + cleared, impulseResponse.data() + end, 0.0f);
    cleared = end;
}

void ConvolutionSlot::firstArrivalEnds(size_t end)
{
    if (!fadeFromSilence && convolver != nullptr)
        convolver->holdCrossfadeUntil(end);
}
