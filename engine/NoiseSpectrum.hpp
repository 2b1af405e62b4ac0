#pragma once

#include <cstddef>
#include <vector>

// One short signal in its time form and its spectrum. Placeholder until the
// grain spectrum lands (it then also owns its FFT object).
struct NoiseSpectrum
{
    float sampleRate = -1.0f;  // rate given to the last init, Hz
    size_t blockSize = 0;      // power of two nearest to the requested length
    size_t fftSize = 0;        // 2 x blockSize
    size_t complexSize = 0;    // fftSize / 2 + 1
    std::vector<float> time;   // fftSize samples
    std::vector<float> real;   // complexSize real parts
    std::vector<float> imag;   // complexSize imaginary parts
};
