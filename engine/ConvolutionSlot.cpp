#include "ConvolutionSlot.hpp"

ConvolutionSlot::ConvolutionSlot()
    : impulseResponse(480000, 0.0f),
      convolver(new fftconvolver::TwoStageFFTConvolver())
{
}

ConvolutionSlot::~ConvolutionSlot()
{
    convolver->reset();
    delete convolver;
}

size_t ConvolutionSlot::responseSamples(float rate)
{
    const float samples = responseSeconds * rate;
    return samples >= 0.0f && samples < 1.0e9f ? size_t(samples) : 0;
}

void ConvolutionSlot::followSampleRate(float rate)
{
    // The old response would play on at the wrong pitch, and its part beyond the
    // new length would never be overwritten: the slot starts from silence.
    std::vector<float> response(responseSamples(rate), 0.0f);
    impulseResponse.swap(response);
    sampleRate = rate;
    maxSeconds = responseSeconds;
    capacity = impulseResponse.size();
    computedSeconds = 0.0f;
    pushedSeconds = 0.0f;
    if (loaded)
        convolver->init(headBlockSize, tailBlockSize, impulseResponse.data(), impulseResponse.size());
}
