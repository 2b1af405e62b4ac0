/*
 * The tracer's driver for one source. It sets up an even ring of beams around the source, then
 * advances the trace over as many calls as the allowance needs. Each iteration moves every beam to
 * its nearest wall and chooses the arrival spectrum: the impulse on the first iteration, a fresh
 * noise burst after that. It then measures beam widths, applies the losses of the walls the beams
 * left, and collects microphone by microphone. The members iteration, collecting, nextMic and
 * stepWork carry progress between calls, so a spent allowance pauses the trace mid-iteration and
 * the next call resumes there. The shared running count changes only through countRunning.
 */
#include "ParticleSystem.hpp"

#include "Atmosphere.hpp"
#include "BakedIntensityGaussian.hpp"
#include "ConvolutionSlot.hpp"
#include "Pattern.hpp"
#include "RoomModel.hpp"
#include "TracerGeometry.hpp"
#include "TracerKernels.hpp"
#include "TwoStageFFTConvolver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

using namespace tracer;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Makes the slot's response 7.5 s long on its first start (later starts keep
// the length the convolver was partitioned for; a sample-rate change sizes it
// anew, ConvolutionSlot::followSampleRate), zeroes it and starts a crossfade.
void restartSlot(ConvolutionSlot& slot, float sampleRate)
{
    slot.restartResponse(sampleRate);
}
} // namespace

// Function-local static: built on the first call, and every ParticleSystem constructed afterwards
// reads the same table.
BakedIntensityGaussian* sharedIntensityTable()
{
    static BakedIntensityGaussian table;
    return &table;
}

// The angle from o to d is wrapped into [0, 2π), scaled by rowsPerRadian and truncated, and
// anything past the end is lowered to the last row. For example, with 36 rows per 2π, 1 radian
// gives rowF 5.73 and row 5. rowBins is the least of bins, gridBins and the row's size, never
// below 0. With no pattern it is 0 and the result is null.
const float* patternRow(const Pattern* pattern, Pos o, Pos d, int bins, int& rowBins)
{
    rowBins = 0;
    if (pattern == nullptr || pattern->grid.empty())
        return nullptr;
    const size_t rows = pattern->grid.size();
    size_t row = 0;
    if (!pattern->uniformRows) // every row of an omni pattern is the same: no angle needed
    {
        float a = angleBetween(o, d);
        if (a < 0.0f)
            a += 6.2831855f;
        const float rowF = a * pattern->rowsPerRadian;
        if (rowF >= float(rows))
            row = rows - 1;
        else if (rowF >= 0.0f)
            row = size_t(rowF);
    }
    const std::vector<float>& gridRow = pattern->grid[row];
    rowBins = std::max(std::min<int>({bins, pattern->gridBins, int(gridRow.size())}), 0);
    return gridRow.data();
}

// A missing pattern leaves rowBins at 0, so the gains stay as they are.
void applyPatternRow(const Pattern* pattern, Pos o, Pos d, float* gains, int bins)
{
    int rowBins = 0;
    const float* row = patternRow(pattern, o, d, bins, rowBins);
    for (int k = 0; k < rowBins; ++k)
        gains[k] *= row[k];
}

// count may be null; countRunning then never touches a counter.
ParticleSystem::ParticleSystem(std::atomic<int32_t>* count)
    : intensityTable(sharedIntensityTable()), runningCount(count)
{
}

// Clearing running first makes a system still counted as running take itself off the shared count.
ParticleSystem::~ParticleSystem()
{
    running = false;
    countRunning();
}

// counted records what this system has added to the counter. Only a change of running moves it, so
// repeated calls add or subtract at most once. Relaxed ordering orders no other memory.
void ParticleSystem::countRunning()
{
    if (runningCount == nullptr || counted == running)
        return;
    counted = running;
    if (counted)
        runningCount->fetch_add(1, std::memory_order_relaxed);
    else
        runningCount->fetch_sub(1, std::memory_order_relaxed);
}

void ParticleSystem::stop()
{
    running = false;
    countRunning();
}

ConvolutionSlot* ParticleSystem::slotAt(const MicModel& mic, int sourceIndex)
{
    // Negative and out-of-range indices give null; the slot pointer itself may also be null.
    if (sourceIndex < 0 || size_t(sourceIndex) >= mic.slots.size())
        return nullptr;
    return mic.slots[size_t(sourceIndex)].get();
}

