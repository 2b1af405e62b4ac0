/*
 * Implements the particle tracer's bin loops twice: as plain scalar loops, and, where
 * TESSARO_SIMD_X86 is defined, as SSE loops that take four floats or eight columns per step and
 * hand the leftover bins to the scalar loops. The scalar sums keep four partial accumulators,
 * indexed by bin modulo four and combined as (l0 + l1) + (l2 + l3). The remainder is then added
 * one by one through helpers that both levels share, so scalar and SSE results add in the same
 * order. Each set of functions is gathered into a ParticleKernels table, and particleKernels picks
 * a table by level through ofLevel.
 */
#include "ParticleKernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef TESSARO_SIMD_X86
#include <immintrin.h>
#endif

namespace simd
{

namespace
{

// Four lanes' sums combined (the header's order).
inline float combined(const float lanes[4])
{
    // The pairing is fixed because float addition rounds at each step: another grouping could
    // change the bits that every level must share.
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// Four lanes' least values combined.
inline float leastOf(const float lanes[4])
{
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

// Plain loops: the scalar level, and the other levels' remainders.

// The largest magnitude of values seen one by one; infinite once one is NaN.
// The largest of values that are not NaN does not depend on their order.
struct Peak
{
    // The largest finite or infinite magnitude so far; NaNs are left out of it and recorded in
    // notANumber instead.
    float peak = 0.0f;
    bool notANumber = false;

    void add(float value)
    {
        const float magnitude = std::fabs(value);
        // fabs of a NaN is still a NaN, so testing the magnitude catches a NaN input.
        notANumber = notANumber || std::isnan(magnitude);
        // std::max(peak, NaN) keeps peak because the comparison with a NaN is false, so without
        // the flag a NaN would vanish here.
        peak = std::max(peak, magnitude);
    }
    // Infinity stands for any NaN seen, which matches PeakLanes::value.
    float value() const { return notANumber ? std::numeric_limits<float>::infinity() : peak; }
};

float multiplyAndAddScalar(float* __restrict gains, const float* factors, float* __restrict sums,
                           const float* terms, size_t bins)
{
    Peak peak;
    for (size_t k = 0; k < bins; ++k)
    {
        gains[k] *= factors[k];
        sums[k] += terms[k];
        // The peak is taken of the gain after its multiplication, not before.
        peak.add(gains[k]);
    }
    return peak.value();
}

void spreadFromAnglesScalar(double s0, double scale, const double* angles, float* spread, size_t bins)
{
    for (size_t k = 0; k < bins; ++k)
    {
        const double value = s0 + scale * angles[k];
        // A NaN and -0 both fail value > 0.0 and so give +0. For example, 1.3 gives 1.0f and 0.25
        // gives 0.25f.
        spread[k] = value > 0.0 ? (value < 1.0 ? float(value) : 1.0f) : 0.0f;
    }
}

void spreadColumnsScalar(const float* spread, float minY, float inverseStepY, float lastColumn, uint16_t* columns,
                         size_t bins)
{
    for (size_t k = 0; k < bins; ++k)
    {
        const float columnF = (spread[k] - minY) * inverseStepY;
        // The value is limited to lastColumn before truncation. For example, spread 0.5, minY 0.25
        // and inverseStepY 8 give 2.0, so the column is 2. A NaN fails the >= test and gives
        // column 0.
        columns[k] = columnF >= 0.0f ? uint16_t(std::min(columnF, lastColumn)) : 0;
    }
}

// The runs from bin k on, the current run's column being column and count
// runs found so far; returns the count of all runs.
size_t columnRunsFrom(const uint16_t* columns, size_t k, size_t bins, uint32_t column, ColumnRun* runs,
                      size_t count)
{
    for (; k < bins; ++k)
    {
        // Equal neighbours extend the current run. A change closes the run just before bin k and
        // starts a new one with k's column.
        if (columns[k] == column)
            continue;
        runs[count++] = ColumnRun{column, uint32_t(k)};
        column = columns[k];
    }
    // The last open run always closes at bins. For example, columns {3, 3, 5} give the runs {3,
    // end 2} and {5, end 3}.
    runs[count++] = ColumnRun{column, uint32_t(bins)};
    return count;
}

size_t columnRunsScalar(const uint16_t* columns, size_t bins, ColumnRun* runs)
{
    // Reads columns[0] unchecked, hence the header's bins > 0. The first run starts with bin 0's
    // column.
    return columnRunsFrom(columns, 1, bins, columns[0], runs, 0);
}

float peakMagnitudeScalar(const float* values, size_t count)
{
    Peak peak;
    for (size_t k = 0; k < count; ++k)
        peak.add(values[k]);
    return peak.value();
}

// The table's share of the run's bins.
inline float runShare(const GainFactors& f, const ColumnRun& run)
{
    return f.level * (f.upper[run.column] - f.lower[run.column]);
}

void fillRunsScalar(float* out, size_t bins, const GainFactors& f)
{
    size_t from = 0;
    // Runs are taken in order, and each fills bins from the previous run's end. A run ending past
    // bins is clipped, and the loop stops once bins are covered.
    for (size_t r = 0; r < f.runCount && from < bins; ++r)
    {
        const float share = runShare(f, f.runs[r]);
        const size_t end = std::min<size_t>(f.runs[r].end, bins);
        for (size_t k = from; k < end; ++k)
            out[k] = share;
        from = end;
    }
}

// Bin k's gain from its table share g.
inline float shapedGain(const GainFactors& f, float g, size_t k)
{
    // The factors are applied in the order the header gives, so that scalar and SSE products round
    // the same way. Bins from patternBins on skip the pattern factor, which counts as 1.
    g *= f.nearWeight * f.near[k] + f.farWeight * f.far[k];
    if (k < f.patternBins)
        g *= f.pattern[k];
    return g * f.bandGains[k];
}

// Shapes bins k.. onwards and adds them to sums one by one.
inline GainSums shapeGainsFrom(float* out, size_t k, size_t bins, const GainFactors& f, GainSums sums)
{
    // The bins after the last whole group of four are added to the combined lane sums one at a
    // time.
    for (; k < bins; ++k)
    {
        const float g = shapedGain(f, out[k], k);
        out[k] = g;
        sums.sum += g;
        sums.lowest = std::min(sums.lowest, g);
        sums.absolute += std::fabs(f.magnitudes[k] * g);
    }
    return sums;
}

GainSums formGainsScalar(float* out, size_t bins, const GainFactors& f)
{
    fillRunsScalar(out, bins, f);
    float sums[4] = {};
    // Starting the least values at 0 makes lowest come out as min(0, least g_k).
    float least[4] = {};
    float absolutes[4] = {};
    size_t k = 0;
    for (; k + 4 <= bins; k += 4)
    {
        for (size_t j = 0; j < 4; ++j)
        {
            const float g = shapedGain(f, out[k + j], k + j);
            out[k + j] = g;
            sums[j] += g;
            // The ternary returns g when g is a NaN, as _mm_min_ps returns its second operand for
            // an unordered pair.
            least[j] = least[j] < g ? least[j] : g; // as the SSE minimum takes it
            absolutes[j] += std::fabs(f.magnitudes[k + j] * g);
        }
    }
    // Seeds the tail with the four lanes combined, exactly as formGainsSse does, so both levels
    // add the tail onto equal sums.
    return shapeGainsFrom(out, k, bins, f, GainSums{combined(sums), leastOf(least), combined(absolutes)});
}

// Adds bins k.. onwards to power and middle one by one.
inline void grainSumsFrom(const float* magnitudes, const float* alternating, const float* gains, size_t k,
                          size_t bins, float& power, float& middle)
{
    for (; k < bins; ++k)
    {
        const float v = magnitudes[k] * gains[k];
        power += v * v;
        middle += alternating[k] * gains[k];
    }
}

void grainSumsScalar(const float* magnitudes, const float* alternating, const float* gains, size_t bins,
                     float& power, float& middle)
{
    // Mirrors grainSumsSse lane by lane: lane j sums bins j, j + 4, ... of the whole groups.
    float powers[4] = {};
    float middles[4] = {};
    size_t k = 0;
    for (; k + 4 <= bins; k += 4)
    {
        for (size_t j = 0; j < 4; ++j)
        {
            const float v = magnitudes[k + j] * gains[k + j];
            powers[j] += v * v;
            middles[j] += alternating[k + j] * gains[k + j];
        }
    }
    power = combined(powers);
    middle = combined(middles);
    grainSumsFrom(magnitudes, alternating, gains, k, bins, power, middle);
}

#ifdef TESSARO_SIMD_X86

// SSE: four bins (eight columns) per step.

// The largest magnitude of values seen four at a time, then of the rest.
struct PeakLanes
{
    // Clearing the sign bit gives each lane's absolute value, NaNs included.
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    __m128 unordered = _mm_setzero_ps();

    void add(__m128 values)
    {
        // _mm_max_ps returns its second operand when either operand is a NaN, so a NaN can enter
        // peaks. The unordered mask records it so that the NaN is not trusted as a peak.
        peaks = _mm_max_ps(peaks, _mm_and_ps(values, noSign));
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(values, values));
    }
    // With the peak of the rest (infinite when one of them is NaN).
    float value(float rest) const
    {
        // Any lane that ever saw a NaN makes the whole result infinite.
        if (_mm_movemask_ps(unordered) != 0)
            return std::numeric_limits<float>::infinity();
        float lanes[4];
        _mm_storeu_ps(lanes, peaks);
        // rest comes from the scalar loop over the remainder, and is already infinite if one of
        // those values was a NaN.
        return std::max(std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3])), rest);
    }
};

