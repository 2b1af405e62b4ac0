/*
 * Tests how the Engine keeps its room: the default room it starts in and returns to, and how
 * update() selects patterns, derives wall tables, normalises orientations and sizes the per-source
 * lists. They also cover how owners gain and lose sources, and how attaching and detaching
 * instances decides when the room is reset and when the transform plans are made. Most tests
 * follow one order. They set a record's dirty mark, room.changed and needsUpdate, call update(),
 * and then read what it derived. The fixture's settle() clears the marks a new Engine starts with,
 * so a test sees only its own marks.
 */
#include "AudioFFTPlans.hpp"
#include "ConvolutionSlot.hpp"
#include "Engine.hpp"
#include "ParticleSystem.hpp"
#include "Pattern.hpp"
#include "PatternTables.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace
{

// Non-finite values that are fed in as pattern types and orientation components. The tests expect
// the Engine to keep its previous value when it gets one of these.
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Holds one fresh Engine per test. Tests reach straight into its room, lists and flags, so each
// test builds exactly the state it needs.
class EngineTest : public ::testing::Test
{
protected:
    // What the audio path creates at a source's first restart: a tracer and a
    // slot in every microphone at each source position.
    void createPerSourceObjects()
    {
        // Only null entries are filled, so objects that already exist survive. The removal test
        // depends on this when it compares pointers before and after removeOwner().
        for (std::unique_ptr<ParticleSystem>& tracer : engine.particleSystems)
            if (tracer == nullptr)
                tracer = std::make_unique<ParticleSystem>();
        // Each microphone has one slot per source, indexed in the same order as the sources, like
        // particleSystems.
        for (MicModel& mic : engine.room.mics)
            for (std::unique_ptr<ConvolutionSlot>& slot : mic.slots)
                if (slot == nullptr)
                    slot = std::make_unique<ConvolutionSlot>();
    }

    // Returns the first source whose owner matches, or nullptr when no source has that owner.
    const SourceModel* sourceOf(int32_t owner) const
    {
        for (const SourceModel& source : engine.room.sources)
            if (source.owner == owner)
                return &source;
        return nullptr;
    }

    // Marks everything derived as done, so that a test sees only its own marks.
    void settle()
    {
        // The flag is set first because update() does nothing unless needsUpdate is set (see
        // UpdateDoesNothingUnlessAsked).
        engine.needsUpdate = true;
        engine.update();
    }

    Engine engine;
};

// Checks every field that a reset restores. The room's tests call it both on a new Engine and
// after the last owner or instance is gone.
void expectDefaultRoom(const Engine& engine)
{
    // The corners make a trapezoid, 20 m wide at y = 10 and 30 m wide at y = -10. Wall i runs from
    // corner i to corner (i + 1) % 4, so wall 3 closes the loop back to corner 0.
    const float corners[4][2] = {{-10, 10}, {10, 10}, {15, -10}, {-15, -10}};
    ASSERT_EQ(engine.room.walls.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE("wall " + std::to_string(i));
        const WallModel& wall = engine.room.walls[i];
        EXPECT_EQ(wall.start.pos.x, corners[i][0]);
        EXPECT_EQ(wall.start.pos.y, corners[i][1]);
        EXPECT_EQ(wall.end.pos.x, corners[(i + 1) % 4][0]);
        EXPECT_EQ(wall.end.pos.y, corners[(i + 1) % 4][1]);
        EXPECT_TRUE(wall.start.pos.valid && wall.end.pos.valid);
        EXPECT_EQ(wall.start.selected, 0);
        EXPECT_EQ(wall.reflectivity.points.size(), 100u);
    }

    ASSERT_EQ(engine.room.mics.size(), 2u);
    const MicModel& left = engine.room.mics[0];
    const MicModel& right = engine.room.mics[1];
    EXPECT_EQ(left.pos.x, -0.5f);
    EXPECT_EQ(left.pos.y, -5.0f);
    EXPECT_EQ(left.orientation.x, -0.8660254f);
    EXPECT_EQ(left.orientation.y, 0.50000006f);
    EXPECT_GT(left.orientation.y, 0.5f);
    EXPECT_EQ(left.channel, 1.0f);
    EXPECT_EQ(right.pos.x, 0.5f);
    EXPECT_EQ(right.orientation.x, 0.8660254f);
    EXPECT_EQ(right.orientation.y, 0.5f);
    EXPECT_EQ(right.channel, 2.0f);
    for (const MicModel& mic : engine.room.mics)
    {
        EXPECT_EQ(mic.type, 1.0f);
        EXPECT_EQ(mic.gain, 0.0f);
        EXPECT_TRUE(mic.slots.empty());
    }

    EXPECT_TRUE(engine.room.sources.empty());
    EXPECT_TRUE(engine.particleSystems.empty());
    EXPECT_EQ(engine.view.center.x, 0.0f);
    EXPECT_EQ(engine.view.center.y, 0.0f);
    EXPECT_EQ(engine.view.scale.x, 10.0f);
    EXPECT_EQ(engine.view.scale.y, -10.0f);
    EXPECT_TRUE(engine.view.center.valid && engine.view.scale.valid);
    // A stateId of -1 belongs to the default room. The reset tests set other values to show that a
    // reset brings it back.
    EXPECT_EQ(engine.stateId.load(), -1);
}

} // namespace