bool ParticleSystem::wallInRoom(const WallModel* wall) const
{
    if (wall == nullptr || room == nullptr || room->walls.empty())
        return false;
    // std::less_equal gives a total order even for unrelated pointers. The result is true only for
    // an address between the first and last wall.
    std::less_equal<const WallModel*> notAfter;
    return notAfter(room->walls.data(), wall) && notAfter(wall, &room->walls.back());
}

// Rebuilds all of the trace's state; bins below 1 are raised to 1.
void ParticleSystem::init(SourceModel& source, RoomModel& traceRoom, int bins, int sourceIndex, float sampleRate)
{
    running = true;
    binCount = std::max(bins, 1);
    const size_t B = size_t(binCount);
    impulse.initImpulse(B, sampleRate);
    noise.init(B, sampleRate, 1.0f);
    grain.initZero(B, sampleRate);
    arrivalSpectrum = &impulse;
    // The three spare values are the room arrivalGains' out needs beyond the bins.
    gains.assign(B + 3, 0.0f);
    diffuseSpread.resize(B);
    // The diffuse spread halves every B/10 bins: with B = 128, bin 0 is 1 and bin 64 is 2^-5.
    for (size_t k = 0; k < B; ++k)
        diffuseSpread[k] = std::exp2(-10.0f * float(k) / float(B));
    columnScratch.resize(B);
    diffuseRuns.resize(B);
    diffuseRunCount = spreadRuns(*intensityTable, diffuseSpread.data(), B, columnScratch.data(), diffuseRuns.data());
    arrivalMagnitudes.assign(B, 0.0f);
    arrivalAlternating.assign(B, 0.0f);
    // One loudest-grain level per microphone, indexed by nextMic during collection.
    loudestGrain.assign(traceRoom.mics.size(), 0.0f);
    scatterKeys.assign(B * atanCacheWays, std::numeric_limits<float>::quiet_NaN()); // matches no sum
    scatterValues.assign(B * atanCacheWays, 0.0);
    scatterRowSums.assign(B, 0.0f);
    scatterRowAngles.assign(B, 0.0);
    scatterRowKnown = false;
    room = &traceRoom;

    for (MicModel& mic : room->mics)
    {
        if (ConvolutionSlot* slot = slotAt(mic, sourceIndex))
            restartSlot(*slot, sampleRate);
    }

    // Progress is reset, so the next continueTrace starts with the moves of iteration 1.
    iteration = 0;
    traceWork = 0;
    nextMic = 0;
    collecting = false;
    collectedSlot = nullptr;
    // step is the angle between neighbouring beams and spread0 = step / π = 2 / N. For N = 1000,
    // spread0 = 0.002 and scatter0 = tan(0.00314) ≈ 0.00314.
    const int32_t N = std::max(particleCount, 0);
    const float step = twoPi / float(N);
    const float spread0 = float(double(step) / pi);
    const float scatter0 = float(std::tan(pi / 2.0 * std::min(0.99, double(spread0))));
    particles.resize(size_t(N));
    arrivals.resize(size_t(N));
    float theta = 0.0f;
    for (int32_t i = 0; i < N; ++i)
    {
        // theta grows before use: the first beam points at angle step and the last at 2π.
        theta += step;
        Particle& particle = particles[size_t(i)];
        const Pos direction = point(float(std::cos(double(theta))), float(std::sin(double(theta))));
        particle.current = ParticleState{source.pos, direction, nullptr, 0.0f, 0.0f, 0.0f};
        particle.legStart = ParticleState{};
        particle.growth = 0.0f;
        particle.moves = 0;
        particle.alive = true;
        // The neighbours wrap around, so the ring closes: beam 0's prev is beam N-1.
        particle.prev = &particles[size_t((i - 1 + N) % N)];
        particle.next = &particles[size_t((i + 1) % N)];
        particle.bandGains.assign(B, 1.0f);
        particle.scatterSum.assign(B, scatter0);
        particle.spread.assign(B, spread0);
        particle.runs.resize(B);
        updateColumns(particle);
        // The source pattern shapes each beam's starting gains. bandPeak keeps their peak for the
        // quietness bound in findArrivals.
        applyPatternRow(source.pattern, source.orientation, direction, particle.bandGains.data(), binCount);
        particle.bandPeak = peakMagnitude(particle.bandGains.data(), B);
    }
    // running was set true above, so this adds the system to the shared count.
    countRunning();
}

