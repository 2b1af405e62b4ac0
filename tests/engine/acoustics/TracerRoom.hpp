#pragma once

// A small room for driving one ParticleSystem directly: walls with derived
// tables, microphones that each hold one slot for source position 0, and an
// air whose attenuation is flat (1.0 in every row and bin), so that expected
// levels follow from the geometry alone.

#include "Atmosphere.hpp"
#include "ConvolutionSlot.hpp"
#include "ParticleSystem.hpp"
#include "Pattern.hpp"
#include "RoomModel.hpp"

#include <cmath>
#include <memory>
#include <vector>

// A wall from a to b with the tables Engine::update would derive: flat
// reflectivity and scattering over every bin.
inline WallModel derivedWall(Pos a, Pos b, float reflectivity = 0.9f, float scattering = 0.0f, int bins = 128)
{
    WallModel wall;
    wall.start.pos = a;
    wall.end.pos = b;
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    wall.direction = Pos{dx / len, dy / len, true};
    wall.normal = Pos{-dy / len, dx / len, true};
    wall.reflectivityPerBin.assign(size_t(bins), reflectivity);
    wall.scatteringPerBin.assign(size_t(bins), scattering);
    wall.dirty = false;
    return wall;
}

struct TracerRoom
{
    static constexpr int bins = 128;
    static constexpr float sampleRate = 48000.0f;
    static constexpr float speedOfSound = 345.66f;

    RoomModel room;
    Atmosphere air;
    std::unique_ptr<ParticleSystem> tracer = std::make_unique<ParticleSystem>();

    TracerRoom()
    {
        air.dirty = false;
        air.speedOfSound = speedOfSound;
        air.rowCount = 100;
        air.rowsPerMetre = 0.01f;
        air.absorption.assign(100, std::vector<float>(bins, 1.0f));
        room.sources.emplace_back();
        room.sources[0].pos = Pos{0.0f, 0.0f, true};
        room.sources[0].pattern = omniPattern();
        omniPattern()->prepare(bins, 100, sampleRate);
    }

    void addWall(Pos a, Pos b, float reflectivity = 0.9f, float scattering = 0.0f)
    {
        room.walls.push_back(derivedWall(a, b, reflectivity, scattering));
    }

    // Four walls around the rectangle, counter-clockwise.
    void addBox(float x0, float y0, float x1, float y1, float reflectivity = 0.9f, float scattering = 0.0f)
    {
        addWall({x0, y0, true}, {x1, y0, true}, reflectivity, scattering);
        addWall({x1, y0, true}, {x1, y1, true}, reflectivity, scattering);
        addWall({x1, y1, true}, {x0, y1, true}, reflectivity, scattering);
        addWall({x0, y1, true}, {x0, y0, true}, reflectivity, scattering);
    }

    MicModel& addMic(Pos pos)
    {
        MicModel mic;
        mic.pos = pos;
        mic.pattern = omniPattern();
        mic.slots.push_back(std::make_unique<ConvolutionSlot>());
        room.mics.push_back(std::move(mic));
        return room.mics.back();
    }

    ConvolutionSlot& slot(size_t mic) { return *room.mics[mic].slots[0]; }
    std::vector<float> response(size_t mic)
    {
        const fftconvolver::ZeroedSamples& r = room.mics[mic].slots[0]->impulseResponse;
        return std::vector<float>(r.begin(), r.end());
    }

    void start(float rate = sampleRate) { tracer->init(room.sources[0], room, bins, 0, rate); }

    // Steps until the trace stops or the step count runs out.
    void traceToEnd(int maxSteps = 2000, float rate = sampleRate)
    {
        for (int i = 0; i < maxSteps && tracer->running; ++i)
            tracer->step(air, 0, 0.1f, rate);
    }
};
