#pragma once

// The particle tracer of one sound source.
//
// It sends particleCount beams (one per degree) out of the source and follows
// them from wall to wall. Each tracing iteration moves every beam one leg; then
// every microphone collects from every beam the sound its latest leg sends
// towards it: one grain per beam, shaped per frequency bin by distance, beam
// width, beam intensity, air absorption, the source's emission pattern, the
// walls' reflectivity and the microphone's polar pattern, added into the pair's
// impulse response (ConvolutionSlot::impulseResponse) at the arrival time.
//
// Who calls it: Engine::process, on the audio thread of the instance that owns
// the source, under the shared hold of RoomModel::lock. init() restarts the
// trace; step() continues it once per audio block. Several instances trace at
// once on their own threads: a tracer writes only its own source's slots and
// reads the room, the atmosphere, the patterns and the intensity table, which
// change only under the exclusive hold. Owned by Engine::particleSystems at its
// source's position and deleted with its source.
//
// The Engine counts its running tracers (Engine::runningTracers): a tracer given that count raises it when
// a trace starts (init) and lowers it when the trace ends (step, stop) or the
// tracer is deleted, so no path leaves a finished or deleted trace counted.
// Clearing running from outside leaves it counted until the next init, step,
// stop or deletion: use stop().
//
// Values that are not finite (a microphone on a leg start, a degenerate
// atmosphere, a missing table) never become an index or a gain: the arrival is
// dropped instead. A trace that cannot go on (no speed of sound) or that hits
// the iteration cap finishes at once, so that streaming carries the response as
// far as it got, with zeros beyond.
//
// Cost: an iteration is dominated by the collection, one grain (a 256-point
// inverse transform in double) per beam and microphone: about 2900 grains with
// eight microphones. What does not depend on the microphone is kept with the
// beam (its table columns as runs of equal columns, Particle::runs) or shared
// between beams (the wall losses' arctangents); the per-bin work runs on the
// SIMD kernels (ParticleKernels.hpp). The gains are those of the plain per-bin
// arithmetic, bit for bit.
//
// Grains too quiet to matter are left out: a grain whose every sample lies
// below inaudibleLevel (2^-24, the float rounding step) times the peak of its
// microphone's loudest grain so far is not transformed, and one that cannot
// get there by the peaks of its gains' factors (the beam's band gains, the air
// and pattern rows, the table's widest share) has no gains formed either.
// Late in a long trace most grains are that quiet; what they would have added
// stays far below the rounding of the response's loud part (the response's
// peak times a small multiple of 2^-24). Which grains go is decided in beam
// order, so it does not depend on how the work is split over calls.

#include "NoiseSpectrum.hpp"
#include "Pos.hpp"
#include "TracerKernels.hpp"

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

struct Atmosphere;
struct ConvolutionSlot;
struct MicModel;
struct Pattern;
struct RoomModel;
struct SourceModel;
struct WallModel;
class BakedIntensityGaussian;

// One end of a beam's leg.
struct ParticleState
{
    Pos position;               // metres
    Pos direction;              // unit vector of travel
    WallModel* wall = nullptr;  // wall at this position, null for none
    float time = 0.0f;          // travel time from the source, s
    float width = 0.0f;         // beam width, m
    float spread = 0.0f;        // angular spread between ring neighbours, units of pi
};

// One beam of the tracer, linked into a ring with its neighbours.
struct Particle
{
    Particle* prev = nullptr;       // ring neighbour (i - 1)
    Particle* next = nullptr;       // ring neighbour (i + 1)
    ParticleState current;          // the beam at the end of its latest move
    ParticleState legStart;         // the beam at the start of its latest move
    float growth = 0.0f;            // growth rate of the beam width over the leg, m/s
    int32_t moves = 0;              // moves made in the current trace
    bool alive = true;              // still takes part in the collection
    std::vector<float> bandGains;   // emission gain times reflectivities met, per bin
    std::vector<float> scatterSum;  // running sum of scattering values met, per bin
    std::vector<float> spread;      // angular spread per bin, 0..1
    float bandPeak = 1.0f;          // largest |bandGains| (infinite when one is not a number)
    std::vector<tracer::ColumnRun> runs; // table column of each bin's spread, as runs (follows spread)
    size_t runCount = 0;            // runs in use
};

// An arrival whose geometry the collection has worked out and whose gains
// and grain are still to come. The collection finds every beam's arrival
// first, then forms the grains, asking the cache for a later arrival's
// table rows and place in the response while it shapes the current one.
struct BeamArrival
{
    size_t beam = 0;                      // index into ParticleSystem::particles
    size_t first = 0;                     // the grain's first sample in the response, or none
    float time = 0.0f;                    // arrival time, s
    float level = 0.0f;                   // the gains' factor of distance and beam width
    const float* upperIntegral = nullptr; // intensity table rows of the angles bounding the microphone
    const float* lowerIntegral = nullptr;
    const float* airNear = nullptr;       // air attenuation rows around the travelled distance
    const float* airFar = nullptr;
    float nearWeight = 0.0f;              // and their weights
    float farWeight = 0.0f;
    const float* pattern = nullptr;       // the microphone pattern's row for the arrival's direction
    size_t patternBins = 0;               // bins the row covers (beyond, the factor is 1)
};

