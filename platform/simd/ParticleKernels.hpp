#pragma once

// The particle tracer's kernels (engine/acoustics: TracerKernels.hpp and the
// collection): its loops over frequency bins. They update the beams' wall
// losses, spreads and intensity table columns, find the peaks of gain rows,
// form the gains of the grains and sum what bounds the grains' levels. The
// SSE forms take four bins (eight columns) per step; the AVX level runs them
// too, since their sums run in four lanes and eight would change the order.
//
// Sums over the bins ("in four lanes") add in the same order at every level:
// lane j adds bins j, j + 4, j + 8 ... of the whole groups of four, in bin
// order; the lanes combine as (l0 + l1) + (l2 + l3); the bins after the last
// whole group add to that one by one. Every other value is the plain per-bin
// arithmetic (no fused multiply-add). So the results are the same bits at
// every level (SimdLevel.hpp); the kernels' test holds them to that.
// Pointers need no alignment; outputs overlap no input.

#include "SimdLevel.hpp"

#include <cstddef>
#include <cstdint>

namespace simd
{

// A run of neighbouring bins that read the same intensity table column.
struct ColumnRun
{
    uint32_t column = 0; // the table column of the run's bins
    uint32_t end = 0;    // one past the run's last bin
};

// What an arrival's gains are formed from, bin by bin: the beam's share of
// the intensity table (by runs of bins that read the same column), the air,
// the microphone's pattern and the beam's band gains. Rows hold at least the
// gains' bins values unless said otherwise.
struct GainFactors
{
    const ColumnRun* runs = nullptr;   // the bins' table columns, as runs
    size_t runCount = 0;
    const float* upper = nullptr;      // intensity table rows of the angles bounding the
    const float* lower = nullptr;      // microphone, indexed by column
    float level = 0.0f;                // the factor of distance and beam width
    const float* near = nullptr;       // air attenuation rows around the travelled distance
    const float* far = nullptr;
    float nearWeight = 0.0f;           // and their weights
    float farWeight = 0.0f;
    const float* pattern = nullptr;    // the microphone pattern's row, patternBins values
    size_t patternBins = 0;            // bins the pattern covers (beyond, its factor is 1)
    const float* bandGains = nullptr;  // the beam's band gains
    const float* magnitudes = nullptr; // |S_k| of the arrival spectrum (for the grain's bound)
};

// What formGains sums of the gains g_k it forms.
struct GainSums
{
    float sum = 0.0f;      // of the g_k, in four lanes
    float lowest = 0.0f;   // min(0, least g_k) when no g_k is NaN
    float absolute = 0.0f; // of |magnitudes[k] * g_k|, in four lanes
};

struct ParticleKernels
{
    // gains[k] *= factors[k] and sums[k] += terms[k], for k < bins; returns
    // the peakMagnitude of the new gains.
    float (*multiplyAndAdd)(float* gains, const float* factors, float* sums, const float* terms, size_t bins);
    // spread[k] := s0 + scale * angles[k] in double, limited to 0..1 (NaN and
    // -0 give +0) and rounded to float, for k < bins.
    void (*spreadFromAngles)(double s0, double scale, const double* angles, float* spread, size_t bins);
    // columns[k] := the column (spread[k] - minY) * inverseStepY, in float,
    // truncated and limited to lastColumn (at most 65535); 0 where that is
    // negative or NaN. For k < bins.
    void (*spreadColumns)(const float* spread, float minY, float inverseStepY, float lastColumn,
                          uint16_t* columns, size_t bins);
    // The runs of equal columns in bin order, into runs (room for bins of
    // them); returns their count. bins > 0.
    size_t (*columnRuns)(const uint16_t* columns, size_t bins, ColumnRun* runs);
    // The largest |values[k]|; infinite when one of them is NaN; 0 for none.
    float (*peakMagnitude)(const float* values, size_t count);
    // out[k] := g_k, for k < bins, multiplied in this order:
    //   g_k = level * (upper[c] - lower[c]) (c the column of k's run)
    //         * (nearWeight * near[k] + farWeight * far[k])
    //         * pattern[k] (for k < patternBins) * bandGains[k].
    // Returns their sums. out has room for bins + 3 values: the SSE form
    // stores a run's share four bins at a time, past the run's end (into the
    // next run, stored after it, or into that room). The runs cover the bins
    // (the last ends at bins or beyond), or there are none and out keeps its
    // values as the table's share.
    GainSums (*formGains)(float* out, size_t bins, const GainFactors& factors);
    // power := sum of (magnitudes[k] * gains[k])^2 and middle := sum of
    // alternating[k] * gains[k], for k < bins, both in four lanes.
    void (*grainSums)(const float* magnitudes, const float* alternating, const float* gains, size_t bins,
                      float& power, float& middle);
};

// The kernels of level (of the best level the processor runs, if lower); the
// kernels' test compares the levels.
const ParticleKernels& particleKernels(Level level);

// The kernels of active(), the ones to call.
inline const ParticleKernels& particleKernels()
{
    static const ParticleKernels& kernels = particleKernels(active());
    return kernels;
}

} // namespace simd
