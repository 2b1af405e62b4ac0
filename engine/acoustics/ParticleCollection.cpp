// The collection step of the tracer: what every microphone hears of every beam
// after an iteration, added into the pair's impulse response as one grain per
// beam.

#include "ParticleSystem.hpp"

#include "Atmosphere.hpp"
#include "BakedIntensityGaussian.hpp"
#include "ConvolutionSlot.hpp"
#include "RoomModel.hpp"
#include "TracerGeometry.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The air attenuation rows around a travelled distance and their weights.
struct AirRows
{
    const float* near = nullptr;
    const float* far = nullptr;
    float nearWeight = 0.0f;
    float farWeight = 0.0f;
};

bool airRows(const Atmosphere& atmosphere, float rowF, size_t bins, AirRows& air)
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
    air.near = near.data();
    air.far = far.data();
    air.nearWeight = f > 1.0f ? 0.0f : 1.0f - f;
    air.farWeight = f > 1.0f ? 1.0f : f;
    return true;
}

// The per-bin gains of one arrival into out, each formed as
// R * intensity * air * pattern * bandGains in that order (the pattern only
// over its first patternBins bins; beyond, its factor is 1), four bins at a
// time where the processor allows (the same operations, so the same values).
// Returns a sum of the gains that is finite and not zero exactly when their
// sum in bin order is: with a negative gain among them (a painted wall's
// curve may go below zero) it is that sum.
float arrivalGains(float R, const float* upperIntegral, const float* lowerIntegral, const uint16_t* columns,
                   const AirRows& air, const float* pattern, size_t patternBins, const float* bandGains,
                   float* __restrict out, size_t bins)
{
    const float nearWeight = air.nearWeight;
    const float farWeight = air.farWeight;
    const float* __restrict near = air.near;
    const float* __restrict far = air.far;
    size_t k = 0;
    float sum = 0.0f;
    float lowest = 0.0f;
#if defined(__SSE2__)
    const __m128 r = _mm_set1_ps(R);
    const __m128 nearW = _mm_set1_ps(nearWeight);
    const __m128 farW = _mm_set1_ps(farWeight);
    __m128 sums = _mm_setzero_ps();
    __m128 least = _mm_setzero_ps();
    for (; k + 4 <= bins; k += 4)
    {
        const uint16_t* c = columns + k;
        const __m128 upper = _mm_setr_ps(upperIntegral[c[0]], upperIntegral[c[1]], upperIntegral[c[2]],
                                         upperIntegral[c[3]]);
        const __m128 lower = _mm_setr_ps(lowerIntegral[c[0]], lowerIntegral[c[1]], lowerIntegral[c[2]],
                                         lowerIntegral[c[3]]);
        __m128 g = _mm_mul_ps(r, _mm_sub_ps(upper, lower));
        g = _mm_mul_ps(g, _mm_add_ps(_mm_mul_ps(nearW, _mm_loadu_ps(near + k)),
                                     _mm_mul_ps(farW, _mm_loadu_ps(far + k))));
        if (k + 4 <= patternBins)
            g = _mm_mul_ps(g, _mm_loadu_ps(pattern + k));
        else if (k < patternBins)
            g = _mm_mul_ps(g, _mm_setr_ps(pattern[k], k + 1 < patternBins ? pattern[k + 1] : 1.0f,
                                          k + 2 < patternBins ? pattern[k + 2] : 1.0f, 1.0f));
        g = _mm_mul_ps(g, _mm_loadu_ps(bandGains + k));
        _mm_storeu_ps(out + k, g);
        sums = _mm_add_ps(sums, g);
        least = _mm_min_ps(least, g); // a NaN lane stays NaN: the sum is not finite then anyway
    }
    float lanes[4];
    _mm_storeu_ps(lanes, sums);
    sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    _mm_storeu_ps(lanes, least);
    lowest = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
#endif
    for (; k < bins; ++k)
    {
        float g = R * (upperIntegral[columns[k]] - lowerIntegral[columns[k]]);
        g *= nearWeight * near[k] + farWeight * far[k];
        if (k < patternBins)
            g *= pattern[k];
        g *= bandGains[k];
        out[k] = g;
        sum += g;
        lowest = std::min(lowest, g);
    }
    if (lowest < 0.0f)
    {
        // Gains of both signs may cancel: only the sum in bin order tells.
        sum = 0.0f;
        for (size_t b = 0; b < bins; ++b)
            sum += out[b];
    }
    return sum;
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

// What a beam's gains read besides the shared tables: its columns and band gains.
void prefetchBeam(const Particle& particle, size_t bins)
{
    if (bins == 0 || particle.columns.size() < bins || particle.bandGains.size() < bins)
        return;
    prefetchRange<0>(particle.columns.data(), bins);
    prefetchRange<0>(particle.bandGains.data(), bins);
}

} // namespace