class ParticleSystem
{
public:
    // Construction values; refers to the process-wide beam intensity table,
    // which the first construction in the process builds. runningCount, when
    // given, counts this tracer while its trace runs; it must outlive the tracer.
    explicit ParticleSystem(std::atomic<int32_t>* runningCount = nullptr);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // Starts a trace for the source at sourceIndex of the room's sources: new
    // spectra and beams, iteration 0, and in every microphone's slot at
    // sourceIndex a zeroed response, computed and pushed times 0 and a crossfade
    // from the response heard so far. Every microphone must hold a slot there.
    void init(SourceModel& source, RoomModel& room, int binCount, int sourceIndex, float sampleRate);

    // Makes the per-bin storage of up to `beams` more beams for traces of
    // binCount bins, ahead of the first init, so that a new tracer's memory
    // can be made over several calls; true once every beam has it. init makes
    // whatever is still missing.
    bool prepareBeams(int binCount, size_t beams);

    // What one step may do: asked between two parts of the step's work (an
    // iteration's moves, one microphone's collection) whether the step goes
    // on, with the beam passes done so far (the moves cost particleCount, and
    // so does the collection at each microphone). Every step does its least
    // work unasked: the moves or one microphone's collection, and one that
    // begins with the moves also collects one microphone.
    class StepAllowance
    {
    public:
        virtual bool goOn(int64_t workDone) = 0;
        // Asked where the step may also stop, though its least work is not
        // done or a part is half done: after a resumed step's first
        // microphone, and between runs of grainsPerPart grains of one
        // microphone's collection (the next call goes on with its grains).
        // An allowance that counts whole parts only says yes.
        virtual bool goOnWithin(int64_t workDone)
        {
            (void)workDone;
            return true;
        }

    protected:
        ~StepAllowance() = default;
    };

    // Continues the trace: one iteration, then more while some microphone's
    // finished response is less than lookAheadSeconds ahead of what has been
    // streamed, as far as the allowance lets it. Once the allowance says no,
    // the call returns, between two microphones or right after the moves if
    // need be, and the next call resumes there (collecting, nextMic). Clears
    // running when the trace is done.
    void step(Atmosphere& atmosphere, int sourceIndex, float lookAheadSeconds, float sampleRate,
              StepAllowance& allowance);
    // The same with the allowance a count of beam passes: the step goes on
    // while it has done less than workBudget.
    void step(Atmosphere& atmosphere, int sourceIndex, float lookAheadSeconds, float sampleRate,
              int64_t workBudget = std::numeric_limits<int64_t>::max());

    // Ends the trace where it is: running cleared, no longer counted. The
    // responses keep what was traced.
    void stop();

    static constexpr int32_t particleCount = 360;   // beams
    // Grains of one microphone's collection between two questions to the
    // allowance (goOnWithin): a collection costs several times a short host
    // block's tracing time early in a trace.
    static constexpr size_t grainsPerPart = 24;
    static constexpr float invPi = 0.31830987f;      // 1/pi in single precision
    static constexpr float twoPi = 6.2831855f;       // 2 pi
    static constexpr float twoOverPi = 0.63661975f;  // 2/pi
    static constexpr float halfPi = 1.5707964f;      // pi/2
    static constexpr size_t atanCacheWays = 8;       // cached scattering sums per bin

    int32_t binCount = -1;                       // frequency bins of the trace
    int32_t maxIterations = 1000;                // iteration cap of one trace (tests lower it)
    float inaudibleLevel = 0x1p-24f;             // grains below this share of their microphone's loudest are left out (0: none)
    bool running = true;                         // stepped only while set
    BakedIntensityGaussian* intensityTable = nullptr; // the process-wide table; not owned
    RoomModel* room = nullptr;                   // room of the trace; not owned
    int32_t iteration = 0;                       // iterations done in the current trace
    std::vector<Particle> particles;             // beams, linked into a ring
    NoiseSpectrum impulse;                       // the impulse spectrum
    NoiseSpectrum noise;                         // this iteration's noise spectrum
    NoiseSpectrum grain;                         // scratch of one arrival's grain
    NoiseSpectrum* arrivalSpectrum = &impulse;   // spectrum this iteration's grains use
    std::vector<float> gains;                    // per-bin gains of one arrival, and 3 values of room (scratch)
    std::vector<float> diffuseSpread;            // the spread of a beam seen only from its end, per bin
    std::vector<tracer::ColumnRun> diffuseRuns;  // the table columns of diffuseSpread, as runs
    size_t diffuseRunCount = 0;                  // runs in diffuseRuns
    std::vector<uint16_t> columnScratch;         // the columns of one spread (scratch of updateColumns)
    std::vector<float> scatterKeys;              // scatterAngle's cache: sums, atanCacheWays per bin
    std::vector<double> scatterValues;           // scatterAngle's cache: their arctangents
    std::vector<float> scatterRowSums;           // scatterAngles' last row of sums
    std::vector<double> scatterRowAngles;        // and its arctangents
    bool scatterRowKnown = false;                // the last row is set
    int32_t stepIterations = 0;                  // iterations completed by the latest step call
    int64_t stepWork = 0;                        // beam passes done by the latest step call
    int64_t traceWork = 0;                       // beam passes done by all steps since init
    bool collecting = false;                     // the latest iteration's moves are done, its collection not
    size_t nextMic = 0;                          // next microphone to collect while collecting

private:
    // step's work; step then brings the running count in line with running.
    void continueTrace(Atmosphere& atmosphere, int sourceIndex, float lookAheadSeconds, float sampleRate,
                       StepAllowance& allowance);
    // Raises or lowers *runningCount so that it counts this tracer exactly
    // while running is set.
    void countRunning();

