#include "TracerKernels.hpp"

#include "BakedIntensityGaussian.hpp"

#include <algorithm>
#include <cmath>

namespace tracer
{

size_t spreadRuns(const BakedIntensityGaussian& table, const float* spread, size_t bins, uint16_t* scratch,
                  ColumnRun* runs)
{
    if (bins == 0)
        return 0;
    const simd::ParticleKernels& kernels = simd::particleKernels();
    const float lastColumn = float(std::min<size_t>(table.countY - 1, 65535));
    kernels.spreadColumns(spread, table.minY, table.inverseStepY, lastColumn, scratch, bins);
    return kernels.columnRuns(scratch, bins, runs);
}

float grainLeast(const float* magnitudes, const float* alternating, const float* gains, size_t bins,
                 size_t fftSize)
{
    float power = 0.0f;  // sum of |S_k g_k|^2
    float middle = 0.0f; // sum of (-1)^k Re(S_k) g_k
    simd::particleKernels().grainSums(magnitudes, alternating, gains, bins, power, middle);
    // Bins 0 and fftSize / 2 count once in a real signal, the others twice (with
    // their mirror images); the power bound leaves the two out.
    middle *= 2.0f;
    for (size_t edge : {size_t(0), fftSize / 2})
    {
        if (edge >= bins)
            continue;
        const float v = magnitudes[edge] * gains[edge];
        power -= v * v;
        middle -= alternating[edge] * gains[edge];
    }
    const float n = float(fftSize);
    return std::max(std::sqrt(2.0f * std::max(power, 0.0f)) / n, std::fabs(middle) / n);
}

} // namespace tracer
