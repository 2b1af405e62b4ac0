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
