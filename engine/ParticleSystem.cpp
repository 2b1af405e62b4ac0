/*
 * Init records the room and bin count and resets iteration; the first step clears running, so each
 * trace ends there.
 */
#include "ParticleSystem.hpp"

#include "RoomModel.hpp"

ParticleSystem::ParticleSystem() = default;
ParticleSystem::~ParticleSystem() = default;

void ParticleSystem::init(SourceModel&, RoomModel& traceRoom, int bins, int, float)
{
    room = &traceRoom;
    binCount = bins;
    iteration = 0;
    running = true;
}

void ParticleSystem::step(Atmosphere&, int, float, float)
{
    running = false;
}
