#pragma once

#include <cstddef>

namespace fftconvolver
{

// Placeholder until the streaming convolver lands: holds no response, outputs silence.
class TwoStageFFTConvolver
{
public:
    TwoStageFFTConvolver() = default;
    virtual ~TwoStageFFTConvolver() = default;

    bool init(size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength);
    void reset();
    bool updateRange(const float* ir, size_t irLength, int start, int length);
    void process(const float* input, float* output, size_t len);
};

} // namespace fftconvolver
