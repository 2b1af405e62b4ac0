#include "RoomModel.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Stands for the engine's tracers in its per-source list: the model knows
// nothing of them. Counts how many are destroyed.
struct Tracer
{
    explicit Tracer(int* destroyed) : destroyed(destroyed) {}
    ~Tracer() { ++*destroyed; }
    int* destroyed;
};

VertexModel vertex(float x, float y, int32_t selected = 0)
{
    return VertexModel{Pos{x, y, true}, selected};
}

// Three sources (owners 1, 2, 3), two microphones with a real slot for every
// source, and an engine list with a tracer per source.
class RoomWithSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int32_t owner = 1; owner <= 3; ++owner)
        {
            SourceModel source;
            source.owner = owner;
            source.needsImpulseResponse = false;
            source.secondsSinceCheck = 0.1f;
            room.sources.push_back(source);
            particleSystems.push_back(std::make_unique<Tracer>(&tracersDestroyed));
        }
        for (int i = 0; i < 2; ++i)
        {
            MicModel mic;
            for (int k = 0; k < 3; ++k)
                mic.slots.push_back(std::make_unique<ConvolutionSlot>());
            room.mics.push_back(std::move(mic));
        }
        room.walls.emplace_back(vertex(0, 0), vertex(1, 0));
        room.changed = false;
    }

    std::vector<int32_t> owners() const
    {
        std::vector<int32_t> result;
        for (const SourceModel& source : room.sources)
            result.push_back(source.owner);
        return result;
    }

    RoomModel room;
    int tracersDestroyed = 0;
    PerSourceList<Tracer> particleSystems;
};

} // namespace

