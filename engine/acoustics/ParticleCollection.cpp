// The collection step of the tracer: what every microphone hears of every beam
// after an iteration, added into the pair's impulse response as one grain per
// beam (beams whose grains start at the same sample share one transform).

#include "ParticleSystem.hpp"

#include "Atmosphere.hpp"
#include "BakedIntensityGaussian.hpp"
#include "ConvolutionSlot.hpp"
#include "RoomModel.hpp"
#include "TracerGeometry.hpp"
#include "TracerKernels.hpp"

#include <algorithm>
#include <cmath>

using namespace tracer;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Whether a microphone is hidden by a wall from a beam's leg start and from the
// beam's current position. Walls are tested in order until both are known.
struct Occlusion
{
    bool fromStart = false;
    bool fromHere = false;
};

Occlusion occlusion(const std::vector<WallModel>& walls, Pos legStart, Pos here, Pos mic)
{
    Occlusion hidden;
    for (const WallModel& wall : walls)
    {
        if (!hidden.fromStart && segmentCrossesWall(legStart, mic, wall.start.pos, wall.end.pos))
            hidden.fromStart = true;
        if (!hidden.fromHere && segmentCrossesWall(here, mic, wall.start.pos, wall.end.pos))
            hidden.fromHere = true;
        if (hidden.fromStart && hidden.fromHere)
            break;
    }
    return hidden;
}

// The row of an x value in the intensity table: truncated, lowered to the last
// row; false for a value that is not a number or lies below the table.
bool intensityRow(const BakedIntensityGaussian& table, float x, size_t& row)
{
    const float rowF = (x - table.minX) * table.inverseStepX;
    if (!(rowF >= 0.0f))
        return false;
    row = rowF < float(table.countX) ? size_t(rowF) : table.countX - 1;
    return true;
}

// The air attenuation rows around a travelled distance (in rows, rowF) and
// their weights, into the arrival; false when the table cannot give them.
bool airRows(const Atmosphere& atmosphere, float rowF, size_t bins, BeamArrival& arrival)
{
    const int32_t rows = atmosphere.rowCount;
    if (!(rowF >= 0.0f && rowF < 2.0e9f) || rows < 1 || atmosphere.absorption.size() < size_t(rows))
        return false;
    const int32_t last = rows - 1;
    const int32_t r0 = std::min(int32_t(rowF), last);
    const int32_t r1 = std::min(r0 + 1, last);
    const std::vector<float>& near = atmosphere.absorption[size_t(r0)];
    const std::vector<float>& far = atmosphere.absorption[size_t(r1)];
    if (near.size() < bins || far.size() < bins)
        return false;
    const float f = rowF - float(r0);
    arrival.airNear = near.data();
    arrival.airFar = far.data();
    arrival.nearWeight = f > 1.0f ? 0.0f : 1.0f - f;
    arrival.farWeight = f > 1.0f ? 1.0f : f;
    return true;
}

// The per-bin gains of one arrival into out, each formed as
// level * intensity * air * pattern * bandGains in that order (the pattern
// only over its first patternBins bins; beyond, its factor is 1). The
// intensity is the difference of the two table rows at each bin's column,
// found once per run of bins that share a column. out has room for bins + 3
// values.
// Returns a sum of the gains that is finite and not zero exactly when their
// sum in bin order is: with a negative gain among them (a painted wall's
// curve may go below zero) it is that sum.
//
// Also sums |magnitudes[k] * gains[k]| into absolute: 2 / fftSize times that
// bounds the grain's samples (TracerKernels.hpp).
float arrivalGains(const BeamArrival& arrival, const ColumnRun* runs, size_t runCount, const float* bandGains,
                   const float* magnitudes, float* out, size_t bins, float& absolute)
{
    simd::GainFactors factors;
    factors.runs = runs;
    factors.runCount = runCount;
    factors.upper = arrival.upperIntegral;
    factors.lower = arrival.lowerIntegral;
    factors.level = arrival.level;
    factors.near = arrival.airNear;
    factors.far = arrival.airFar;
    factors.nearWeight = arrival.nearWeight;
    factors.farWeight = arrival.farWeight;
    factors.pattern = arrival.pattern;
    factors.patternBins = arrival.patternBins;
    factors.bandGains = bandGains;
    factors.magnitudes = magnitudes;
    const simd::GainSums sums = simd::particleKernels().formGains(out, bins, factors);
    absolute = sums.absolute;
    if (sums.lowest < 0.0f)
    {
        // Gains of both signs may cancel: only the sum in bin order tells.
        float sum = 0.0f;
        for (size_t k = 0; k < bins; ++k)
            sum += out[k];
        return sum;
    }
    return sums.sum;
}

