// The shared room as a CLAP host makes it: instances created, activated,
// processed, restored and destroyed through the real entry, and the process's
// Engine read under its lock. Each test case runs in a fresh process.

#include "ClapInstance.hpp"
#include "InProcessPlugin.hpp"

#include "Engine.hpp"
#include "Pattern.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace TestHost;

namespace
{
// What the tests read of the room, copied under the shared hold.
struct RoomSnapshot
{
    size_t walls = 0;
    std::vector<int32_t> owners;            // of the sources, in order
    std::vector<std::string> sourceNames;   // in order
    std::vector<float> micChannels;         // in order
    std::vector<std::string> micPatterns;   // names of the patterns in use
    std::vector<size_t> perSourceLengths;   // particle systems, then each mic's slots
    int64_t stateId = 0;
    Pos viewScale;
    float sampleRate = 0.0f;
};

RoomSnapshot snapshot()
{
    Engine& engine = Engine::instance();
    SharedHold hold(engine.room.lock);
    RoomSnapshot room;
    room.walls = engine.room.walls.size();
    for (const SourceModel& source : engine.room.sources)
    {
        room.owners.push_back(source.owner);
        room.sourceNames.push_back(source.name);
    }
    room.perSourceLengths.push_back(engine.particleSystems.size());
    for (const MicModel& mic : engine.room.mics)
    {
        room.micChannels.push_back(mic.channel);
        room.micPatterns.push_back(mic.pattern != nullptr ? mic.pattern->name : "");
        room.perSourceLengths.push_back(mic.slots.size());
    }
    room.stateId = engine.stateId;
    room.viewScale = engine.view.scale;
    room.sampleRate = engine.sampleRate;
    return room;
}

void expectDefaultRoom(const RoomSnapshot& room)
{
    EXPECT_EQ(room.walls, 4u);
    EXPECT_TRUE(room.owners.empty());
    EXPECT_EQ(room.micChannels, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(room.stateId, -1);
    EXPECT_EQ(room.viewScale.x, 10.0f);
    EXPECT_EQ(room.viewScale.y, -10.0f);
}

// The owner id an instance saves in its "PluginState".
int32_t savedOwnerId(const ClapInstance& instance)
{
    const auto text = blobValue(instance.saveState(), "PluginState");
    const std::string prefix = "{\"ownerId\":";
    if (!text || text->compare(0, prefix.size(), prefix) != 0)
        return 0;
    return std::stoi(text->substr(prefix.size()));
}

// A CLAP state stream that carries only a "PluginState".
Blob pluginStateBlob(const std::string& text)
{
    Blob blob;
    for (const std::string piece : {"__dpf_state_begin__", "PluginState", text.c_str(), "__dpf_state_end__", "\xfe"})
        blob.insert(blob.end(), piece.c_str(), piece.c_str() + piece.size() + 1);
    return blob;
}

// A room change that only a return to the default room undoes.
void editRoom()
{
    Engine& engine = Engine::instance();
    ExclusiveHold hold(engine.room.lock);
    engine.room.walls.pop_back();
    engine.stateId = 77;
}

class SharedRoom : public testing::Test
{
protected:
    std::unique_ptr<ClapInstance> makeInstance(bool activate = true)
    {
        auto instance = std::make_unique<ClapInstance>(module);
        if (activate)
            instance->activate(48000.0, 1, 512);
        return instance;
    }

    ClapModule module{clap_entry, kInProcessPluginPath};
};
} // namespace

TEST_F(SharedRoom, InstancesShareTheDefaultRoomAndEachBecomesOneSourceAtItsFirstBlock)
{
    std::vector<std::unique_ptr<ClapInstance>> instances;
    for (int i = 0; i < 3; ++i)
        instances.push_back(makeInstance());
    expectDefaultRoom(snapshot());

    for (auto& instance : instances)
        ASSERT_NE(instance->process(256), CLAP_PROCESS_ERROR);
    const RoomSnapshot room = snapshot();
    std::vector<int32_t> owners;
    for (auto& instance : instances)
        owners.push_back(savedOwnerId(*instance));
    EXPECT_EQ(room.owners, owners);
    EXPECT_EQ(room.sourceNames, (std::vector<std::string>{"Source", "Source (1)", "Source (2)"}));
    EXPECT_EQ(room.micPatterns, (std::vector<std::string>{"SM-57", "SM-57"}));
    EXPECT_EQ(room.perSourceLengths, (std::vector<size_t>{3, 3, 3}));
    for (const int32_t owner : owners)
        EXPECT_NE(owner, 0);

    for (auto& instance : instances)
        instance->process(256);  // later blocks add nothing
    EXPECT_EQ(snapshot().owners, owners);
}

TEST_F(SharedRoom, DestroyedInstancesTakeExactlyTheirSourcesAndTheLastOneTheRoom)
{
    auto first = makeInstance();
    auto second = makeInstance();
    auto third = makeInstance();
    auto neverRan = makeInstance(false);  // a restored track the host has not started yet
    for (ClapInstance* instance : {first.get(), second.get(), third.get()})
        instance->process(64);
    const int32_t firstOwner = savedOwnerId(*first);
    const int32_t thirdOwner = savedOwnerId(*third);

    second.reset();
    RoomSnapshot room = snapshot();
    EXPECT_EQ(room.owners, (std::vector<int32_t>{firstOwner, thirdOwner}));
    EXPECT_EQ(room.sourceNames, (std::vector<std::string>{"Source", "Source (2)"}));
    EXPECT_EQ(room.perSourceLengths, (std::vector<size_t>{2, 2, 2}));

    first->process(64);  // the audio of the others runs on
    third->process(64);
    editRoom();
    first.reset();
    third.reset();
    room = snapshot();
    EXPECT_TRUE(room.owners.empty());
    EXPECT_EQ(room.walls, 3u) << "the room went while an instance was still alive";
    EXPECT_EQ(room.stateId, 77);

    neverRan.reset();
    expectDefaultRoom(snapshot());
}

TEST_F(SharedRoom, ARestoredOwnerIdIsKeptAtTheFirstBlockWhenFree)
{
    auto restored = makeInstance(false);
    auto sameId = makeInstance(false);  // a duplicated track carries the same id
    for (ClapInstance* instance : {restored.get(), sameId.get()})
    {
        ASSERT_TRUE(instance->loadState(pluginStateBlob("{\"ownerId\":42}")));
        instance->activate(48000.0, 1, 512);
        instance->process(128);
    }

    EXPECT_EQ(savedOwnerId(*restored), 42);
    const int32_t drawn = savedOwnerId(*sameId);
    EXPECT_NE(drawn, 42);
    EXPECT_NE(drawn, 0);
    EXPECT_EQ(snapshot().owners, (std::vector<int32_t>{42, drawn}));
}

TEST_F(SharedRoom, AnActivationAtANewRateMarksTheModelForTheNextBlock)
{
    auto instance = makeInstance();
    instance->process(128);

    instance->activate(44100.0, 1, 512);  // CLAP hosts change the rate by activating again
    Engine& engine = Engine::instance();
    {
        SharedHold hold(engine.room.lock);
        EXPECT_EQ(engine.sampleRate, 44100.0f);
        EXPECT_TRUE(engine.needsUpdate);
        EXPECT_TRUE(engine.room.walls[0].dirty);
        EXPECT_TRUE(engine.room.sources[0].needsImpulseResponse);
    }

    instance->process(128);
    SharedHold hold(engine.room.lock);
    for (const WallModel& wall : engine.room.walls)
        EXPECT_FALSE(wall.dirty);
    for (const MicModel& mic : engine.room.mics)
        EXPECT_EQ(mic.pattern->gridSampleRate, 44100.0f);
}