void ParticleSystem::collectMicrophone(const MicModel& mic, ConvolutionSlot& slot, const Atmosphere& atmosphere)
{
    const BakedIntensityGaussian& table = *intensityTable;
    const size_t B = size_t(binCount);
    const float c = atmosphere.speedOfSound;
    const float q = float(std::pow(double(2.0f / 3.0f), double(iteration - 1)));
    const float beamShare = float(pi) / float(particleCount);
    const double halfBeam = pi / double(particleCount);
    const Pos micPos = mic.pos;
    const NoiseSpectrum& arrivalSpec = *arrivalSpectrum;
    const size_t grainLength = grain.fftSize;
    const size_t grainBins = std::min({B, grain.real.size(), grain.imag.size(), arrivalSpec.real.size(),
                                       arrivalSpec.imag.size()});
    const size_t responseLength = slot.impulseResponse.size();
    float earliest = 100.0f;

    for (size_t n = 0; n < particles.size(); ++n)
    {
        Particle& particle = particles[n];
        // Many sources' convolutions between two steps leave little of the
        // beams and the responses in the cache: what the next beam's gains
        // read, and where this arrival's grain lands, are brought in while
        // its geometry and gains are worked out.
        if (n + 1 < particles.size())
            prefetchBeam(particles[n + 1], B);
        if (!particle.alive || !particle.prev->alive || !particle.next->alive)
            continue;
        const ParticleState& start = particle.legStart;
        const Pos p = start.position;
        const Pos delta = micPos - p;
        const float dist = length(delta);
        const float toMic = dist / c;
        const float arrival = start.time + toMic;
        const size_t first = grainStart(grain.sampleRate * arrival, grainLength, responseLength);
        if (first != noGrain)
            prefetchRange<1>(slot.impulseResponse.data() + first, grainLength);

        const Occlusion hidden = occlusion(room->walls, p, particle.current.position, micPos);
        if (hidden.fromStart && hidden.fromHere)
        {
            if (arrival < earliest)
                earliest = arrival;
            continue;
        }
        if (hidden.fromStart)
        {
            // Seen only round the corner: the beam reaches the microphone diffusely.
            std::copy(diffuseSpread.begin(), diffuseSpread.end(), particle.spread.begin());
            std::copy(diffuseColumns.begin(), diffuseColumns.end(), particle.columns.begin());
        }

        // Distance and beam width: pure spherical spreading in the first iteration,
        // moving towards the beam's width at the microphone later on.
        const float travelled = c * arrival;
        float R = q / (travelled * travelled);
        if (q != 1.0f)
            R += (1.0f - q) * beamShare / (toMic * particle.growth + start.width);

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
        AirRows air;
        if (!intensityRow(table, lower, lowerRow) || !intensityRow(table, upper, upperRow) ||
            !airRows(atmosphere, travelled * atmosphere.rowsPerMetre, B, air))
            continue;
        const float* upperIntegral = table.integralX[upperRow].data();
        const float* lowerIntegral = table.integralX[lowerRow].data();

        // Microphone pattern, looked up for the direction the sound comes from.
        const Pos fromSource = p - micPos;
        const float fromLength = length(fromSource);
        int patternBins = 0;
        const float* pattern = patternRow(mic.pattern, mic.orientation,
                                          point(fromSource.x / fromLength, fromSource.y / fromLength), binCount,
                                          patternBins);

        // Per bin, in this order: distance and width, beam intensity (the column
        // of the bin's spread), air, microphone pattern, emission and walls.
        const size_t patternCount = size_t(std::max(patternBins, 0));
        const float sum = arrivalGains(R, upperIntegral, lowerIntegral, particle.columns.data(), air,
                                       pattern, patternCount, particle.bandGains.data(), gains.data(), B);
        if (!std::isfinite(arrival) || !std::isfinite(sum))
            continue;

        if (first != noGrain && sum != 0.0f)
        {
            // The grain's spectrum, the arrival spectrum times the gains (the
            // grain record's bins beyond stay zero), shaped straight into the
            // transform.
            grain.fft->ifftAddShaped(slot.impulseResponse.data() + first, arrivalSpec.real.data(),
                                     arrivalSpec.imag.data(), gains.data(), grainBins);
        }
        if (arrival < earliest)
            earliest = arrival;
    }
    slot.computedSeconds = earliest;
}