constexpr size_t noGrain = size_t(-1); // grainStart of a grain that is left out

// Placement: the grain's centre lands blockSize - 1 samples after the arrival's
// sample (at position, in samples); grains that would not fit whole are left
// out, and the last 100 samples of the response stay free.
size_t grainStart(float position, size_t grainLength, size_t responseLength)
{
    if (!(position >= 1.0f && position < 2.0e9f))
        return noGrain;
    const size_t first = size_t(position) - 1;
    return first + grainLength + 100 <= responseLength ? first : noGrain;
}

// The end of a grain placed as grainStart places it (at position, in
// samples), wherever the response ends; as far as can be for a position out
// of reach.
size_t grainEnd(float position, size_t grainLength)
{
    if (!(position < 2.0e9f))
        return size_t(-1);
    return position >= 1.0f ? size_t(position) - 1 + grainLength : grainLength;
}

// Asks the cache for the count values from data on (count > 0), to be read or,
// with Write set, written.
template <int Write, typename T>
void prefetchRange(const T* data, size_t count)
{
    constexpr size_t perLine = 64 / sizeof(T);
    for (size_t i = 0; i < count; i += perLine)
        __builtin_prefetch(data + i, Write, 3);
    __builtin_prefetch(data + count - 1, Write, 3);
}

// The peak magnitude of the last row asked for, kept while the same row comes
// again (neighbouring beams mostly read the same air and pattern rows).
struct RowPeak
{
    const float* row = nullptr;
    float peak = 0.0f;

    float of(const float* values, size_t count)
    {
        if (values != row)
        {
            row = values;
            peak = peakMagnitude(values, count);
        }
        return peak;
    }
};

// What an arrival's grain reads and writes: the beam's column runs and band
// gains, the table rows at the runs' columns and the grain's place in the response.
void prefetchArrival(const BeamArrival& arrival, const Particle& particle, float* response, size_t grainLength,
                     size_t bins)
{
    if (bins == 0 || particle.bandGains.size() < bins || particle.runCount == 0)
        return;
    prefetchRange<0>(particle.runs.data(), particle.runCount);
    prefetchRange<0>(particle.bandGains.data(), bins);
    size_t lastLine = size_t(-1);
    for (size_t r = 0; r < particle.runCount; ++r)
    {
        const uint32_t column = particle.runs[r].column;
        if (column / 16 == lastLine)
            continue;
        lastLine = column / 16;
        __builtin_prefetch(arrival.upperIntegral + column, 0, 3);
        __builtin_prefetch(arrival.lowerIntegral + column, 0, 3);
    }
    if (arrival.first != noGrain)
        prefetchRange<1>(response + arrival.first, grainLength);
}

} // namespace