// Sizes at most beams particles per call. It returns false while some remain unsized and true once
// every particle's arrays hold B values, so callers can spread the allocation over several calls.
bool ParticleSystem::prepareBeams(int bins, size_t beams)
{
    const size_t B = size_t(std::max(bins, 1));
    particles.resize(size_t(std::max(particleCount, 0)));
    size_t made = 0;
    for (Particle& particle : particles)
    {
        if (particle.bandGains.size() == B && particle.scatterSum.size() == B && particle.spread.size() == B &&
            particle.runs.size() == B)
            continue;
        if (made == beams)
            return false;
        // Written, not only reserved: the pages come now, not in init.
        particle.bandGains.assign(B, 1.0f);
        particle.scatterSum.assign(B, 0.0f);
        particle.spread.assign(B, 0.0f);
        particle.runs.resize(B);
        ++made;
    }
    return true;
}

void ParticleSystem::step(Atmosphere& atmosphere, int sourceIndex, float lookAheadSeconds, float sampleRate,
                          StepAllowance& allowance)
{
    continueTrace(atmosphere, sourceIndex, lookAheadSeconds, sampleRate, allowance);
    // stepWork counts only this call; traceWork totals the whole trace.
    traceWork += stepWork;
    countRunning();
}

void ParticleSystem::step(Atmosphere& atmosphere, int sourceIndex, float lookAheadSeconds, float sampleRate,
                          int64_t workBudget)
{
    struct Count final : StepAllowance
    {
        int64_t budget;
        explicit Count(int64_t b) : budget(b) {}
        // The budget allows work until workDone reaches it.
        bool goOn(int64_t workDone) override { return workDone < budget; }
    } count(workBudget);
    step(atmosphere, sourceIndex, lookAheadSeconds, sampleRate, count);
}

void ParticleSystem::continueTrace(Atmosphere& atmosphere, int sourceIndex, float lookAheadSeconds,
                                   float sampleRate, StepAllowance& allowance)
{
    stepIterations = 0;
    stepWork = 0;
    // Without a room or bins the trace stops without touching any slot.
    if (room == nullptr || binCount < 1)
    {
        running = false;
        return;
    }
    const float c = atmosphere.speedOfSound;
    if (!(c > 0.0f && c < 1.0e9f))
    {
        // No arrival time can be formed: the trace ends with what it has.
        finish(sourceIndex, true);
        return;
    }
    // At least 1, so moves and collections always add work.
    const int64_t beams = std::max<int64_t>(particleCount, 1);
    bool collectedThisCall = false; // some microphone's grains were collected in this call
    for (;;)
    {
        if (!collecting)
        {
            // A new iteration: its moves, its spectrum, the beams' widths and the
            // losses of the walls they leave.
            if (iteration >= maxIterations)
            {
                finish(sourceIndex, true);
                return;
            }
            // The first iteration begun in a call never asks the allowance.
            if (stepWork > 0 && !allowance.goOn(stepWork))
                return; // this call's allowance is spent; the trace goes on in the next block
            moveParticles(c);
            ++iteration;
            if (iteration == 1)
            {
                impulse.initImpulse(size_t(binCount), sampleRate);
                arrivalSpectrum = &impulse;
            }
            else
            {
                noise.init(size_t(binCount), sampleRate, 1.0f);
                arrivalSpectrum = &noise;
            }
            measureBeams();
            applyWallLosses();
            // The moves cost one unit per beam, and so does each microphone's collection.
            stepWork += beams;
            collecting = true;
            nextMic = 0;
        }
        // The collection, microphone by microphone; a spent budget leaves the
        // rest of the microphones (all of them, when it ran out with the moves)
        // to the next call. A call that began with the moves collects at least
        // one microphone.
        while (nextMic < room->mics.size())
        {
            // More than one unit of work done means a full check. Exactly one unit with a
            // collection done means this call resumed collection and has finished one microphone,
            // so only goOnWithin is asked. At zero, or right after the moves, a microphone is
            // always collected.
            if (stepWork > beams && !allowance.goOn(stepWork))
                return;
            if (stepWork == beams && collectedThisCall && !allowance.goOnWithin(stepWork))
                return;
            MicModel& mic = room->mics[nextMic];
            if (ConvolutionSlot* slot = slotAt(mic, sourceIndex))
            {
                collectedThisCall = true;
                // Stopped within its grains: nextMic is not advanced, so the next call resumes
                // this microphone.
                if (!collectMicrophone(mic, *slot, atmosphere, allowance))
                    return;
            }
            ++nextMic;
            stepWork += beams;
        }
        collecting = false;
        nextMic = 0;
        ++stepIterations;
        if (room->mics.empty())
        {
            running = false;
            return;
        }
        // Another iteration follows while some slot's computed time is less than lookAheadSeconds
        // ahead of what has been pushed.
        if (someSlotBehind(sourceIndex, lookAheadSeconds))
            continue;
        // Without streamRest this stops the trace only if every slot has already reached
        // maxSeconds.
        finish(sourceIndex, false);
        return;
    }
}

