#include "TracerRoom.hpp"

#include "AudioFFT.hpp"
#include "BakedIntensityGaussian.hpp"
#include "TracerGeometry.hpp"
#include "TransformCounter.hpp"
#include "TwoStageFFTConvolver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

size_t firstNonZero(const std::vector<float>& response)
{
    const auto it = std::find_if(response.begin(), response.end(), [](float v) { return v != 0.0f; });
    return size_t(it - response.begin());
}

size_t peakIndex(const std::vector<float>& response)
{
    const auto it = std::max_element(response.begin(), response.end(),
                                     [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    return size_t(it - response.begin());
}

bool allFinite(const std::vector<float>& response)
{
    return std::all_of(response.begin(), response.end(), [](float v) { return std::isfinite(v); });
}
} // namespace

TEST(ParticleSystem, InitAimsBeamsOneDegreeApartAndLinksThemIntoARing)
{
    TracerRoom t;
    t.addMic({3.0f, 0.0f, true});
    t.start();
    ParticleSystem& tracer = *t.tracer;
    ASSERT_EQ(tracer.particles.size(), 360u);
    for (int i : {0, 89, 179, 359})
    {
        SCOPED_TRACE(i);
        const double angle = (i + 1) * 3.14159265358979 / 180.0;
        const Particle& particle = tracer.particles[size_t(i)];
        // The angle is summed in single precision, step by step.
        EXPECT_NEAR(particle.current.direction.x, std::cos(angle), 1e-4);
        EXPECT_NEAR(particle.current.direction.y, std::sin(angle), 1e-4);
        EXPECT_EQ(particle.prev, &tracer.particles[size_t((i + 359) % 360)]);
        EXPECT_EQ(particle.next, &tracer.particles[size_t((i + 1) % 360)]);
        EXPECT_FLOAT_EQ(particle.spread[0], 1.0f / 180.0f);
        EXPECT_NEAR(particle.scatterSum[0], 0.0087268f, 1e-6);
    }
    EXPECT_NEAR(tracer.particles[359].current.direction.x, 1.0f, 1e-6);
    EXPECT_EQ(tracer.iteration, 0);
    EXPECT_TRUE(tracer.running);
}

TEST(ParticleSystem, InitZeroesEverySlotAndStartsACrossfadeKeepingTheFirstLength)
{
    TracerRoom t;
    t.addMic({3.0f, 0.0f, true});
    ConvolutionSlot& slot = t.slot(0);
    std::fill(slot.impulseResponse.begin(), slot.impulseResponse.end(), 0.5f);
    slot.computedSeconds = 3.0f;
    slot.pushedSeconds = 2.0f;
    t.start();
    EXPECT_EQ(slot.maxSeconds, 7.5f);
    EXPECT_EQ(slot.capacity, 360000u);
    ASSERT_EQ(slot.impulseResponse.size(), 360000u);
    EXPECT_EQ(firstNonZero(t.response(0)), slot.impulseResponse.size());
    EXPECT_EQ(slot.computedSeconds, 0.0f);
    EXPECT_EQ(slot.pushedSeconds, 0.0f);
    // The crossfade begins with the new response's first range.
    slot.convolver->updateRange(slot.impulseResponse.data(), slot.impulseResponse.size(), 0, 1);
    for (const fftconvolver::FFTConvolver* inner :
         {&slot.convolver->head(), &slot.convolver->middle(), &slot.convolver->tail()})
    {
        EXPECT_EQ(inner->fadePosition(), 0);
        EXPECT_EQ(inner->fadeLength(), 9600);
    }
    // A later start at another rate keeps the length the convolver was built for.
    t.start(44100.0f);
    EXPECT_EQ(slot.impulseResponse.size(), 360000u);
    EXPECT_EQ(slot.sampleRate, 44100.0f);
}

// The direct sound: a pulse whose centre lies 127 samples after the arrival's
// sample, and whose level falls with the square of the distance.
TEST(ParticleSystem, DirectSoundArrivesAtDistanceOverSpeedWithInverseSquareLevel)
{
    const float distances[] = {2.0f, 5.0f, 12.5f};
    double referenceLevel = 0.0;
    for (float d : distances)
    {
        SCOPED_TRACE(d);
        TracerRoom t;
        t.addMic({0.0f, d, true});
        t.start();
        t.tracer->step(t.air, 0, 0.1f, TracerRoom::sampleRate);
        const size_t arrivalSample = size_t(TracerRoom::sampleRate * (d / TracerRoom::speedOfSound));
        const std::vector<float>& response = t.response(0);
        EXPECT_EQ(peakIndex(response), arrivalSample + 127);
        EXPECT_GE(firstNonZero(response), arrivalSample - 1);
        const double level = response[peakIndex(response)] * double(d) * double(d);
        if (referenceLevel == 0.0)
            referenceLevel = level;
        EXPECT_NEAR(level / referenceLevel, 1.0, 0.03);
    }
    EXPECT_GT(referenceLevel, 0.5);
}

TEST(ParticleSystem, RoomWithoutWallsEndsTheTraceAtTheSecondIteration)
{
    TracerRoom t;
    t.addMic({0.0f, 5.0f, true});
    t.start();
    t.tracer->step(t.air, 0, 0.1f, TracerRoom::sampleRate);
    EXPECT_EQ(t.tracer->iteration, 2);
    EXPECT_FALSE(t.tracer->running);
    EXPECT_TRUE(std::none_of(t.tracer->particles.begin(), t.tracer->particles.end(),
                             [](const Particle& p) { return p.alive; }));
    EXPECT_EQ(t.slot(0).computedSeconds, 100.0f);
}

TEST(ParticleSystem, BeamReflectsMirrorLikeAndIsPushedOffTheWall)
{
    TracerRoom t;
    t.addWall({2.0f, -10.0f, true}, {2.0f, 10.0f, true});
    t.addMic({-1.0f, 0.0f, true});
    t.start();
    t.tracer->step(t.air, 0, 0.0f, TracerRoom::sampleRate, 1);
    const Particle& alongX = t.tracer->particles[359];
    EXPECT_EQ(alongX.current.wall, &t.room.walls[0]);
    EXPECT_NEAR(alongX.current.position.x, 2.0f - 0.001f, 1e-5);
    EXPECT_NEAR(alongX.current.position.y, 0.0f, 1e-4);
    EXPECT_NEAR(alongX.current.direction.x, -1.0f, 1e-6);
    const float straight = 2.0f / TracerRoom::speedOfSound;
    EXPECT_GE(alongX.current.time, 0.9f * straight * 0.9999f);
    EXPECT_LE(alongX.current.time, 1.1f * straight * 1.0001f);
    // 45 degrees up: meets the wall at (2, 2) and leaves at 135 degrees.
    const Particle& diagonal = t.tracer->particles[44];
    EXPECT_NEAR(diagonal.current.position.y, 2.0f, 1e-3);
    EXPECT_NEAR(diagonal.current.direction.x, -std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(diagonal.current.direction.y, std::sqrt(0.5f), 1e-5);

    // A beam that meets no wall twice in a row dies; one that bounces lives.
    t.tracer->step(t.air, 0, 0.0f, TracerRoom::sampleRate, 1);
    EXPECT_FALSE(t.tracer->particles[179].alive);
    EXPECT_TRUE(t.tracer->particles[359].alive);
}

TEST(ParticleSystem, WallLossesReachTheBeamWhenItLeavesTheWall)
{
    TracerRoom t;
    t.addBox(-3.0f, -3.0f, 3.0f, 3.0f, 0.5f, 0.2f);
    t.addMic({1.0f, 1.0f, true});
    t.start();
    t.tracer->step(t.air, 0, 100.0f, TracerRoom::sampleRate, 1);
    const Particle& particle = t.tracer->particles[100];
    EXPECT_EQ(particle.bandGains[10], 1.0f);
    t.tracer->step(t.air, 0, 100.0f, TracerRoom::sampleRate, 1);
    EXPECT_FLOAT_EQ(particle.bandGains[10], 0.5f);
    EXPECT_NEAR(particle.scatterSum[10], 0.2087268f, 1e-5);
    EXPECT_GT(particle.spread[10], particle.legStart.spread);
    EXPECT_LE(particle.spread[10], 1.0f);
}

TEST(ParticleSystem, MicrophoneOutsideAClosedBoxHearsNothingButCountsTheArrivals)
{
    // No corner lies on a beam: a beam that meets a corner exactly may be pushed off outside.
    TracerRoom t;
    t.addBox(-1.3f, -1.1f, 1.9f, 0.7f);
    t.addMic({4.0f, 0.0f, true});
    t.start();
    t.tracer->step(t.air, 0, 0.1f, TracerRoom::sampleRate, 3 * 720); // three iterations of moves and one microphone
    EXPECT_EQ(t.tracer->iteration, 3);
    EXPECT_EQ(firstNonZero(t.response(0)), t.response(0).size());
    EXPECT_GT(t.slot(0).computedSeconds, 2.0f / TracerRoom::speedOfSound);
    EXPECT_LT(t.slot(0).computedSeconds, 1.0f);
}

TEST(ParticleSystem, BeamSeenOnlyFromItsEndArrivesDiffusely)
{
    // A short wall between source and microphone: beams that pass it are hidden
    // at their start but not at their end.
    TracerRoom t;
    t.addWall({2.0f, -0.5f, true}, {2.0f, 0.5f, true});
    t.addMic({4.0f, 0.0f, true});
    t.start();
    t.tracer->step(t.air, 0, 0.0f, TracerRoom::sampleRate, 1);
    const Particle& passing = t.tracer->particles[44]; // 45 degrees: misses the wall
    EXPECT_FLOAT_EQ(passing.spread[0], 1.0f);
    EXPECT_NEAR(passing.spread[127], std::exp2(-10.0f * 127.0f / 128.0f), 1e-6);
    EXPECT_GT(firstNonZero(t.response(0)), 0u);
}

// How a trace stops: no microphones, the iteration cap (the rest then streams
// as it is), and the per-call work budget.
TEST(ParticleSystem, StopRules)
{
    {
        SCOPED_TRACE("no microphones");
        TracerRoom t;
        t.addBox(-3.0f, -3.0f, 3.0f, 3.0f);
        t.start();
        t.tracer->step(t.air, 0, 0.1f, TracerRoom::sampleRate);
        EXPECT_EQ(t.tracer->iteration, 1);
        EXPECT_FALSE(t.tracer->running);
    }
    {
        SCOPED_TRACE("iteration cap");
        TracerRoom t;
        t.addBox(-3.0f, -3.0f, 3.0f, 3.0f);
        t.addMic({1.0f, 0.0f, true});
        t.tracer->maxIterations = 3;
        t.start();
        t.traceToEnd();
        EXPECT_EQ(t.tracer->iteration, 3);
        EXPECT_FALSE(t.tracer->running);
        EXPECT_EQ(t.slot(0).computedSeconds, 7.5f);
    }
    {
        SCOPED_TRACE("per-call budget");
        TracerRoom t;
        t.addBox(-3.0f, -3.0f, 3.0f, 3.0f);
        t.addMic({1.0f, 0.0f, true});
        t.start();
        t.tracer->step(t.air, 0, 5.0f, TracerRoom::sampleRate, 2 * 720); // moves and one microphone, twice
        EXPECT_EQ(t.tracer->iteration, 2);
        EXPECT_EQ(t.tracer->stepIterations, 2);
        EXPECT_EQ(t.tracer->stepWork, 2 * 720);
        EXPECT_TRUE(t.tracer->running);
        t.tracer->step(t.air, 0, 5.0f, TracerRoom::sampleRate, 0); // no budget still makes one iteration here
        EXPECT_EQ(t.tracer->iteration, 3);
    }
}

// A spent budget stops an iteration between two microphones, or right after
// its moves; the next call resumes there, and the response is the same as from
// one uninterrupted call.
TEST(ParticleSystem, IterationSplitAcrossCallsGivesTheSameResponse)
{
    auto trace = [](int64_t budget) {
        auto t = std::make_unique<TracerRoom>();
        t->addBox(-3.0f, -2.0f, 4.0f, 3.0f, 0.8f, 0.3f);
        for (float x : {-1.0f, 0.5f, 2.0f})
            t->addMic({x, 1.0f, true});
        t->tracer->maxIterations = 4;
        std::srand(7);
        t->start();
        int calls = 0;
        bool endedAfterMoves = false;
        while (t->tracer->running)
        {
            t->tracer->step(t->air, 0, 5.0f, TracerRoom::sampleRate, budget);
            endedAfterMoves = endedAfterMoves || (t->tracer->collecting && t->tracer->nextMic == 0);
            ++calls;
        }
        return std::make_tuple(std::move(t), calls, endedAfterMoves);
    };
    const auto whole = trace(100000);
    EXPECT_EQ(std::get<1>(whole), 1);
    // 360: the moves with the first microphone, then the other two. 1000: a
    // call ends with the next iteration's moves, which the next call collects.
    for (int64_t budget : {360, 1000})
    {
        SCOPED_TRACE(budget);
        const auto split = trace(budget);
        EXPECT_GT(std::get<1>(split), 4);
        EXPECT_EQ(std::get<2>(split), budget == 1000);
        EXPECT_EQ(std::get<0>(split)->tracer->iteration, 4);
        for (size_t m = 0; m < 3; ++m)
        {
            SCOPED_TRACE(m);
            EXPECT_TRUE(std::get<0>(whole)->response(m) == std::get<0>(split)->response(m));
        }
    }
}

TEST(ParticleSystem, FinishedTraceLeavesTheLastHundredSamplesFree)
{
    // At 1000 Hz the response is 7500 samples long and a 100 m box fills it within a few dozen iterations.
    TracerRoom t;
    t.addBox(-50.0f, -50.0f, 50.0f, 50.0f, 0.99f, 0.5f);
    t.addMic({10.0f, 5.0f, true});
    t.start(1000.0f);
    t.traceToEnd(2000, 1000.0f);
    const std::vector<float>& response = t.response(0);
    ASSERT_EQ(response.size(), 7500u);
    EXPECT_FALSE(t.tracer->running);
    EXPECT_TRUE(std::all_of(response.end() - 100, response.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::any_of(response.end() - 400, response.end() - 100, [](float v) { return v != 0.0f; }));
}

// Degenerate inputs from a loaded project: nothing may become an index or a
// gain unless it is finite. The trace must end, and the response stay finite.
TEST(ParticleSystem, DegenerateValuesDropArrivalsInsteadOfCorruptingTheResponse)
{
    struct Case
    {
        const char* name;
        void (*apply)(TracerRoom&);
    };
    const Case cases[] = {
        {"speed of sound 0", [](TracerRoom& t) { t.air.speedOfSound = 0.0f; }},
        {"speed of sound NaN", [](TracerRoom& t) { t.air.speedOfSound = notANumber; }},
        {"speed of sound infinite", [](TracerRoom& t) { t.air.speedOfSound = infinite; }},
        {"speed of sound huge", [](TracerRoom& t) { t.air.speedOfSound = 1.0e30f; }},
        {"speed of sound tiny", [](TracerRoom& t) { t.air.speedOfSound = 1.0e-30f; }},
        {"empty air table", [](TracerRoom& t) { t.air.absorption.clear(); }},
        {"no air rows", [](TracerRoom& t) { t.air.rowCount = 0; }},
        {"air rows too short", [](TracerRoom& t) { t.air.absorption.assign(100, std::vector<float>(3, 1.0f)); }},
        {"air never updated", [](TracerRoom& t) { t.air.rowsPerMetre = -1.0f; }},
        {"NaN in the air table", [](TracerRoom& t) { t.air.absorption[0][5] = notANumber; }},
        {"microphone on the source", [](TracerRoom& t) { t.room.mics[0].pos = t.room.sources[0].pos; }},
        {"zero orientations",
         [](TracerRoom& t) {
             t.room.sources[0].orientation = Pos{0.0f, 0.0f, true};
             t.room.mics[0].orientation = Pos{0.0f, 0.0f, true};
         }},
        {"NaN orientations",
         [](TracerRoom& t) {
             t.room.sources[0].orientation = Pos{notANumber, notANumber, true};
             t.room.mics[0].orientation = Pos{notANumber, 1.0f, true};
         }},
        {"NaN microphone position", [](TracerRoom& t) { t.room.mics[0].pos = Pos{notANumber, 0.0f, true}; }},
        {"NaN source position", [](TracerRoom& t) { t.room.sources[0].pos = Pos{notANumber, notANumber, true}; }},
        {"no patterns",
         [](TracerRoom& t) {
             t.room.sources[0].pattern = nullptr;
             t.room.mics[0].pattern = nullptr;
         }},
        {"wall without tables",
         [](TracerRoom& t) {
             t.room.walls[0].reflectivityPerBin.clear();
             t.room.walls[0].scatteringPerBin.clear();
         }},
        {"NaN wall tables", [](TracerRoom& t) { t.room.walls[1].scatteringPerBin.assign(128, notANumber); }},
        {"zero-length wall", [](TracerRoom& t) { t.room.walls[2].end = t.room.walls[2].start; }},
        {"microphone without slot", [](TracerRoom& t) { t.room.mics[0].slots.clear(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TracerRoom t;
        t.addBox(-3.0f, -3.0f, 3.0f, 3.0f);
        t.addMic({1.0f, 0.5f, true});
        t.tracer->maxIterations = 40;
        c.apply(t);
        t.start();
        t.traceToEnd(200);
        EXPECT_FALSE(t.tracer->running);
        if (!t.room.mics[0].slots.empty())
        {
            EXPECT_TRUE(allFinite(t.response(0)));
            EXPECT_TRUE(std::isfinite(t.slot(0).computedSeconds));
        }
    }
}

// The grid lookup: the angle from the orientation to the direction picks the
// row, counter-clockwise, without interpolation.
TEST(ParticleSystem, PatternRowFollowsTheAngleFromTheOrientation)
{
    Pattern pattern;
    pattern.rowsPerRadian = float(99.0 / (2.0 * 3.14159265358979));
    pattern.gridBins = 2;
    for (int row = 0; row < 100; ++row)
        pattern.grid.push_back({float(row), float(row) + 0.5f});
    struct Case
    {
        Pos orientation;
        Pos direction;
        float expectedRow;
    };
    const Case cases[] = {
        {{0.0f, 1.0f, true}, {0.0f, 1.0f, true}, 0.0f},
        {{0.0f, 1.0f, true}, {-1.0f, 0.0f, true}, 24.0f},
        {{0.0f, 1.0f, true}, {1.0f, 0.0f, true}, 74.0f},
        {{1.0f, 0.0f, true}, {-1.0f, -1e-7f, true}, 49.0f},
        {{0.0f, 0.0f, true}, {0.0f, 1.0f, true}, 0.0f},
        {{notANumber, 1.0f, true}, {0.0f, 1.0f, true}, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expectedRow);
        float gains[3] = {1.0f, 1.0f, 7.0f};
        applyPatternRow(&pattern, c.orientation, c.direction, gains, 3);
        EXPECT_EQ(gains[0], c.expectedRow);
        EXPECT_EQ(gains[1], c.expectedRow + 0.5f);
        EXPECT_EQ(gains[2], 7.0f); // beyond the grid's bins
    }
}

// Grains far quieter than their microphone's loudest are not transformed: in a
// dull room most of a trace's grains go, and the response stays what every
// grain would have made within a millionth of its peak.
TEST(ParticleSystem, GrainsFarBelowTheLoudestAreLeftOutWithoutChangingTheResponse)
{
    auto trace = [](float inaudibleLevel, uint64_t& transforms) {
        auto t = std::make_unique<TracerRoom>();
        t->addBox(-3.0f, -2.0f, 4.0f, 3.0f, 0.3f, 0.4f);
        t->addMic({1.5f, 1.0f, true});
        t->tracer->maxIterations = 40;
        t->tracer->inaudibleLevel = inaudibleLevel;
        std::srand(11);
        t->start();
        const uint64_t before = testsupport::transformsOnThisThread(256);
        t->traceToEnd();
        transforms = testsupport::transformsOnThisThread(256) - before;
        return t;
    };
    uint64_t everyGrain = 0;
    uint64_t audibleGrains = 0;
    const std::unique_ptr<TracerRoom> whole = trace(0.0f, everyGrain);
    const std::unique_ptr<TracerRoom> quiet = trace(0x1p-24f, audibleGrains);
    EXPECT_LT(audibleGrains, everyGrain / 2);
    const std::vector<float> expected = whole->response(0);
    const std::vector<float> response = quiet->response(0);
    ASSERT_EQ(response.size(), expected.size());
    const float peak = std::fabs(expected[peakIndex(expected)]);
    ASSERT_GT(peak, 0.0f);
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (!(std::fabs(response[i] - expected[i]) <= 1e-6f * peak))
            ++differing;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(quiet->slot(0).computedSeconds, whole->slot(0).computedSeconds);
}
