#include "TracerKernels.hpp"

#include "BakedIntensityGaussian.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracer
{

float multiplyAndAdd(float* __restrict gains, const float* factors, float* __restrict sums, const float* terms,
                     size_t bins)
{
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= bins; k += 4)
    {
        _mm_storeu_ps(gains + k, _mm_mul_ps(_mm_loadu_ps(gains + k), _mm_loadu_ps(factors + k)));
        _mm_storeu_ps(sums + k, _mm_add_ps(_mm_loadu_ps(sums + k), _mm_loadu_ps(terms + k)));
    }
#endif
    for (; k < bins; ++k)
    {
        gains[k] *= factors[k];
        sums[k] += terms[k];
    }
    return peakMagnitude(gains, bins);
}

void spreadFromAngles(double s0, double scale, const double* angles, float* spread, size_t bins)
{
    size_t k = 0;
#if defined(__SSE2__)
    const __m128d base = _mm_set1_pd(s0);
    const __m128d factor = _mm_set1_pd(scale);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    for (; k + 4 <= bins; k += 4)
    {
        const __m128d value0 = _mm_add_pd(base, _mm_mul_pd(factor, _mm_loadu_pd(angles + k)));
        const __m128d value1 = _mm_add_pd(base, _mm_mul_pd(factor, _mm_loadu_pd(angles + k + 2)));
        // max(v, 0) gives its second operand for a NaN and for -0.
        const __m128d v0 = _mm_min_pd(_mm_max_pd(value0, zero), one);
        const __m128d v1 = _mm_min_pd(_mm_max_pd(value1, zero), one);
        _mm_storeu_ps(spread + k, _mm_movelh_ps(_mm_cvtpd_ps(v0), _mm_cvtpd_ps(v1)));
    }
#endif
    for (; k < bins; ++k)
    {
        const double value = s0 + scale * angles[k];
        spread[k] = value > 0.0 ? (value < 1.0 ? float(value) : 1.0f) : 0.0f;
    }
}

namespace
{

// The table column of each bin's spread.
void spreadColumns(const BakedIntensityGaussian& table, const float* spread, uint16_t* columns, size_t bins)
{
    const float minY = table.minY;
    const float inverseStepY = table.inverseStepY;
    const float lastColumn = float(std::min<size_t>(table.countY - 1, 65535));
    size_t k = 0;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps(minY);
    const __m128 scale = _mm_set1_ps(inverseStepY);
    const __m128 last = _mm_set1_ps(lastColumn);
    const __m128 zero = _mm_setzero_ps();
    // Columns 0..65535 pass the signed 16-bit pack shifted down by 32768.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i back = _mm_set1_epi16(int16_t(-32768));
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 columnF = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(spread + k), low), scale);
        const __m128 inTable = _mm_cmpge_ps(columnF, zero); // false for a NaN
        __m128i column = _mm_cvttps_epi32(_mm_min_ps(columnF, last));
        column = _mm_sub_epi32(_mm_and_si128(column, _mm_castps_si128(inTable)), bias);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(columns + k),
                         _mm_xor_si128(_mm_packs_epi32(column, column), back));
    }
#endif
    for (; k < bins; ++k)
    {
        const float columnF = (spread[k] - minY) * inverseStepY;
        columns[k] = columnF >= 0.0f ? uint16_t(std::min(columnF, lastColumn)) : 0;
    }
}

// The runs of equal values in columns (bins > 0).
size_t runsOf(const uint16_t* columns, size_t bins, ColumnRun* runs)
{
    size_t count = 0;
    uint32_t column = columns[0];
    size_t k = 1;
#if defined(__SSE2__)
    for (; k + 8 <= bins; k += 8)
    {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + k));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + k - 1));
        // Two mask bits per bin, set where the bin's column differs from the one before.
        unsigned changes = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(now, before))) & 0xFFFFu;
        while (changes != 0)
        {
            const size_t at = k + size_t(__builtin_ctz(changes)) / 2;
            runs[count++] = ColumnRun{column, uint32_t(at)};
            column = columns[at];
            changes &= changes - 1;
            changes &= changes - 1;
        }
    }
#endif
    for (; k < bins; ++k)
    {
        if (columns[k] == column)
            continue;
        runs[count++] = ColumnRun{column, uint32_t(k)};
        column = columns[k];
    }
    runs[count++] = ColumnRun{column, uint32_t(bins)};
    return count;
}

} // namespace

size_t spreadRuns(const BakedIntensityGaussian& table, const float* spread, size_t bins, uint16_t* scratch,
                  ColumnRun* runs)
{
    if (bins == 0)
        return 0;
    spreadColumns(table, spread, scratch, bins);
    return runsOf(scratch, bins, runs);
}

float peakMagnitude(const float* values, size_t count)
{
    float peak = 0.0f;
    bool notANumber = false;
    size_t k = 0;
#if defined(__SSE2__)
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    __m128 unordered = _mm_setzero_ps();
    for (; k + 4 <= count; k += 4)
    {
        const __m128 v = _mm_loadu_ps(values + k);
        peaks = _mm_max_ps(peaks, _mm_and_ps(v, noSign));
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(v, v));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peaks);
    peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    notANumber = _mm_movemask_ps(unordered) != 0;
#endif
    for (; k < count; ++k)
    {
        const float magnitude = std::fabs(values[k]);
        notANumber = notANumber || std::isnan(magnitude);
        peak = std::max(peak, magnitude);
    }
    return notANumber ? std::numeric_limits<float>::infinity() : peak;
}

float grainLeast(const float* magnitudes, const float* alternating, const float* gains, size_t bins,
                 size_t fftSize)
{
    float power = 0.0f;  // sum of |S_k g_k|^2
    float middle = 0.0f; // sum of (-1)^k Re(S_k) g_k
    size_t k = 0;
#if defined(__SSE2__)
    __m128 powers = _mm_setzero_ps();
    __m128 middles = _mm_setzero_ps();
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 g = _mm_loadu_ps(gains + k);
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(magnitudes + k), g);
        powers = _mm_add_ps(powers, _mm_mul_ps(v, v));
        middles = _mm_add_ps(middles, _mm_mul_ps(_mm_loadu_ps(alternating + k), g));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, powers);
    power = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    _mm_storeu_ps(lanes, middles);
    middle = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; k < bins; ++k)
    {
        const float v = magnitudes[k] * gains[k];
        power += v * v;
        middle += alternating[k] * gains[k];
    }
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