float multiplyAndAddSse(float* __restrict gains, const float* factors, float* __restrict sums, const float* terms,
                        size_t bins)
{
    PeakLanes peak;
    size_t k = 0;
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 g = _mm_mul_ps(_mm_loadu_ps(gains + k), _mm_loadu_ps(factors + k));
        _mm_storeu_ps(gains + k, g);
        _mm_storeu_ps(sums + k, _mm_add_ps(_mm_loadu_ps(sums + k), _mm_loadu_ps(terms + k)));
        peak.add(g);
    }
    // The scalar form finishes the last bins - k bins, and its peak joins the lanes' peak.
    return peak.value(multiplyAndAddScalar(gains + k, factors + k, sums + k, terms + k, bins - k));
}

void spreadFromAnglesSse(double s0, double scale, const double* angles, float* spread, size_t bins)
{
    const __m128d base = _mm_set1_pd(s0);
    const __m128d factor = _mm_set1_pd(scale);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    size_t k = 0;
    for (; k + 4 <= bins; k += 4)
    {
        // Two doubles per register, so each step forms four bins in two halves.
        const __m128d value0 = _mm_add_pd(base, _mm_mul_pd(factor, _mm_loadu_pd(angles + k)));
        const __m128d value1 = _mm_add_pd(base, _mm_mul_pd(factor, _mm_loadu_pd(angles + k + 2)));
        // max(v, 0) gives its second operand for a NaN and for -0.
        const __m128d v0 = _mm_min_pd(_mm_max_pd(value0, zero), one);
        const __m128d v1 = _mm_min_pd(_mm_max_pd(value1, zero), one);
        // Each conversion fills the two low floats, and movelh joins them into bins k..k+3.
        _mm_storeu_ps(spread + k, _mm_movelh_ps(_mm_cvtpd_ps(v0), _mm_cvtpd_ps(v1)));
    }
    spreadFromAnglesScalar(s0, scale, angles + k, spread + k, bins - k);
}