// Before the first update, both microphones carry the omni pattern even though their type is 1.
// Only update() swaps in the pattern for that type.
TEST_F(EngineTest, StartsInTheDefaultRoom)
{
    expectDefaultRoom(engine);
    for (const MicModel& mic : engine.room.mics)
        EXPECT_EQ(mic.pattern, omniPattern());
    EXPECT_TRUE(engine.needsUpdate);
    EXPECT_TRUE(engine.room.changed);
    EXPECT_EQ(engine.changeCounter, 0);
    EXPECT_TRUE(engine.ownerIds.empty());
}

// The first update runs without settle(), so it consumes the marks the constructor leaves. It
// bakes each microphone pattern for 128 bins at 48 kHz and derives every wall's direction, normal
// and per-bin tables.
TEST_F(EngineTest, FirstUpdateSelectsTheMicrophonePatternsAndDerivesTheWalls)
{
    engine.update();

    for (const MicModel& mic : engine.room.mics)
    {
        EXPECT_EQ(mic.pattern, micPattern(1));
        EXPECT_EQ(mic.pattern->gridBins, 128);
        EXPECT_EQ(mic.pattern->gridSampleRate, 48000.0f);
        EXPECT_FALSE(mic.dirty);
    }
    const WallModel& top = engine.room.walls[0];  // (-10, 10) to (10, 10)
    EXPECT_EQ(top.direction.x, 1.0f);
    EXPECT_EQ(top.direction.y, 0.0f);
    // The normal is the direction turned a quarter turn counterclockwise, (x, y) to (-y, x). The
    // top wall's direction (1, 0) therefore gives the normal (0, 1). The wall test below shows the
    // same rule for a vertical wall.
    EXPECT_EQ(top.normal.x, 0.0f);
    EXPECT_EQ(top.normal.y, 1.0f);
    EXPECT_EQ(top.reflectivityPerBin.size(), 128u);
    EXPECT_EQ(top.scatteringPerBin.size(), 128u);
    EXPECT_FALSE(engine.room.changed);
    EXPECT_FALSE(engine.needsUpdate);
}

