#include "TwoStageFFTConvolver.hpp"

#include <algorithm>

namespace fftconvolver
{

bool TwoStageFFTConvolver::init(size_t, size_t, const float*, size_t) { return true; }
void TwoStageFFTConvolver::reset() {}
bool TwoStageFFTConvolver::updateRange(const float*, size_t, int, int) { return true; }
void TwoStageFFTConvolver::process(const float*, float* output, size_t len)
{
    std::fill(output, output + len, 0.0f);
}

} // namespace fftconvolver