void ParticleSystem::moveParticles(float c)
{
    // The farthest a leg may go is the distance sound covers in 100 s.
    const float reach = 100.0f * c;
    for (Particle& particle : particles)
    {
        ParticleState& current = particle.current;
        particle.legStart = current;
        const Pos p = particle.legStart.position;
        const Pos v = current.direction;
        const Pos e = p + reach * v;
        const Pos r = e - p;
        current.wall = nullptr;
        current.position = e;
        // best starts at the full reach, so a leg that meets no wall ends at e.
        float best = length(e - p);
        for (WallModel& wall : room->walls)
        {
            // The wall just left is skipped, so a leg cannot hit it again at distance zero.
            if (&wall == particle.legStart.wall)
                continue;
            const Pos s = wall.start.pos;
            const Pos q = wall.end.pos - s;
            // t runs along the leg and u along the wall, both in [0, 1] for a real crossing. A
            // near-zero determinant means parallel lines, and that wall is skipped.
            const float det = q.y * r.x - q.x * r.y;
            if (std::fabs(double(det)) < 1e-8)
                continue;
            const double t = double(q.y * (s.x - p.x) - q.x * (s.y - p.y)) / double(det);
            const double u = double((s.x - p.x) * r.y - (s.y - p.y) * r.x) / double(det);
            if (!(t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0))
                continue;
            const Pos h = p + float(t) * r;
            const float distance = length(h - p);
            if (distance > best)
                continue;
            current.wall = &wall;
            current.position = h;
            best = distance;
        }
        // A beam dies at the second of two moves in a row that meet no wall.
        if (current.wall == nullptr && particle.moves >= 1 && particle.legStart.wall == nullptr)
            particle.alive = false;
        ++particle.moves;
        // A factor in [0.9, 1.1) when RAND_MAX is below 2^31. It scales the leg's travel time so
        // arrivals spread instead of lining up.
        const float jitter = 0.9f + 0.2f * float(std::rand()) / 2147483648.0f;
        if (current.wall != nullptr)
        {
            const Pos d = particle.legStart.direction;
            const Pos n = current.wall->normal;
            // Mirrors the incoming direction across the wall's normal.
            current.direction = d - (2.0f * dot(d, n)) * n;
        }
        // The new start is nudged 1 mm along the new direction, off the wall. The time below still
        // uses the unnudged distance.
        current.position = current.position + 0.001f * current.direction;
        current.time = particle.legStart.time + (best / c) * jitter;
    }
}

// w0 is the mean distance from the leg start to both neighbours' leg starts, and s0 their mean
// angular gap in units of π. The end width never falls below w0. growth is the widening per
// second: w0 = 0.2, w1 = 0.5 over 0.01 s gives 30. findArrivals uses it as toMic * growth + width.
void ParticleSystem::measureBeams()
{
    for (Particle& particle : particles)
    {
        const Particle& before = *particle.prev;
        const Particle& after = *particle.next;
        ParticleState& start = particle.legStart;
        const float w0 = 0.5f * (length(start.position - before.legStart.position) +
                                 length(start.position - after.legStart.position));
        const float s0 = 0.5f * (std::fabs(invPi * angleBetween(start.direction, before.legStart.direction)) +
                                 std::fabs(invPi * angleBetween(start.direction, after.legStart.direction)));
        start.width = w0;
        start.spread = s0;
        const float w1 = 0.5f * (length(particle.current.position - before.current.position) +
                                 length(particle.current.position - after.current.position));
        particle.current.width = w0 < w1 ? w1 : w0;
        particle.growth = particle.current.width == w0
                              ? 0.0f
                              : (particle.current.width - w0) / (particle.current.time - start.time);
    }
}