// registerOwner() only queues the owner, and the source appears at the next update. Each update
// that adds a source raises changeCounter by 2. The third update shows that a source is added once
// per owner, not once per update.
TEST_F(EngineTest, EachRegisteredOwnerGetsOneSourceAtTheNextUpdate)
{
    settle();
    const int32_t before = engine.changeCounter;
    const int32_t a = engine.registerOwner(11);
    engine.update();
    EXPECT_EQ(engine.changeCounter, before + 2);
    const int32_t b = engine.registerOwner(22);
    engine.update();
    EXPECT_EQ(engine.changeCounter, before + 4);
    engine.needsUpdate = true;
    engine.update();  // owners with a source get no second one

    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 22);
    ASSERT_EQ(engine.room.sources.size(), 2u);
    EXPECT_EQ(engine.room.sources[0].name, "Source");
    // The second source's default name gets the suffix " (1)", so the two records can be told
    // apart.
    EXPECT_EQ(engine.room.sources[1].name, "Source (1)");
    const SourceModel& source = engine.room.sources[0];
    EXPECT_EQ(source.owner, 11);
    EXPECT_TRUE(source.needsImpulseResponse);
    // The counter starts at 100, the same value a room load sets along with needsImpulseResponse.
    EXPECT_EQ(source.secondsSinceCheck, 100.0f);
    EXPECT_EQ(source.pos.x, 0.0f);
    EXPECT_EQ(source.pos.y, 0.0f);
    // The source points toward negative y. The x value is float rounding, not an exact zero.
    EXPECT_EQ(source.orientation.x, -4.371139e-8f);
    EXPECT_EQ(source.orientation.y, -1.0f);
    EXPECT_EQ(source.gain, 0.0f);
    EXPECT_EQ(source.ogDist, 1.0f);
    EXPECT_EQ(source.type, 1.0f);
    EXPECT_EQ(source.band, 1000.0f);
    EXPECT_EQ(source.channel, 0.0f);
    EXPECT_EQ(source.selected, 0);
    EXPECT_EQ(source.pattern, sourcePattern(1));
    EXPECT_FALSE(source.dirty);
    EXPECT_FALSE(source.deleted);
    // Update sizes the lists to the source count, two each here. The objects themselves are only
    // created on the audio path, or by createPerSourceObjects().
    EXPECT_EQ(engine.particleSystems.size(), 2u);
    for (const MicModel& mic : engine.room.mics)
        EXPECT_EQ(mic.slots.size(), 2u);
}

// Both a taken id (5) and 0 lead the Engine to draw a new id. The two draws also differ from each
// other, so every registered owner ends up with a distinct id.
TEST_F(EngineTest, RegisteringATakenOrZeroIdDrawsAFreeOne)
{
    EXPECT_EQ(engine.registerOwner(5), 5);
    for (int32_t id : {5, 0})
    {
        SCOPED_TRACE(id);
        const int32_t drawn = engine.registerOwner(id);
        EXPECT_NE(drawn, 0);
        EXPECT_NE(drawn, 5);
    }
    ASSERT_EQ(engine.ownerIds.size(), 3u);
    EXPECT_NE(engine.ownerIds[1], engine.ownerIds[2]);
}

