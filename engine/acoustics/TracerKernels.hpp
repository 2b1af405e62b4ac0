#pragma once

// The particle tracer's loops over frequency bins, in the tracer's terms: the
// beams' wall losses and table columns, and the levels of the grains. Each
// runs on the kernels of the process's instruction set (ParticleKernels.hpp,
// chosen once: SimdLevel.hpp), which give the same values at every level.
// Called by ParticleSystem on the audio thread; no function allocates.

#include "ParticleKernels.hpp"

#include <cstddef>
#include <cstdint>

class BakedIntensityGaussian;

namespace tracer
{

// A run of neighbouring bins that read the same intensity table column.
using ColumnRun = simd::ColumnRun;

// gains[k] *= factors[k] and sums[k] += terms[k], per bin. Returns the
// largest |gains[k]| afterwards (infinite when one is not a number).
inline float multiplyAndAdd(float* gains, const float* factors, float* sums, const float* terms, size_t bins)
{
    return simd::particleKernels().multiplyAndAdd(gains, factors, sums, terms, bins);
}

// spread[k] := s0 + scale * angles[k] in double, limited to 0..1 (a value that
// is not a number gives 0) and rounded to float.
inline void spreadFromAngles(double s0, double scale, const double* angles, float* spread, size_t bins)
{
    simd::particleKernels().spreadFromAngles(s0, scale, angles, spread, bins);
}

// The intensity table's column of each bin's spread (truncated, within the
// table's columns; a spread that is not a number takes column 0), as runs of
// equal columns in bin order: at most bins of them into runs, their count
// returned. scratch holds bins values.
size_t spreadRuns(const BakedIntensityGaussian& table, const float* spread, size_t bins, uint16_t* scratch,
                  ColumnRun* runs);

// The largest |values[k]|; infinite when one of them is not a number.
inline float peakMagnitude(const float* values, size_t count)
{
    return simd::particleKernels().peakMagnitude(values, count);
}

// Bounds of the largest sample of a grain, the real inverse transform (of
// size fftSize, scaled by 1/fftSize) of the spectrum S_k g_k over bins
// 0..bins-1 (bins at most fftSize / 2 + 1) and zero beyond, up to float
// rounding. magnitudes holds |S_k|, alternating (-1)^k Re S_k.
//
// No sample exceeds 2 / fftSize times the sum of |S_k g_k| (the collection
// forms that sum along with the gains). The largest sample reaches
// grainLeast: the larger of the grain's root mean square and its middle sample.
float grainLeast(const float* magnitudes, const float* alternating, const float* gains, size_t bins,
                 size_t fftSize);

} // namespace tracer