size_t ParticleSystem::findArrivals(const MicModel& mic, const Atmosphere& atmosphere, size_t responseLength,
                                   float quietBelow, float spectrumSum, float& earliest)
{
    const BakedIntensityGaussian& table = *intensityTable;
    const size_t B = size_t(binCount);
    const float c = atmosphere.speedOfSound;
    const float q = float(std::pow(double(2.0f / 3.0f), double(iteration - 1)));
    const float beamShare = float(pi) / float(particleCount);
    const double halfBeam = pi / double(particleCount);
    const Pos micPos = mic.pos;
    const size_t grainLength = grain.fftSize;
    size_t found = 0;
    // No sample of a grain exceeds 2 / fftSize times the sum over its bins of
    // |arrival spectrum| times the largest gain, and no gain exceeds the
    // product of its factors' peaks.
    const float grainPerGain = 2.0f * spectrumSum / float(grainLength);
    RowPeak nearPeak;
    RowPeak farPeak;
    RowPeak patternPeak;

    for (size_t n = 0; n < particles.size() && found < arrivals.size(); ++n)
    {
        Particle& particle = particles[n];
        if (!particle.alive || !particle.prev->alive || !particle.next->alive)
            continue;
        const ParticleState& start = particle.legStart;
        const Pos p = start.position;
        const Pos delta = micPos - p;
        const float dist = length(delta);
        const float toMic = dist / c;
        BeamArrival& arrival = arrivals[found];
        arrival.beam = n;
        arrival.time = start.time + toMic;
        arrival.first = grainStart(grain.sampleRate * arrival.time, grainLength, responseLength);

        const Occlusion hidden = occlusion(room->walls, p, particle.current.position, micPos);
        if (hidden.fromStart && hidden.fromHere)
        {
            if (arrival.time < earliest)
                earliest = arrival.time;
            continue;
        }
        if (hidden.fromStart)
        {
            // Seen only round the corner: the beam reaches the microphone diffusely.
            std::copy(diffuseSpread.begin(), diffuseSpread.end(), particle.spread.begin());
            std::copy(diffuseRuns.begin(), diffuseRuns.begin() + ptrdiff_t(diffuseRunCount), particle.runs.begin());
            particle.runCount = diffuseRunCount;
        }

        // Distance and beam width: pure spherical spreading in the first iteration,
        // moving towards the beam's width at the microphone later on.
        const float travelled = c * arrival.time;
        float R = q / (travelled * travelled);
        if (q != 1.0f)
            R += (1.0f - q) * beamShare / (toMic * particle.growth + start.width);
        arrival.level = R;

        // Beam intensity: the share of the beam between the two angles that
        // bound the microphone as seen along the beam.
        const Pos towardsMic = point(delta.x / dist, delta.y / dist);
        const float x = invPi * angleBetween(towardsMic, start.direction);
        const float half = float(double(twoOverPi) * std::atan(double(start.width / dist)) + halfBeam);
        float lower = std::max(x - half, -1.0f);
        float upper = std::min(x + half, 1.0f);
        if (lower > upper)
            std::swap(lower, upper);
        size_t lowerRow = 0;
        size_t upperRow = 0;
        if (!intensityRow(table, lower, lowerRow) || !intensityRow(table, upper, upperRow) ||
            !airRows(atmosphere, travelled * atmosphere.rowsPerMetre, B, arrival))
            continue;
        arrival.upperIntegral = table.integralX[upperRow].data();
        arrival.lowerIntegral = table.integralX[lowerRow].data();

        // Microphone pattern, looked up for the direction the sound comes from.
        const Pos fromSource = p - micPos;
        const float fromLength = length(fromSource);
        int patternBins = 0;
        arrival.pattern = patternRow(mic.pattern, mic.orientation,
                                     point(fromSource.x / fromLength, fromSource.y / fromLength), binCount,
                                     patternBins);
        arrival.patternBins = size_t(std::max(patternBins, 0));

        // A grain that cannot reach quietBelow needs no gains.
        float patternFactor = 1.0f;
        if (arrival.pattern != nullptr && arrival.patternBins > 0)
        {
            patternFactor = patternPeak.of(arrival.pattern, arrival.patternBins);
            if (arrival.patternBins < B)
                patternFactor = std::max(patternFactor, 1.0f);
        }
        const float airFactor = arrival.nearWeight * nearPeak.of(arrival.airNear, B) +
                                arrival.farWeight * farPeak.of(arrival.airFar, B);
        const float most = grainPerGain * std::fabs(R) * table.integralSpan * airFactor * patternFactor *
                           particle.bandPeak;
        if (most < quietBelow && std::isfinite(arrival.time))
        {
            if (arrival.time < earliest)
                earliest = arrival.time;
            continue;
        }
        ++found;
    }
    return found;
}