// Three owners are registered, and the middle one is removed so that the entries after it must
// shift down.
TEST_F(EngineTest, RemovingAnOwnerTakesExactlyItsSourcesAndTheirEntries)
{
    engine.registerOwner(1);
    engine.registerOwner(2);
    engine.registerOwner(3);
    engine.update();
    createPerSourceObjects();
    const ParticleSystem* systemOfThree = engine.particleSystems[2].get();
    const ConvolutionSlot* slotOfOne = engine.room.mics[1].slots[0].get();
    const ConvolutionSlot* slotOfThree = engine.room.mics[1].slots[2].get();
    const int32_t before = engine.changeCounter;

    engine.removeOwner(2);

    EXPECT_EQ(engine.ownerIds, (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(engine.room.sources.size(), 2u);
    EXPECT_EQ(engine.room.sources[0].owner, 1);
    EXPECT_EQ(engine.room.sources[1].owner, 3);
    ASSERT_EQ(engine.particleSystems.size(), 2u);
    // The shifted entries keep their objects. Owner 3's tracer and slot move from index 2 to index
    // 1 instead of being rebuilt, and owner 1's slot stays where it was.
    EXPECT_EQ(engine.particleSystems[1].get(), systemOfThree);
    EXPECT_EQ(engine.room.mics[1].slots[0].get(), slotOfOne);
    EXPECT_EQ(engine.room.mics[1].slots[1].get(), slotOfThree);
    EXPECT_EQ(engine.changeCounter, before + 1);
    EXPECT_TRUE(engine.needsUpdate);
    EXPECT_TRUE(engine.room.changed);
    EXPECT_EQ(engine.room.walls.size(), 4u);
}

// Every field a reset covers is changed before the last owner leaves, so expectDefaultRoom can
// catch any field the reset misses. The atmosphere is changed too, but it must survive the reset.
TEST_F(EngineTest, RemovingTheLastOwnerReturnsTheDefaultRoomButKeepsTheAir)
{
    engine.registerOwner(1);
    engine.update();
    createPerSourceObjects();
    engine.room.walls.pop_back();
    engine.room.mics[0].channel = 5.0f;
    engine.view.scale = Pos{33.0f, -33.0f, true};
    engine.stateId = 1234;
    engine.atmosphere.altitude = 2.0f;
    engine.atmosphere.temperature = 30.0f;
    const int32_t before = engine.changeCounter;

    engine.removeOwner(1);

    expectDefaultRoom(engine);
    EXPECT_EQ(engine.atmosphere.altitude, 2.0f);
    EXPECT_EQ(engine.atmosphere.temperature, 30.0f);
    EXPECT_EQ(engine.changeCounter, before + 1);
    EXPECT_TRUE(engine.needsUpdate);
}

// While an attached instance remains, removing the last owner and one detach leave the room as it
// was, including its walls and stateId. Only the final detach resets it, and that reset counts as
// one change.
TEST_F(EngineTest, ARoomIsKeptWhileALiveInstanceRemainsAndResetWhenTheLastGoes)
{
    // Instance A runs and registers; instance B was restored with a room but
    // has not run a block yet.
    engine.attachInstance();
    engine.attachInstance();
    engine.registerOwner(7);
    engine.update();
    engine.room.walls.pop_back();
    engine.stateId = 99;

    engine.removeOwner(7);
    engine.detachInstance();  // A is gone; B still shows the restored room
    EXPECT_EQ(engine.room.walls.size(), 3u);
    EXPECT_EQ(engine.stateId.load(), 99);
    EXPECT_TRUE(engine.room.sources.empty());

    const int32_t before = engine.changeCounter;
    engine.detachInstance();  // B goes without ever having registered
    expectDefaultRoom(engine);
    EXPECT_EQ(engine.changeCounter, before + 1);
    EXPECT_TRUE(engine.needsUpdate);
}

// An instance that never registers an owner still resets the room when it is the last to detach.
TEST_F(EngineTest, AnInstanceDestroyedBeforeItsFirstBlockLeavesNoRoomBehind)
{
    engine.attachInstance();
    engine.room.walls.clear();  // as a restored project might have it
    engine.stateId = 5;

    engine.detachInstance();

    expectDefaultRoom(engine);
}

// The transform plans go with the last instance, never while one lives, and
// the next instance plans them again before its blocks, which plan nothing.
TEST_F(EngineTest, TheLastInstanceTakesTheTransformPlansAlongAndTheNextPlansThemAgain)
{
    engine.attachInstance();
    engine.attachInstance();
    // The count is taken while two instances are attached. Detaching one and attaching another
    // must neither free nor add plans.
    const size_t planned = audiofft::detail::plannedSizeCount();
    engine.detachInstance();
    engine.attachInstance();
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned);
    engine.detachInstance();
    engine.detachInstance();

    engine.attachInstance();
    // After the last instance detaches, a new attach plans four sizes again, so the count rises by
    // exactly 4 over the earlier count.
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned + 4);
    engine.schedule.useStandInClock(463);  // the same blocks' work on any machine
    const int32_t owner = engine.registerOwner(7);
    std::vector<float> silence(512, 0.0f);
    std::array<std::vector<float>, 8> outputs;
    float* out[8];
    for (size_t c = 0; c < 8; ++c)
    {
        outputs[c].assign(512, 0.0f);
        out[c] = outputs[c].data();
    }
    const float* in[1] = {silence.data()};
    // Twenty blocks of silence give the owner's source its first restart. That restart creates its
    // tracer and slot, but the plan count must still show no new sizes.
    for (int block = 0; block < 20; ++block)
        engine.process(in, out, 512, owner);
    ASSERT_EQ(engine.particleSystems.size(), 1u);
    EXPECT_NE(engine.particleSystems[0], nullptr);
    EXPECT_NE(engine.room.mics[0].slots[0], nullptr);
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned + 4);
    engine.removeOwner(owner);
    engine.detachInstance();
}

