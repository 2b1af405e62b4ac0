#include "Engine.hpp"

#include <algorithm>

// Placeholder until the audio path lands: the model update, then silence on every output.
void Engine::process(const float* const*, float** outputs, int32_t frames, int32_t) noexcept
{
    if (needsUpdate)
        update();
    if (frames <= 0)
        return;
    for (uint64_t channel = 0; channel < outputCount; ++channel)
        std::fill(outputs[channel], outputs[channel] + frames, 0.0f);
}