void spreadColumnsSse(const float* spread, float minY, float inverseStepY, float lastColumn, uint16_t* columns,
                      size_t bins)
{
    const __m128 low = _mm_set1_ps(minY);
    const __m128 scale = _mm_set1_ps(inverseStepY);
    const __m128 last = _mm_set1_ps(lastColumn);
    const __m128 zero = _mm_setzero_ps();
    // Columns 0..65535 pass the signed 16-bit pack shifted down by 32768.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i back = _mm_set1_epi16(int16_t(-32768));
    size_t k = 0;
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 columnF = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(spread + k), low), scale);
        const __m128 inTable = _mm_cmpge_ps(columnF, zero); // false for a NaN
        // For a NaN, _mm_min_ps yields last. The inTable mask below then zeroes that lane, as it
        // zeroes negative columns.
        __m128i column = _mm_cvttps_epi32(_mm_min_ps(columnF, last));
        column = _mm_sub_epi32(_mm_and_si128(column, _mm_castps_si128(inTable)), bias);
        // The low 8 bytes hold the four 16-bit columns of bins k..k+3.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(columns + k),
                         _mm_xor_si128(_mm_packs_epi32(column, column), back));
    }
    spreadColumnsScalar(spread + k, minY, inverseStepY, lastColumn, columns + k, bins - k);
}