// The source of owner 1 is deleted and pruned. The next update sees an owner with no source and
// appends a new source for it after owner 2's.
TEST_F(EngineTest, AnOwnersDeletedSourceComesBackAtTheEnd)
{
    engine.registerOwner(1);
    engine.registerOwner(2);
    engine.update();
    engine.room.sources[0].name = "Vocals";
    engine.room.sources[0].deleted = true;
    engine.room.removeDeleted(engine.particleSystems);
    engine.needsUpdate = true;

    engine.update();

    ASSERT_EQ(engine.room.sources.size(), 2u);
    EXPECT_EQ(engine.room.sources[0].owner, 2);
    EXPECT_EQ(engine.room.sources[1].owner, 1);
    // The new record does not inherit the old name "Vocals" or any other field. It gets the
    // default name and type a new source gets.
    EXPECT_EQ(engine.room.sources[1].name, "Source (1)");
    EXPECT_EQ(engine.room.sources[1].type, 1.0f);
}

// The type is rounded half away from zero and then checked against the valid range. Source types
// run from 0 to 4 and microphone types from 0 to 5. For example, 4.5 rounds to 5, which is past
// the source range, and -0.6 rounds to -1, so both keep the current pattern, as do NaN, 1e20 and
// -infinity.
TEST_F(EngineTest, PatternTypesRoundToTheNearestTypeAndOutOfRangeKeepsTheCurrentPattern)
{
    engine.registerOwner(1);
    engine.update();
    const int keeps = -1;
    struct Case { bool mic; float type; int selects; };
    const Case cases[] = {
        {false, 2.6f, 3},
        {false, -0.4f, 0},
        {false, 3.5f, 4},  // halves away from zero
        {false, 4.5f, keeps},  // rounds to 5, past the source types
        {false, 7.0f, keeps},
        {false, -0.6f, keeps},
        {false, notANumber, keeps},
        {false, 1e20f, keeps},
        {false, -infinity, keeps},
        {true, 5.4f, 5},
        {true, 0.49f, 0},
        {true, 6.0f, keeps},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE((c.mic ? "mic type " : "source type ") + std::to_string(c.type));
        Pattern* const current = c.mic ? micPattern(2) : sourcePattern(2);
        Pattern*& pattern = c.mic ? engine.room.mics[0].pattern : engine.room.sources[0].pattern;
        pattern = current;
        pattern->prepare(engine.binCount, engine.angleCount, engine.sampleRate);
        // The grid is emptied so that a grid of angleCount entries after the update proves the
        // kept pattern was baked again, not merely left alone.
        pattern->grid.clear();  // only a bake makes it again
        (c.mic ? engine.room.mics[0].type : engine.room.sources[0].type) = c.type;
        (c.mic ? engine.room.mics[0].dirty : engine.room.sources[0].dirty) = true;
        engine.room.changed = true;
        engine.needsUpdate = true;

        engine.update();

        if (c.selects == keeps)
        {
            EXPECT_EQ(pattern, current);
            EXPECT_EQ(pattern->grid.size(), static_cast<size_t>(engine.angleCount));
        }
        else
        {
            EXPECT_EQ(pattern, c.mic ? micPattern(c.selects) : sourcePattern(c.selects));
        }
        // In every case the selected or kept pattern leaves the update with its dirty mark
        // cleared.
        EXPECT_FALSE(pattern->dirty);
    }
}