    std::atomic<int32_t>* runningCount = nullptr; // the Engine's count of running tracers; not owned
    bool counted = false;                         // this tracer is in *runningCount

    // The wall losses' arctangent of a scattering sum, per bin: beams that met
    // the same walls share their sums, so most are looked up, not computed.
    double scatterAngle(size_t bin, float scatterSum);
    // The arctangents of a whole row of scattering sums; a row equal to the
    // last one asked for (beams that met the same walls) is not looked at again.
    const double* scatterAngles(const float* sums);
    // Sets the particle's column runs from its spread.
    void updateColumns(Particle& particle);

    // One tracing iteration's parts, in order.
    void moveParticles(float speedOfSound);
    void measureBeams();
    void applyWallLosses();
    // The collection of one microphone (room->mics[nextMic]) into its slot,
    // clearing the slot's response ahead of its grains; its loudest grain so
    // far is loudestGrain[nextMic]. In the first iteration it tells the slot
    // where the direct sound ends (ConvolutionSlot::firstArrivalEnds).
    // Between runs of grainsPerPart grains it asks the allowance (goOnWithin)
    // and may stop there: false then, and the next call goes on with the same
    // arrivals.
    bool collectMicrophone(const MicModel& mic, ConvolutionSlot& slot, const Atmosphere& atmosphere,
                           StepAllowance& allowance);

    // Works out the arrivals of one microphone into arrivals; returns how many
    // want a grain. Lowers earliest by the arrivals that need no grain: those
    // hidden from the microphone and those whose grain could not reach
    // quietBelow (any sample), judged by the peaks of the gains' factors and
    // spectrumSum, the sum of the arrival spectrum's magnitudes.
    size_t findArrivals(const MicModel& mic, const Atmosphere& atmosphere, size_t responseLength,
                        float quietBelow, float spectrumSum, float& earliest);
    std::vector<BeamArrival> arrivals;     // collectMicrophone's arrivals (scratch, one per beam)
    std::vector<float> arrivalMagnitudes;  // |S_k| of the arrival spectrum S (scratch of collectMicrophone)
    std::vector<float> arrivalAlternating; // (-1)^k Re S_k (scratch of collectMicrophone)
    std::vector<float> loudestGrain;       // per microphone: the least peak of its loudest grain in this trace
    const ConvolutionSlot* collectedSlot = nullptr; // the slot of a collection stopped within its grains; null: none
    size_t arrivalsFound = 0;              // that collection's arrivals with a grain
    size_t arrivalsDone = 0;               // of them, those collected
    float collectedEarliest = 0.0f;        // its earliest arrival so far, s

    // True when some microphone's slot is less than lookAheadSeconds ahead.
    bool someSlotBehind(int sourceIndex, float lookAheadSeconds) const;
    // Clears running when every slot is finished; with streamRest, first marks
    // every slot finished (the trace ends early and the rest streams as it is).
    void finish(int sourceIndex, bool streamRest);

    // The slot of a microphone at the source's position, or null.
    static ConvolutionSlot* slotAt(const MicModel& mic, int sourceIndex);
    // True when the wall pointer lies in the current wall list.
    bool wallInRoom(const WallModel* wall) const;
};

// The process-wide beam intensity table, built once on first use (thread-safe).
BakedIntensityGaussian* sharedIntensityTable();

// The pattern's row of linear gains for the unit direction d seen from an
// orientation o (no interpolation), and in rowBins how many of the first bins
// it covers (bins beyond keep gain 1). A direction whose angle is not a number
// takes row 0; a pattern without a grid gives null and 0.
const float* patternRow(const Pattern* pattern, Pos orientation, Pos d, int bins, int& rowBins);

// Multiplies the first bins gains by the pattern's row for d seen from o.
void applyPatternRow(const Pattern* pattern, Pos orientation, Pos d, float* gains, int bins);