size_t columnRunsSse(const uint16_t* columns, size_t bins, ColumnRun* runs)
{
    size_t count = 0;
    uint32_t column = columns[0];
    // Bin 0 has no predecessor, so comparisons start at bin 1. Each step compares bins k..k+7 with
    // bins k-1..k+6, which needs k + 8 <= bins.
    size_t k = 1;
    for (; k + 8 <= bins; k += 8)
    {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + k));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + k - 1));
        // Two mask bits per bin, set where the bin's column differs from the one before.
        unsigned changes = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(now, before))) & 0xFFFFu;
        while (changes != 0)
        {
            // Each 16-bit lane gives two mask bits, so the lowest set bit divided by 2 is the
            // changed bin's offset. For example, a change at bin k+3 sets bits 6 and 7.
            const size_t at = k + size_t(__builtin_ctz(changes)) / 2;
            runs[count++] = ColumnRun{column, uint32_t(at)};
            column = columns[at];
            changes &= changes - 1;
            // Clearing the lowest set bit twice removes both bits of the lane just handled.
            changes &= changes - 1;
        }
    }
    // The scalar loop continues from bin k with the current column and count, and closes the last
    // run.
    return columnRunsFrom(columns, k, bins, column, runs, count);
}

float peakMagnitudeSse(const float* values, size_t count)
{
    PeakLanes peak;
    size_t k = 0;
    for (; k + 4 <= count; k += 4)
        peak.add(_mm_loadu_ps(values + k));
    return peak.value(peakMagnitudeScalar(values + k, count - k));
}

void fillRunsSse(float* out, size_t bins, const GainFactors& f)
{
    // In locals: the stores may alias anything, f too, which would be read again.
    const GainFactors table{f.runs, f.runCount, f.upper, f.lower, f.level};
    size_t from = 0;
    for (size_t r = 0; r < table.runCount && from < bins; ++r)
    {
        const __m128 shares = _mm_set1_ps(runShare(table, table.runs[r]));
        const size_t end = std::min<size_t>(table.runs[r].end, bins);
        // A store may write up to three values past end. The next run starts storing at end and
        // overwrites them, and past the last run they land in the bins + 3 room the header
        // requires.
        for (size_t k = from; k < end; k += 4)
            _mm_storeu_ps(out + k, shares);
        from = end;
    }
}