bool ParticleSystem::collectMicrophone(const MicModel& mic, ConvolutionSlot& slot, const Atmosphere& atmosphere,
                                       StepAllowance& allowance)
{
    const size_t B = size_t(binCount);
    const NoiseSpectrum& arrivalSpec = *arrivalSpectrum;
    const size_t grainLength = grain.fftSize;
    const size_t grainBins = std::min({B, grain.real.size(), grain.imag.size(), arrivalSpec.real.size(),
                                       arrivalSpec.imag.size(), gains.size(), arrivalMagnitudes.size(),
                                       arrivalAlternating.size()});
    float* response = slot.impulseResponse.data();
    float* magnitudes = arrivalMagnitudes.data();
    float* alternating = arrivalAlternating.data();
    float* loudest = nextMic < loudestGrain.size() ? &loudestGrain[nextMic] : nullptr;
    // A collection that stopped within its grains goes on where it stopped,
    // with the arrivals and levels it found (a slot that is not the one it
    // began with begins anew).
    const bool resumed = collectedSlot == &slot;
    collectedSlot = nullptr;
    float earliest = resumed ? collectedEarliest : 100.0f;
    size_t found = resumed ? arrivalsFound : 0;
    const size_t first = resumed ? arrivalsDone : 0;
    if (!resumed)
    {
        // What the grains' levels need of the arrival spectrum.
        float spectrumSum = 0.0f;
        for (size_t k = 0; k < grainBins; ++k)
        {
            const float re = arrivalSpec.real[k];
            const float im = arrivalSpec.imag[k];
            magnitudes[k] = std::sqrt(re * re + im * im);
            alternating[k] = k % 2 == 0 ? re : -re;
            spectrumSum += magnitudes[k];
        }
        std::fill(arrivalMagnitudes.begin() + ptrdiff_t(grainBins), arrivalMagnitudes.end(), 0.0f); // bins the grain leaves out
        const float quietBelow = loudest != nullptr ? inaudibleLevel * *loudest : 0.0f;
        found = findArrivals(mic, atmosphere, slot.impulseResponse.size(), quietBelow, spectrumSum, earliest);
        // Up to the end of these grains the response may still hold the one
        // before the last restart: it is cleared before they are added.
        size_t grainsEnd = 0;
        for (size_t i = 0; i < found; ++i)
            if (arrivals[i].first != noGrain)
                grainsEnd = std::max(grainsEnd, arrivals[i].first + grainLength);
        slot.clearTo(grainsEnd);
    }

    // The grains, in beam order, each transformed unless it is far quieter than
    // the loudest grain so far (inaudibleLevel). Many sources' convolutions
    // between two steps leave little of the tables and the responses in the
    // cache: what a later arrival's grain reads and where it lands are brought
    // in while this one is formed.
    constexpr size_t lookAhead = 2;
    for (size_t i = first; i < found; ++i)
    {
        if (i > first && (i - first) % grainsPerPart == 0 && !allowance.goOnWithin(stepWork))
        {
            collectedSlot = &slot;
            arrivalsFound = found;
            arrivalsDone = i;
            collectedEarliest = earliest;
            return false;
        }
        if (i + lookAhead < found)
        {
            const BeamArrival& later = arrivals[i + lookAhead];
            prefetchArrival(later, particles[later.beam], response, grainLength, B);
        }
        const BeamArrival& arrival = arrivals[i];
        const Particle& particle = particles[arrival.beam];
        if (!std::isfinite(arrival.time))
            continue;
        float absolute = 0.0f;
        const float sum = arrivalGains(arrival, particle.runs.data(), particle.runCount, particle.bandGains.data(),
                                       magnitudes, gains.data(), B, absolute);
        if (!std::isfinite(sum))
            continue;
        if (arrival.first != noGrain && sum != 0.0f)
        {
            const float most = 2.0f * absolute / float(grainLength); // no sample of the grain exceeds it
            if (loudest == nullptr || !(most < inaudibleLevel * *loudest))
            {
                // Only a grain that may peak above the loudest can become it.
                if (loudest != nullptr && most > *loudest)
                {
                    const float least = grainLeast(magnitudes, alternating, gains.data(), grainBins, grainLength);
                    if (least > *loudest && std::isfinite(least))
                        *loudest = least;
                }
                // The grain's spectrum, the arrival spectrum times the gains (the
                // grain record's bins beyond stay zero), shaped straight into the
                // transform.
                grain.fft->ifftAddShaped(response + arrival.first, arrivalSpec.real.data(), arrivalSpec.imag.data(),
                                         gains.data(), grainBins);
            }
        }
        if (arrival.time < earliest)
            earliest = arrival.time;
    }
    slot.computedSeconds = earliest;
    // Every beam of the first iteration arrives at once, over the direct
    // path: where that grain ends (or would end, hidden) is where the new
    // response can first be heard whole.
    if (iteration == 1)
        slot.firstArrivalEnds(grainEnd(grain.sampleRate * earliest, grainLength));
    return true;
}
