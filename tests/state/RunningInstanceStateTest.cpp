// States loaded into instances whose audio keeps running on a thread of its
// own, through the CLAP entry linked into the test process: whatever a project
// file holds, the host keeps running, the room is either applied whole or left
// as it was, and the next save is a state the plug-in reads back.
//
// The framework's CLAP state load appends every 511-byte piece of a text to a
// string that it copies whole each time, so its cost grows with the square of
// the text's length: the texts here stay below a megabyte.

#include "RunningRoom.hpp"
#include "StateBlobs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TestHost;
using StateTests::clapStateBlob;
using json = nlohmann::json;

namespace
{
using StateTests::RunningRoom;

// Both saved texts of an instance read back through the plug-in's own readers.
void expectReadableSave(ClapInstance& instance)
{
    // Both texts come from this one save, so they belong to the same moment; an ASSERT failure
    // here returns from this helper only, and the caller goes on with its next case.
    const Blob saved = instance.saveState();
    const auto controller = blobValue(saved, "ControllerState");
    const auto plugin = blobValue(saved, "PluginState");
    ASSERT_TRUE(controller.has_value() && plugin.has_value());
    // The controller text must both parse and pass checkControllerState, while the plug-in text
    // only has to parse.
    EXPECT_NO_THROW(checkControllerState(parseStateText(controller->c_str())));
    EXPECT_NO_THROW(parseStateText(plugin->c_str()));
}

// Joins count copies of piece after reserving the full length first: repeated("[", 3) gives "[[[",
// and a count of 0 gives an empty string.
std::string repeated(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// name goes to SCOPED_TRACE, so a failure reports which text was loaded.
struct Malformed
{
    std::string name;
    std::string text;
};

// Hand-made states that a project file might carry. Each has a new state id,
// so nothing but the rejection keeps it out of the room.
std::vector<Malformed> malformedStates(const std::string& saved)
{
    // Opens an object and leaves it open, so each case adds its own keys and the closing brace: id
    // + "\"view\":10}" gives {"stateId":1700000000777,"view":10}.
    const std::string id = "{\"stateId\":1700000000777,";
    // The cases cover unparseable texts, wrong top-level or field types, huge containers whose
    // only fault is at the end, deep nesting, bad UTF-8, and number spellings that JSON does not
    // allow. The largest, 20000 points of 14 bytes each, is about 280 kB.
    std::vector<Malformed> cases = {
        {"empty", ""},
        {"blank", " \n\t "},
        {"truncated early", saved.substr(0, saved.size() / 3)},
        {"truncated late", saved.substr(0, saved.size() - 1)},
        {"trailing characters", saved + "x"},
        {"two values", saved + saved},
        {"comment", "/* room */" + saved},
        {"trailing comma", id + "\"room\":{},}"},
        {"top level array", "[" + saved + "]"},
        {"top level string", "\"" + std::string("room") + "\""},
        {"top level null", "null"},
        {"state id string", "{\"stateId\":\"1700000000777\"}"},
        {"state id boolean", "{\"stateId\":true}"},
        {"state id object", "{\"stateId\":{}}"},
        {"atmosphere value string", id + "\"atmosphere\":{\"temperature\":\"warm\"}}"},
        {"walls number", id + "\"room\":{\"walls\":4}}"},
        {"walls object", id + "\"room\":{\"walls\":{\"0\":{}}}}"},
        {"wall vertex pos array", id + "\"room\":{\"walls\":[{\"start\":{\"pos\":[1,2]}}]}}"},
        {"wall selected string", id + "\"room\":{\"walls\":[{\"selected\":\"no\"}]}}"},
        {"curve points string", id + "\"room\":{\"walls\":[{\"reflectivity\":{\"points\":\"flat\"}}]}}"},
        {"curve point number", id + "\"room\":{\"walls\":[{\"diffusivity\":{\"points\":[{\"x\":0,\"y\":0},5]}}]}}"},
        {"curve point value null", id + "\"room\":{\"walls\":[{\"diffusivity\":{\"points\":[{\"x\":null}]}}]}}"},
        {"sources string", id + "\"room\":{\"sources\":\"none\"}}"},
        {"source name number", id + "\"room\":{\"sources\":[{\"name\":7}]}}"},
        {"source pos null", id + "\"room\":{\"sources\":[{\"pos\":null}]}}"},
        {"source orientation string", id + "\"room\":{\"sources\":[{\"orientation\":\"up\"}]}}"},
        {"source owner array", id + "\"room\":{\"sources\":[{\"owner\":[1]}]}}"},
        {"mic channel object", id + "\"room\":{\"mics\":[{\"channel\":{}}]}}"},
        {"mic gain nan text", id + "\"room\":{\"mics\":[{\"gain\":\"NaN\"}]}}"},
        {"view without scale", id + "\"view\":{\"center\":{\"x\":0,\"y\":0}}}"},
        {"view center array", id + "\"view\":{\"center\":[0,0],\"scale\":{\"x\":10,\"y\":-10}}}"},
        {"view number", id + "\"view\":10}"},
        {"huge array with a bad last element",
         id + "\"room\":{\"sources\":[" + repeated("{},", 20000) + "{\"name\":false}]}}"},
        {"huge curve with a bad last point",
         id + "\"room\":{\"walls\":[{\"reflectivity\":{\"points\":[" + repeated("{\"x\":1,\"y\":1},", 20000) + "7]}}]}}"},
        {"huge object as walls", id + "\"room\":{\"walls\":{" + repeated("\"k\":{},", 20000) + "\"z\":{}}}}"},
        {"deep arrays", id + "\"extra\":" + repeated("[", 20000) + repeated("]", 20000) + "}"},
        {"deep objects", id + "\"extra\":" + repeated("{\"a\":", 300) + "1" + repeated("}", 300) + "}"},
        {"deep unclosed", repeated("[", 100000)},
        {"invalid utf8 in a name", id + "\"room\":{\"sources\":[{\"name\":\"\xc0\xaf\"}]}}"},
        {"invalid utf8 byte ff", id + "\"room\":{\"sources\":[{\"name\":\"a\xff\"}]}}"},
        {"lone surrogate escape", id + "\"room\":{\"sources\":[{\"name\":\"\\udc00\"}]}}"},
        {"truncated utf8", id + "\"room\":{\"sources\":[{\"name\":\"\xe2\x82\"}]}}"},
        {"nan", id + "\"atmosphere\":{\"altitude\":NaN}}"},
        {"infinity", id + "\"atmosphere\":{\"altitude\":Infinity}}"},
        {"minus infinity", id + "\"atmosphere\":{\"altitude\":-Infinity}}"},
        {"overflowing exponent", id + "\"atmosphere\":{\"altitude\":1e400}}"},
        {"hexadecimal", id + "\"atmosphere\":{\"altitude\":0x10}}"},
        {"leading plus", id + "\"atmosphere\":{\"altitude\":+1}}"},
        {"leading zero", id + "\"atmosphere\":{\"altitude\":01}}"},
        {"bare point", id + "\"atmosphere\":{\"altitude\":.5}}"},
    };
    return cases;
}
} // namespace

TEST(RunningInstanceState, MalformedStatesLeaveTheRoomAndTheAudioRunning)
{
    RunningRoom room;
    // Four blocks are run before anything is loaded, so the audio thread is already running
    // steadily.
    ASSERT_TRUE(room.runsOn(4));
    const Blob saved = room.a.saveState();
    const std::string savedText = *blobValue(saved, "ControllerState");
    // savedText and before are taken once, and every case is compared with them, so a rejected
    // load must leave the engine's room and the next save byte for byte as they were.
    const std::string before = RunningRoom::roomText();

    for (const Malformed& c : malformedStates(savedText))
    {
        SCOPED_TRACE(c.name);
        // The same text goes in as both the controller state and the plug-in state, so both
        // readers meet it. The return value is not checked; only the effects are.
        room.a.loadState(clapStateBlob(c.text, c.text));
        // Waits for two more blocks, and fails if a block returned an error, wrote a non-finite
        // sample, or the audio thread stalled for ten seconds.
        ASSERT_TRUE(room.runsOn());
        EXPECT_TRUE(RunningRoom::roomText() == before);
        // After each rejected load, the lock's snapshot must show no exclusive hold left over.
        EXPECT_EQ(Engine::instance().room.lock.snapshot().exclusive, 0);
        expectReadableSave(room.a);
        // Besides reading back, the save must equal the text saved before the loop, so the
        // instance keeps its last accepted state.
        EXPECT_TRUE(blobValue(room.a.saveState(), "ControllerState") == savedText);
    }
}

TEST(RunningInstanceState, HugeWellFormedStateIsAppliedWhileTheAudioRuns)
{
    RunningRoom room;
    ASSERT_TRUE(room.runsOn(4));
    const json saved = json::parse(*blobValue(room.a.saveState(), "ControllerState"));

    json state = saved;
    // A state id not used before, so the engine's stateId shows whether this state was the one
    // applied.
    state["stateId"] = 1700000000888;
    json& points = state["room"]["walls"][0]["reflectivity"]["points"];
    points = json::array();
    // The first wall's reflectivity curve is replaced by 20000 points, with x stepping by 0.25
    // from 0 to 4999.75.
    for (int i = 0; i < 20000; ++i)
        points.push_back({{"x", 0.25 * i}, {"y", 0.5}});
    // A 65536-character name, since 1 << 16 is 65536.
    state["room"]["sources"][0]["name"] = std::string(1 << 16, 'n');
    // An unknown top-level key holding 20000 ones; the final comparison with text shows it
    // survives the round trip.
    state["unknown"] = std::vector<int>(20000, 1);
    const std::string text = dumpStateText(state);

    // The state is loaded into b while a shares the same room, so the engine's room and both
    // instances' saves are affected.
    room.b.loadState(clapStateBlob(text, "null"));
    ASSERT_TRUE(room.runsOn());
    EXPECT_EQ(Engine::instance().stateId.load(), 1700000000888);
    {
        // The shared hold keeps the room from changing while its sizes are read, as the audio
        // thread goes on running.
        SharedHold hold(Engine::instance().room.lock);
        EXPECT_EQ(Engine::instance().room.walls[0].reflectivity.points.size(), 20000u);
        EXPECT_EQ(Engine::instance().room.sources[0].name.size(), size_t{1} << 16);
    }
    // b saves back exactly the text it loaded, unknown key included.
    EXPECT_TRUE(blobValue(room.b.saveState(), "ControllerState") == text);
    // The other instance, whose room has just grown, must still produce readable texts.
    expectReadableSave(room.a);
}
