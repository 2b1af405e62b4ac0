#pragma once

// What the sound tests read from a rendered output, at the Engine's level
// (EngineRoom.hpp) and through the plug-in (tests/rendering).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace RenderedSignals
{

// The index of the sample of largest magnitude.
inline size_t peakIndex(const std::vector<float>& signal)
{
    const auto it = std::max_element(signal.begin(), signal.end(),
                                     [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    return size_t(it - signal.begin());
}

inline float peak(const std::vector<float>& signal) { return std::fabs(signal[peakIndex(signal)]); }

inline bool silent(const std::vector<float>& signal)
{
    return std::all_of(signal.begin(), signal.end(), [](float v) { return v == 0.0f; });
}

// The sample at which the direct sound's pulse peaks at a rate (Hz): the
// arrival's sample plus the grain's fixed offset of 127 samples.
inline size_t directPeakSample(float distance, float speedOfSound, float rate = 48000.0f)
{
    return size_t(rate * (distance / speedOfSound)) + 127;
}

// A unit impulse at sample at, in a signal of seconds at a rate (Hz).
inline std::vector<float> impulse(float seconds, size_t at = 0, float rate = 48000.0f)
{
    std::vector<float> input(size_t(seconds * rate), 0.0f);
    input.at(at) = 1.0f;
    return input;
}

// White noise of count samples, uniform in [-0.5, 0.5), the same every time.
inline std::vector<float> whiteNoise(size_t count)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> signal(count);
    for (float& v : signal)
        v = dist(rng);
    return signal;
}

// The settings the arrival and level tests run at: every rate a host may run,
// short and long blocks, cold to warm air.
struct RenderCase
{
    float rate;           // Hz
    int32_t frames;       // block size
    float temperature;    // deg C
};
inline const RenderCase renderCases[] = {{44100.0f, 128, -10.0f}, {44100.0f, 512, 22.0f}, {48000.0f, 128, 40.0f},
                                          {48000.0f, 512, 22.0f},  {96000.0f, 128, 22.0f}, {96000.0f, 512, -10.0f}};

} // namespace RenderedSignals
