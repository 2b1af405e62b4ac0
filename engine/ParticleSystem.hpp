#pragma once

#include "NoiseSpectrum.hpp"
#include "Pos.hpp"

#include <cstdint>
#include <vector>

struct Atmosphere;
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
};

// The tracer of one source: computes the impulse responses from the source to
// every microphone into the pairs' ConvolutionSlots. Runs on the audio thread
// inside the block processing, under the Engine's shared lock. Placeholder until
// the tracer lands: it starts and stops at once, leaving silent responses.
class ParticleSystem
{
public:
    ParticleSystem();
    ~ParticleSystem();

    // Starts a trace for the source at sourceIndex of the room's sources.
    void init(SourceModel& source, RoomModel& room, int binCount, int sourceIndex, float sampleRate);

    // Continues the trace, keeping responses lookAheadSeconds ahead of streaming.
    void step(Atmosphere& atmosphere, int sourceIndex, float lookAheadSeconds, float sampleRate);

    int32_t binCount = -1;                       // frequency bins of the trace
    int32_t particleCount = 360;                 // beams
    int32_t maxIterations = 1000;                // iteration cap of one trace
    bool running = true;                         // stepped only while set
    BakedIntensityGaussian* intensityTable = nullptr; // not owned
    float invPi = 0.31830987f;
    float twoPi = 6.2831855f;
    float twoOverPi = 0.63661975f;
    float halfPi = 1.5707964f;
    RoomModel* room = nullptr;                   // room of the trace; not owned
    int32_t iteration = 0;                       // iterations done in the current trace
    std::vector<Particle> particles;             // beams, linked into a ring
    NoiseSpectrum impulse;                       // the impulse spectrum
    NoiseSpectrum noise;                         // this iteration's noise spectrum
    NoiseSpectrum grain;                         // scratch of one arrival's grain
    NoiseSpectrum* arrivalSpectrum = &impulse;   // spectrum this iteration's grains use
    std::vector<float> gains;                    // per-bin gains of one arrival (scratch)
};
