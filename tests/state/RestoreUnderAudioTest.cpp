// Restores and saves on the host's main thread while the audio thread runs
// blocks of the same room: the lock keeps them apart, and no block meets a room
// half restored or per-source lists of another length. Kept short, for the
// thread sanitizer.

#include "RunningRoom.hpp"
#include "StateBlobs.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace TestHost;
using StateTests::clapStateBlob;
using StateTests::RunningRoom;
using json = nlohmann::json;

TEST(RestoreUnderAudio, RoomsThatGrowAndShrinkAreRestoredBetweenBlocks)
{
    RunningRoom room;
    ASSERT_TRUE(room.runsOn(2));
    const json saved = json::parse(*blobValue(room.a.saveState(), "ControllerState"));
    // Both instances keep their sources in every restored room: a restored room
    // that an owner adds a source to saves the live room instead of its text.
    const json ownSources = saved["room"]["sources"];
    ASSERT_EQ(ownSources.size(), 2u);
    const json source = ownSources[0];
    const json mic = saved["room"]["mics"][0];

    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        json state = saved;
        state["stateId"] = 1700000001000 + round;
        state["room"]["sources"] = ownSources;
        for (int k = 0; k < round % 4; ++k)
            state["room"]["sources"].push_back(source);
        state["room"]["mics"] = json::array();
        for (int k = 0; k < 1 + 2 * (round % 2); ++k)
            state["room"]["mics"].push_back(mic);
        const std::string text = dumpStateText(state);

        EXPECT_TRUE(room.a.loadState(clapStateBlob(text, "null")));
        room.b.loadState(clapStateBlob("{\"stateId\":5,\"room\":{\"walls\":7}}", "null"));
        EXPECT_TRUE(blobValue(room.b.saveState(), "ControllerState").has_value());
        ASSERT_TRUE(room.runsOn(1));
        EXPECT_TRUE(blobValue(room.a.saveState(), "ControllerState") == text);
        EXPECT_EQ(Engine::instance().stateId.load(), 1700000001000 + round);
    }
}