// A wall drawn in the editor or made for the default room reflects less and
// scatters more towards high frequencies, along the default polylines, held
// beyond 24 kHz; it waits for its first update to derive its tables.
TEST(WallModel, NewWallsReflectLessAndScatterMoreTowardsHighFrequencies)
{
    const WallModel wall(vertex(-1, 2, 7), VertexModel{Pos{3, 4, false}, 0});

    EXPECT_EQ(wall.start.selected, 7);
    EXPECT_EQ(wall.end.pos.y, 4.0f);
    struct Case
    {
        float frequency, reflectivity, diffusivity;
    };
    const Case cases[] = {{0.0f, 0.95f, 0.0f},       {6000.0f, 0.875f, 0.25f}, {12000.0f, 0.8f, 0.5f},
                          {18000.0f, 0.6f, 0.75f},   {24000.0f, 0.4f, 1.0f},   {30000.0f, 0.4f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        // Within what the resampling to 100 points cuts off the knee at 12 kHz.
        EXPECT_NEAR(wall.reflectivity.valueAt(c.frequency), c.reflectivity, 2e-3);
        EXPECT_NEAR(wall.diffusivity.valueAt(c.frequency), c.diffusivity, 2e-3);
    }
    EXPECT_TRUE(wall.dirty);
    EXPECT_TRUE(wall.reflectivityPerBin.empty());
}

TEST_F(RoomWithSlots, RemovingAWallKeepsTheOrderAndRestartsEverySource)
{
    room.walls.emplace_back(vertex(5, 0), vertex(6, 0));
    room.walls.emplace_back(vertex(7, 0), vertex(8, 0));
    room.walls[1].deleted = true;

    room.removeDeletedWalls();

    ASSERT_EQ(room.walls.size(), 2u);
    EXPECT_EQ(room.walls[0].start.pos.x, 0.0f);
    EXPECT_EQ(room.walls[1].start.pos.x, 7.0f);
    EXPECT_TRUE(room.changed);
    for (const SourceModel& source : room.sources)
    {
        EXPECT_TRUE(source.needsImpulseResponse);
        EXPECT_EQ(source.secondsSinceCheck, 100.0f);
    }
}

TEST_F(RoomWithSlots, RemovingNoWallChangesNoFlag)
{
    room.removeDeletedWalls();

    EXPECT_EQ(room.walls.size(), 1u);
    EXPECT_FALSE(room.changed);
    for (const SourceModel& source : room.sources)
    {
        EXPECT_FALSE(source.needsImpulseResponse);
        EXPECT_EQ(source.secondsSinceCheck, 0.1f);
    }
}

TEST_F(RoomWithSlots, RemovingASourceKeepsTheOthersAlignedWithTheirEntries)
{
    const Tracer* systemOfC = particleSystems[2].get();
    const ConvolutionSlot* slotOfA = room.mics[1].slots[0].get();
    const ConvolutionSlot* slotOfC = room.mics[1].slots[2].get();
    room.sources[1].deleted = true;

    room.removeDeletedSources(particleSystems);

    EXPECT_EQ(owners(), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(particleSystems.size(), 2u);
    EXPECT_EQ(particleSystems[1].get(), systemOfC);
    EXPECT_EQ(tracersDestroyed, 1);
    for (const MicModel& mic : room.mics)
        ASSERT_EQ(mic.slots.size(), 2u);
    EXPECT_EQ(room.mics[1].slots[0].get(), slotOfA);
    EXPECT_EQ(room.mics[1].slots[1].get(), slotOfC);
    EXPECT_TRUE(room.changed);
    for (const SourceModel& source : room.sources)
        EXPECT_FALSE(source.needsImpulseResponse);
}

TEST_F(RoomWithSlots, ShorterPerSourceListsLoseOnlyThePositionsTheyHave)
{
    particleSystems.pop_back();  // entries for sources 0 and 1 only
    room.mics[0].slots.resize(1);  // an entry for source 0 only
    room.sources[0].deleted = true;
    room.sources[2].deleted = true;

    room.removeDeletedSources(particleSystems);

    EXPECT_EQ(owners(), (std::vector<int32_t>{2}));
    EXPECT_EQ(particleSystems.size(), 1u);
    EXPECT_EQ(tracersDestroyed, 2);
    EXPECT_TRUE(room.mics[0].slots.empty());
    EXPECT_EQ(room.mics[1].slots.size(), 1u);
}

TEST_F(RoomWithSlots, RemovingAMicrophoneFreesItsSlotsAndTouchesNothingElse)
{
    const ConvolutionSlot* kept = room.mics[1].slots[2].get();
    room.mics[0].deleted = true;

    room.removeDeleted(particleSystems);

    ASSERT_EQ(room.mics.size(), 1u);
    EXPECT_EQ(room.mics[0].slots[2].get(), kept);
    EXPECT_EQ(room.sources.size(), 3u);
    EXPECT_EQ(room.walls.size(), 1u);
    EXPECT_EQ(particleSystems.size(), 3u);
    EXPECT_TRUE(room.changed);
    for (const SourceModel& source : room.sources)
        EXPECT_FALSE(source.needsImpulseResponse);
}

TEST_F(RoomWithSlots, RemoveDeletedTakesWallsSourcesAndMicrophonesTogether)
{
    room.walls[0].deleted = true;
    room.sources[0].deleted = true;
    room.mics[1].deleted = true;

    room.removeDeleted(particleSystems);

    EXPECT_TRUE(room.walls.empty());
    EXPECT_EQ(owners(), (std::vector<int32_t>{2, 3}));
    ASSERT_EQ(room.mics.size(), 1u);
    EXPECT_EQ(room.mics[0].slots.size(), 2u);
    EXPECT_EQ(particleSystems.size(), 2u);
    // The wall removal flagged the sources that remain.
    for (const SourceModel& source : room.sources)
        EXPECT_TRUE(source.needsImpulseResponse);
}

// A record copied from a microphone (a state load's scratch copy, a new
// microphone made from another) owns no slots: those stay with the original, and
// assigning a copy over a microphone frees the slots it had. A move takes them.
TEST_F(RoomWithSlots, ACopiedMicrophoneOwnsNoSlots)
{
    const ConvolutionSlot* slot = room.mics[0].slots[0].get();
    const MicModel copy = room.mics[0];
    EXPECT_TRUE(copy.slots.empty());
    EXPECT_EQ(room.mics[0].slots[0].get(), slot);

    room.mics[1] = copy;
    EXPECT_TRUE(room.mics[1].slots.empty());
    const MicModel moved = std::move(room.mics[0]);
    ASSERT_EQ(moved.slots.size(), 3u);
    EXPECT_EQ(moved.slots[0].get(), slot);
}