// A record without a pattern always gets one. A type the table does not know, such as 9, falls
// back to omni, while a known type such as 3 gets its own pattern.
TEST_F(EngineTest, ARecordWithoutAPatternGetsOneEvenForAnUnknownType)
{
    engine.room.mics[0].pattern = nullptr;
    engine.room.mics[0].type = 9.0f;
    engine.room.mics[1].pattern = nullptr;
    engine.room.mics[1].type = 3.0f;

    engine.update();

    EXPECT_EQ(engine.room.mics[0].pattern, omniPattern());
    EXPECT_EQ(engine.room.mics[1].pattern, micPattern(3));
}

// Orientations are scaled to unit length. A zero, NaN or infinite orientation falls back to the
// last unit vector the record had, or to (0, 1) when it has none.
TEST_F(EngineTest, OrientationsBecomeUnitVectorsWithAFallbackForThoseWithoutDirection)
{
    engine.registerOwner(1);
    struct Case { const char* name; Pos previous; Pos given; Pos expected; };
    const Pos none{};
    const Pos east{1.0f, 0.0f, true};
    const Case cases[] = {
        {"scaled vector", none, {3.0f, 4.0f, true}, {0.6f, 0.8f, true}},
        {"zero without a previous vector", none, {0.0f, 0.0f, true}, {0.0f, 1.0f, true}},
        {"zero after a unit vector", east, {0.0f, 0.0f, true}, east},
        {"not a number", east, {notANumber, 1.0f, true}, east},
        {"infinite", east, {infinity, 0.0f, true}, east},
        {"tiny but with a direction", none, {0.0f, -1e-30f, true}, {0.0f, -1.0f, true}},
        {"huge but with a direction", none, {3e30f, 4e30f, true}, {0.6f, 0.8f, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // This update consumes the marks left by the previous case, and on the first pass it
        // creates the source for owner 1. Each case then starts with only its own marks.
        engine.update();
        for (int mic = 0; mic < 2; ++mic)
        {
            Pos& orientation = mic ? engine.room.mics[0].orientation : engine.room.sources[0].orientation;
            Pos& previous = mic ? engine.room.mics[0].lastUnitOrientation : engine.room.sources[0].lastUnitOrientation;
            previous = c.previous;
            orientation = c.given;
            (mic ? engine.room.mics[0].dirty : engine.room.sources[0].dirty) = true;
        }
        engine.room.changed = true;
        engine.needsUpdate = true;

        engine.update();

        for (const Pos& orientation : {engine.room.sources[0].orientation, engine.room.mics[0].orientation})
        {
            EXPECT_FLOAT_EQ(orientation.x, c.expected.x);
            EXPECT_FLOAT_EQ(orientation.y, c.expected.y);
            EXPECT_TRUE(orientation.valid);
        }
        // After normalising, the result becomes the new lastUnitOrientation, so the next zero or
        // invalid input falls back to it.
        EXPECT_EQ(engine.room.sources[0].lastUnitOrientation.x, engine.room.sources[0].orientation.x);
    }
}

// A single vertical wall from (0, 0) to (0, 2) receives flat curves. Every one of the 128 bins
// must therefore carry the same value.
TEST_F(EngineTest, WallTablesFollowTheCurvesPerBin)
{
    engine.room.walls.resize(1);
    WallModel& wall = engine.room.walls[0];
    wall.start.pos = Pos{0.0f, 0.0f, true};
    wall.end.pos = Pos{0.0f, 2.0f, true};
    struct Case { const char* name; std::vector<Pos> reflectivity; std::vector<Pos> diffusivity;
                  float reflectivityBin; float scatteringBin; };
    // Reflectivity is held within 0 and 0.99, so both 1.0 and 1.2 give 0.99. Diffusivity is held
    // within 0 and 1 before it is mapped to scattering. Because of this, values above 1 give the
    // same scattering as exactly 1, and negative values give 0.
    const Case cases[] = {
        {"capped reflectivity and full diffusivity", {{0, 1.0f, true}, {24000, 1.2f, true}},
         {{0, 1.0f, true}, {24000, 1.0f, true}}, 0.99f, 63.656803f},
        {"half diffusivity", {{0, 0.5f, true}, {24000, 0.5f, true}},
         {{0, 0.5f, true}, {24000, 0.5f, true}}, 0.5f, 1.0f},
        {"no diffusivity", {{0, 0.2f, true}, {24000, 0.2f, true}},
         {{0, 0.0f, true}, {24000, 0.0f, true}}, 0.2f, 0.0f},
        {"negative reflectivity and diffusivity", {{0, -5.0f, true}, {24000, -1.5f, true}},
         {{0, -2.0f, true}, {24000, -0.5f, true}}, 0.0f, 0.0f},
        {"diffusivity above 1", {{0, 0.5f, true}, {24000, 0.5f, true}},
         {{0, 3.0f, true}, {24000, 1.0e30f, true}}, 0.5f, 63.656803f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        wall.reflectivity.points = c.reflectivity;
        wall.diffusivity.points = c.diffusivity;
        wall.dirty = true;
        engine.room.changed = true;
        engine.needsUpdate = true;

        engine.update();

        ASSERT_EQ(wall.reflectivityPerBin.size(), 128u);
        for (size_t k = 0; k < 128; ++k)
        {
            EXPECT_FLOAT_EQ(wall.reflectivityPerBin[k], c.reflectivityBin) << k;
            EXPECT_FLOAT_EQ(wall.scatteringPerBin[k], c.scatteringBin) << k;
        }
    }
    EXPECT_EQ(wall.direction.x, 0.0f);
    EXPECT_EQ(wall.direction.y, 1.0f);
    EXPECT_EQ(wall.normal.x, -1.0f);
    EXPECT_EQ(wall.normal.y, 0.0f);
}

// Bin k sits at k * 48000 / 256 = k * 187.5 Hz. On a linear ramp from 0 at 0 Hz to 0.96 at 24 kHz,
// bin 1 therefore gets 187.5 * 0.96 / 24000 = 0.0075.
TEST_F(EngineTest, WallBinsSitAtTheirFrequenciesAndEmptyCurvesGiveNotANumber)
{
    engine.room.walls.resize(2);
    for (WallModel& wall : engine.room.walls)
        wall.end.pos = Pos{1.0f, 0.0f, true};
    engine.room.walls[0].reflectivity.points = {{0.0f, 0.0f, true}, {24000.0f, 0.96f, true}};
    // A wall whose curves are empty has nothing to interpolate, so its tables are filled with NaN
    // rather than any default value.
    engine.room.walls[1].reflectivity.points.clear();
    engine.room.walls[1].diffusivity.points.clear();

    engine.update();

    const WallModel& ramp = engine.room.walls[0];
    EXPECT_FLOAT_EQ(ramp.reflectivityPerBin[1], 187.5f * 0.96f / 24000.0f);
    EXPECT_FLOAT_EQ(ramp.reflectivityPerBin[127], 127 * 187.5f * 0.96f / 24000.0f);
    EXPECT_TRUE(std::isnan(engine.room.walls[1].reflectivityPerBin[3]));
    EXPECT_TRUE(std::isnan(engine.room.walls[1].scatteringPerBin[3]));
}

// A rate change marks every wall, record, pattern and the atmosphere, and asks for a new impulse
// response. It leaves secondsSinceCheck alone, so the restart waits for the next check.
TEST_F(EngineTest, ASampleRateChangeMarksEverythingAndTheNextUpdateDerivesForTheNewRate)
{
    engine.registerOwner(1);
    settle();
    engine.room.walls[0].reflectivity.points = {{0.0f, 0.0f, true}, {24000.0f, 0.96f, true}};
    SourceModel& source = engine.room.sources[0];
    source.needsImpulseResponse = false;
    source.secondsSinceCheck = 0.1f;

    engine.changeSampleRate(44100.0);

    EXPECT_EQ(engine.sampleRate, 44100.0f);
    EXPECT_TRUE(engine.atmosphere.dirty);
    EXPECT_TRUE(engine.room.changed);
    EXPECT_TRUE(engine.needsUpdate);
    for (const WallModel& wall : engine.room.walls)
        EXPECT_TRUE(wall.dirty);
    EXPECT_TRUE(source.dirty);
    EXPECT_TRUE(source.pattern->dirty);
    EXPECT_TRUE(source.needsImpulseResponse);
    EXPECT_EQ(source.secondsSinceCheck, 0.1f);  // the restart waits for the next check
    for (const MicModel& mic : engine.room.mics)
        EXPECT_TRUE(mic.dirty && mic.pattern->dirty);

    engine.update();

    EXPECT_FALSE(engine.atmosphere.dirty);
    EXPECT_EQ(source.pattern->gridSampleRate, 44100.0f);
    for (const MicModel& mic : engine.room.mics)
        EXPECT_EQ(mic.pattern->gridSampleRate, 44100.0f);
    // Bin 100 now stands for 100 * 44100 / 256 Hz.
    EXPECT_FLOAT_EQ(engine.room.walls[0].reflectivityPerBin[100], 100 * (44100.0f / 256.0f) * 0.96f / 24000.0f);
}

// A rate of zero or below, a NaN or infinite rate, and the rate already in use are all ignored.
// The test checks that nothing is marked and no update is asked for.
TEST_F(EngineTest, ASampleRateThatIsNoRateOrTheRateInUseChangesNothing)
{
    settle();
    // The rate in use too: every instance brings its rate when activated, and
    // one more instance at the room's rate must not restart anything.
    for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 48000.0})
    {
        SCOPED_TRACE(rate);
        engine.changeSampleRate(rate);
        EXPECT_EQ(engine.sampleRate, 48000.0f);
        EXPECT_FALSE(engine.needsUpdate);
    }
}

// With needsUpdate cleared, the queued owner gets no source and every mark stays set, so update()
// returns at once.
TEST_F(EngineTest, UpdateDoesNothingUnlessAsked)
{
    settle();
    engine.registerOwner(1);
    engine.needsUpdate = false;
    engine.room.walls[0].dirty = true;

    engine.update();

    EXPECT_TRUE(engine.room.sources.empty());
    EXPECT_TRUE(engine.room.walls[0].dirty);
    EXPECT_TRUE(engine.room.changed);
}

// With room.changed cleared, no record is derived and the dirty marks stay set. The lists are
// still sized to the three sources: five tracers are cut to three, and each slot list is padded
// with null entries.
TEST_F(EngineTest, UpdateDerivesNoRecordWhileTheRoomIsUnchangedButAlwaysSizesTheLists)
{
    settle();
    engine.room.sources.resize(3);  // as a state load leaves them
    for (SourceModel& source : engine.room.sources)
        source.owner = 50;
    engine.room.walls[0].dirty = true;
    for (int k = 0; k < 5; ++k)
        engine.particleSystems.push_back(std::make_unique<ParticleSystem>());
    engine.room.mics[0].slots.clear();
    engine.room.mics[0].slots.push_back(std::make_unique<ConvolutionSlot>());
    engine.room.changed = false;
    engine.needsUpdate = true;

    engine.update();

    EXPECT_TRUE(engine.room.walls[0].dirty);
    EXPECT_TRUE(engine.room.sources[0].dirty);
    EXPECT_EQ(engine.particleSystems.size(), 3u);
    ASSERT_EQ(engine.room.mics[0].slots.size(), 3u);
    // The slot that already existed is kept in place, and only the missing entries are added as
    // null.
    EXPECT_NE(engine.room.mics[0].slots[0], nullptr);
    EXPECT_EQ(engine.room.mics[0].slots[2].get(), nullptr);
    EXPECT_EQ(engine.room.mics[1].slots.size(), 3u);
}