GainSums formGainsSse(float* out, size_t bins, const GainFactors& f)
{
    fillRunsSse(out, bins, f);
    const __m128 nearW = _mm_set1_ps(f.nearWeight);
    const __m128 farW = _mm_set1_ps(f.farWeight);
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // In locals: the stores may alias anything, f too, which would be read again.
    const float* near = f.near;
    const float* far = f.far;
    const float* pattern = f.pattern;
    const size_t patternBins = f.patternBins;
    const float* bandGains = f.bandGains;
    const float* magnitudes = f.magnitudes;
    __m128 sums = _mm_setzero_ps();
    __m128 least = _mm_setzero_ps();
    __m128 absolutes = _mm_setzero_ps();
    size_t k = 0;
    for (; k + 4 <= bins; k += 4)
    {
        __m128 g = _mm_loadu_ps(out + k);
        // The air factor is nearWeight * near + farWeight * far, as in shapedGain.
        g = _mm_mul_ps(g, _mm_add_ps(_mm_mul_ps(nearW, _mm_loadu_ps(near + k)),
                                     _mm_mul_ps(farW, _mm_loadu_ps(far + k))));
        // Past the pattern's bins the factor 1 leaves a gain as it is.
        if (k + 4 <= patternBins)
            g = _mm_mul_ps(g, _mm_loadu_ps(pattern + k));
        else if (k < patternBins)
            g = _mm_mul_ps(g, _mm_setr_ps(pattern[k], k + 1 < patternBins ? pattern[k + 1] : 1.0f,
                                          k + 2 < patternBins ? pattern[k + 2] : 1.0f, 1.0f));
        g = _mm_mul_ps(g, _mm_loadu_ps(bandGains + k));
        _mm_storeu_ps(out + k, g);
        sums = _mm_add_ps(sums, g);
        // least starts at 0, as in formGainsScalar. _mm_min_ps puts g into a lane when g is a NaN.
        least = _mm_min_ps(least, g);
        absolutes = _mm_add_ps(absolutes, _mm_and_ps(_mm_mul_ps(_mm_loadu_ps(magnitudes + k), g), noSign));
    }
    float sumLanes[4];
    float leastLanes[4];
    float absoluteLanes[4];
    _mm_storeu_ps(sumLanes, sums);
    _mm_storeu_ps(leastLanes, least);
    _mm_storeu_ps(absoluteLanes, absolutes);
    // The tail is shaped one by one from f, onto the lanes combined in the header's order.
    return shapeGainsFrom(out, k, bins, f,
                          GainSums{combined(sumLanes), leastOf(leastLanes), combined(absoluteLanes)});
}

void grainSumsSse(const float* magnitudes, const float* alternating, const float* gains, size_t bins,
                  float& power, float& middle)
{
    __m128 powers = _mm_setzero_ps();
    __m128 middles = _mm_setzero_ps();
    size_t k = 0;
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 g = _mm_loadu_ps(gains + k);
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(magnitudes + k), g);
        powers = _mm_add_ps(powers, _mm_mul_ps(v, v));
        middles = _mm_add_ps(middles, _mm_mul_ps(_mm_loadu_ps(alternating + k), g));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, powers);
    power = combined(lanes);
    _mm_storeu_ps(lanes, middles);
    middle = combined(lanes);
    // The remainder is added onto the combined lanes, in bin order.
    grainSumsFrom(magnitudes, alternating, gains, k, bins, power, middle);
}

#endif // TESSARO_SIMD_X86

// The entries are positional and must follow ParticleKernels' members in order.
constexpr ParticleKernels scalarKernels{multiplyAndAddScalar, spreadFromAnglesScalar, spreadColumnsScalar,
                                        columnRunsScalar,     peakMagnitudeScalar,    formGainsScalar,
                                        grainSumsScalar};
#ifdef TESSARO_SIMD_X86
constexpr ParticleKernels sseKernels{multiplyAndAddSse, spreadFromAnglesSse, spreadColumnsSse, columnRunsSse,
                                     peakMagnitudeSse,  formGainsSse,        grainSumsSse};
#else
// Only the scalar loops exist here.
constexpr const ParticleKernels& sseKernels = scalarKernels;
#endif

} // namespace

const ParticleKernels& particleKernels(Level level)
{
    // No AVX forms (see the header): the AVX level runs the SSE ones.
    return ofLevel(level, scalarKernels, sseKernels, sseKernels);
}

} // namespace simd
