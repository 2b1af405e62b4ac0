#pragma once

// Rooms whose traced responses are kept as a reference (TracerResponseReference.hpp):
// the tracer's speed-ups must leave what it writes into the slots as it was.
// Each scene uses every path of the collection: walls whose reflectivity and
// scattering vary over the bins, a partition that hides one microphone from
// some leg starts (the diffuse arrival), directional source and microphone
// patterns, and the real air.

#include "PatternTables.hpp"
#include "TracerRoom.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace tracerscenes
{

constexpr int sceneCount = 2;
constexpr int iterations = 24;     // traced iterations per scene
constexpr size_t stride = 29;      // every stride-th sample is kept
constexpr size_t keptSamples = 11136; // the first samples of each response that are compared

// A wall whose tables vary over the bins, as a painted curve makes them.
inline WallModel paintedWall(Pos a, Pos b, float reflectivityLow, float reflectivityHigh, float diffusivityHigh)
{
    WallModel wall = derivedWall(a, b);
    for (int k = 0; k < TracerRoom::bins; ++k)
    {
        const float f = float(k) / float(TracerRoom::bins - 1);
        wall.reflectivityPerBin[size_t(k)] = reflectivityLow + (reflectivityHigh - reflectivityLow) * f;
        wall.scatteringPerBin[size_t(k)] = float(std::tan(double(diffusivityHigh * f) * 3.14159265358979 / 2.0));
    }
    return wall;
}

// Builds scene n, traces it for the fixed number of iterations and returns the room.
inline std::unique_ptr<TracerRoom> traceScene(int n)
{
    auto t = std::make_unique<TracerRoom>();
    t->air.update(TracerRoom::bins, TracerRoom::sampleRate);
    t->air.dirty = false;
    const Pos corners[] = {{-2.0f, -1.5f, true}, {2.0f, -1.5f, true}, {2.0f, 1.5f, true}, {-2.0f, 1.5f, true}};
    for (int i = 0; i < 4; ++i)
    {
        if (n == 0)
            t->room.walls.push_back(paintedWall(corners[i], corners[(i + 1) % 4], 0.95f, 0.4f, 0.99f));
        else
            t->room.walls.push_back(paintedWall(corners[i], corners[(i + 1) % 4], 0.98f, 0.98f, 0.3f + 0.1f * float(i)));
    }
    // A partition between the source and the last microphone.
    t->room.walls.push_back(paintedWall({0.6f, -1.5f, true}, {0.6f, 0.4f, true}, 0.9f, 0.7f, 0.5f));

    Pattern* voice = sourcePattern(1);
    Pattern* sm57 = micPattern(1);
    voice->prepare(TracerRoom::bins, 100, TracerRoom::sampleRate);
    sm57->prepare(TracerRoom::bins, 100, TracerRoom::sampleRate);
    SourceModel& source = t->room.sources[0];
    source.pos = Pos{-1.2f, -0.7f, true};
    source.orientation = Pos{0.8f, 0.6f, true};
    source.pattern = n == 0 ? voice : omniPattern();
    t->addMic({-0.5f, 0.9f, true});
    MicModel& directional = t->addMic({0.2f, -0.4f, true});
    directional.pattern = sm57;
    directional.orientation = Pos{-0.6f, -0.8f, true};
    t->addMic({1.5f, -1.0f, true}); // behind the partition
    std::srand(unsigned(20 + n));
    t->start();
    // One iteration per call, never held back by the look-ahead.
    const int64_t oneIteration = int64_t(1 + t->room.mics.size()) * ParticleSystem::particleCount;
    while (t->tracer->iteration < iterations && t->tracer->running)
        t->tracer->step(t->air, 0, 1000.0f, TracerRoom::sampleRate, oneIteration);
    return t;
}

} // namespace tracerscenes