void ParticleSystem::applyWallLosses()
{
    const size_t B = size_t(binCount);
    for (Particle& particle : particles)
    {
        // Beams whose leg did not start at a wall keep their gains and spread.
        const WallModel* wall = particle.legStart.wall;
        // A wall list that changed since the move restarts the trace before the
        // next step; until then a stale pointer is never read.
        if (!wallInRoom(wall) || wall->reflectivityPerBin.size() < B || wall->scatteringPerBin.size() < B)
            continue;
        // The wall's reflectivity and scattering go into the beam's gains and scatter sums, and
        // the returned value becomes the new bandPeak.
        particle.bandPeak = multiplyAndAdd(particle.bandGains.data(), wall->reflectivityPerBin.data(),
                                           particle.scatterSum.data(), wall->scatteringPerBin.data(), B);
        const double s0 = particle.legStart.spread;
        // The spread is rebuilt from s0 and the scatter angles, then the intensity column runs
        // follow it.
        spreadFromAngles(s0, (1.0 - s0) * double(twoOverPi), scatterAngles(particle.scatterSum.data()),
                         particle.spread.data(), B);
        updateColumns(particle);
    }
}

const double* ParticleSystem::scatterAngles(const float* sums)
{
    const size_t B = size_t(binCount);
    // Beams after the same walls often carry identical sums, so a whole row repeated byte for byte
    // reuses the last angles.
    if (scatterRowKnown && std::memcmp(scatterRowSums.data(), sums, B * sizeof(float)) == 0)
        return scatterRowAngles.data();
    for (size_t k = 0; k < B; ++k)
        scatterRowAngles[k] = scatterAngle(k, sums[k]);
    std::memcpy(scatterRowSums.data(), sums, B * sizeof(float));
    scatterRowKnown = true;
    return scatterRowAngles.data();
}

double ParticleSystem::scatterAngle(size_t bin, float sum)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &sum, sizeof bits);
    static_assert(atanCacheWays == 8, "the hash below picks one of 8 ways");
    // The top three bits of a multiplicative hash of the float's bits pick one of eight ways per
    // bin. A miss overwrites that way.
    const size_t way = size_t(((bits ^ (bits >> 15)) * 0x9E3779B1u) >> 29);
    const size_t at = bin * atanCacheWays + way;
    if (scatterKeys[at] == sum) // a sum that is not a number matches nothing
        return scatterValues[at];
    // The angle is atan(sum · π/2).
    const double angle = std::atan(double(sum) * double(halfPi));
    scatterKeys[at] = sum;
    scatterValues[at] = angle;
    return angle;
}

void ParticleSystem::updateColumns(Particle& particle)
{
    // The smallest array bounds the bins, so a beam sized for other bins is never overrun.
    const size_t bins = std::min({particle.spread.size(), particle.runs.size(), columnScratch.size()});
    particle.runCount =
        spreadRuns(*intensityTable, particle.spread.data(), bins, columnScratch.data(), particle.runs.data());
}

bool ParticleSystem::someSlotBehind(int sourceIndex, float lookAheadSeconds) const
{
    for (const MicModel& mic : room->mics)
    {
        const ConvolutionSlot* slot = slotAt(mic, sourceIndex);
        if (slot != nullptr && slot->computedSeconds - slot->pushedSeconds < lookAheadSeconds)
            return true;
    }
    return false;
}

// With streamRest every slot short of maxSeconds (a NaN one included) is set to it, so the trace
// stops. Otherwise it stops only once all slots reached maxSeconds. With no room it always stops.
void ParticleSystem::finish(int sourceIndex, bool streamRest)
{
    bool finished = true;
    if (room != nullptr)
    {
        for (MicModel& mic : room->mics)
        {
            ConvolutionSlot* slot = slotAt(mic, sourceIndex);
            if (slot == nullptr)
                continue;
            if (streamRest && !(slot->computedSeconds >= slot->maxSeconds))
                slot->computedSeconds = slot->maxSeconds;
            if (!(slot->computedSeconds >= slot->maxSeconds))
                finished = false;
        }
    }
    if (finished)
        running = false;
}
