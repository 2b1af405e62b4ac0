// The two state slots of the plug-in class, driven through DPF's exporter as a
// wrapper drives them. Each test case runs in a process of its own, so each
// starts without an Engine.

#include "PluginInstance.hpp"

#include "Engine.hpp"
#include "EngineState.hpp"
#include "StateText.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace
{
// The two slot keys the exporter is driven with; any other key, as "Other" in the tests, answers
// "{}" on a get and only marks a state received on a set.
const char* const controllerKey = "ControllerState";
const char* const pluginKey = "PluginState";

using Instance = StateTests::PluginInstance;

Engine& engine()
{
    return Engine::instance();
}

// The room written as controller text under a shared hold, used as a fingerprint: equal texts
// before and after a set mean the set left the room as it was.
std::string roomText()
{
    SharedHold hold(engine().room.lock);
    return dumpStateText(writeControllerState(engine()));
}

// A restorable room: one wall, one source of owner 42, the default microphones' count.
const std::string savedRoom =
    "{\"atmosphere\":{\"altitude\":0.5,\"humidityPct\":40.0,\"temperature\":18.0},"
    "\"room\":{\"mics\":[{\"channel\":1.0,\"gain\":0.0,\"orientation\":{\"x\":0.0,\"y\":1.0},"
    "\"pos\":{\"x\":0.0,\"y\":-5.0},\"selected\":0,\"type\":1.0}],"
    "\"sources\":[{\"channel\":1.0,\"gain\":-3.0,\"name\":\"Vox\",\"ogDist\":1.0,"
    "\"orientation\":{\"x\":0.0,\"y\":-1.0},\"owner\":42,\"pos\":{\"x\":1.0,\"y\":2.0},\"selected\":0,\"type\":1.0}],"
    "\"walls\":[{\"diffusivity\":{\"points\":[{\"x\":0.0,\"y\":0.5}]},\"end\":{\"pos\":{\"x\":5.0,\"y\":5.0},\"selected\":0},"
    "\"reflectivity\":{\"points\":[{\"x\":0.0,\"y\":0.9},{\"x\":24000.0,\"y\":0.5}]},\"selected\":0,"
    "\"start\":{\"pos\":{\"x\":-5.0,\"y\":5.0},\"selected\":0}}]},"
    "\"stateId\":1700000000500,"
    "\"view\":{\"center\":{\"x\":1.0,\"y\":1.0},\"scale\":{\"x\":20.0,\"y\":-20.0}}}";
} // namespace

// A fresh Engine saves the default room with stateId -1; the plugin slot answers "null" until the
// first block registers an owner id, and from then on it answers that id.
TEST(PluginState, FreshProcessSavesTheDefaultRoomAndNoOwner)
{
    Instance a;
    const std::string text = a.get(controllerKey);
    const json state = json::parse(text);
    EXPECT_EQ(dumpStateText(state), text);  // sorted keys, no whitespace
    EXPECT_EQ(state["stateId"], -1);
    EXPECT_EQ(state["room"]["walls"].size(), 4u);
    EXPECT_EQ(state["room"]["mics"].size(), 2u);
    EXPECT_EQ(state["room"]["sources"].size(), 0u);
    EXPECT_EQ(state["view"], json::parse("{\"center\":{\"x\":0.0,\"y\":0.0},\"scale\":{\"x\":10.0,\"y\":-10.0}}"));
    EXPECT_EQ(state["atmosphere"], json::parse("{\"altitude\":0.0,\"humidityPct\":75.0,\"temperature\":22.0}"));
    EXPECT_NE(text.find("\"x\":242.4242401123047,"), std::string::npos);  // floats widened to double

    EXPECT_EQ(a.get(pluginKey), "null");
    // Running one block registers this instance with the Engine, which is what gives it an owner
    // id.
    a.runBlock();
    EXPECT_EQ(a.get(pluginKey), "{\"ownerId\":" + std::to_string(a.plugin().ownerId.load()) + "}");
    EXPECT_EQ(a.get("Other"), "{}");
}

// The real instance is made first so the Engine and its room exist; none of the dummy's gets or
// sets may touch the room, the text cache or the received flags.
TEST(PluginState, DummyInstanceAnswersEmptyObjectsAndTakesNothing)
{
    Instance real;
    const std::string before = roomText();
    Instance dummy(true);
    EXPECT_EQ(dummy.get(controllerKey), "{}");
    dummy.set(controllerKey, savedRoom);
    dummy.set(pluginKey, "{\"ownerId\":7}");
    EXPECT_EQ(dummy.get(pluginKey), "{}");
    EXPECT_FALSE(dummy.plugin().pluginStateLoaded);
    EXPECT_FALSE(dummy.plugin().stateReceived);
    EXPECT_TRUE(dummy.plugin().controllerText.isEmpty());
    EXPECT_EQ(roomText(), before);
}

// Only the first restore applies the room: it makes the text's stateId the Engine's, so b and c
// find that id already in place, and none of the three sets stateReceived after that.
TEST(PluginState, SameRoomTextRestoredIntoThreeInstancesIsAppliedOnceAndSavedBackAsItWas)
{
    Instance a, b, c;
    a.set(controllerKey, savedRoom);
    EXPECT_EQ(engine().stateId.load(), 1700000000500);
    EXPECT_TRUE(a.plugin().stateReceived);
    ASSERT_EQ(engine().room.sources.size(), 1u);
    {
        ExclusiveHold hold(engine().room.lock);
        engine().room.sources[0].name = "Moved since";  // an edit the restores below must not undo
    }
    // If either of these applied the text again, the source's name would go back to "Vox".
    b.set(controllerKey, savedRoom);
    c.set(controllerKey, savedRoom);
    EXPECT_EQ(engine().room.sources[0].name, "Moved since");
    EXPECT_FALSE(b.plugin().stateReceived);
    // Until the room's id changes, every instance saves the cached text byte for byte, not one
    // rebuilt from the renamed room.
    for (Instance* instance : {&a, &b, &c})
        EXPECT_EQ(instance->get(controllerKey), savedRoom);

    // A committed edit ends the cache: the next save is built from the room.
    {
        ExclusiveHold hold(engine().room.lock);
        // The byte 0xff is not valid UTF-8; the rebuilt text carries the replacement character in
        // its place, so the rebuilt state still passes checkControllerState.
        engine().room.sources[0].name = "Bad \xff name";
        engine().stateId = 1700000000999;
    }
    const json rebuilt = json::parse(b.get(controllerKey));
    EXPECT_EQ(rebuilt["stateId"], 1700000000999);
    EXPECT_EQ(rebuilt["room"]["sources"][0]["name"], "Bad \xEF\xBF\xBD name");
    EXPECT_NO_THROW(checkControllerState(rebuilt));
}

TEST(PluginState, RoomIdsAlreadyInPlaceAreNotApplied)
{
    Instance a;
    // Saved from a room never edited since the default room: the ids match.
    a.set(controllerKey, "{\"stateId\":-1,\"view\":{\"center\":{\"x\":3,\"y\":3},\"scale\":{\"x\":50,\"y\":-50}}}");
    EXPECT_EQ(engine().view.scale.x, 10.0f);
    EXPECT_FALSE(a.plugin().stateReceived);

    // Without "stateId" a text carries the id 0: applied once.
    a.set(controllerKey, "{\"atmosphere\":{\"altitude\":1}}");
    EXPECT_EQ(engine().stateId.load(), 0);
    EXPECT_EQ(engine().atmosphere.altitude, 1.0f);
    a.set(controllerKey, "{\"atmosphere\":{\"altitude\":2}}");
    EXPECT_EQ(engine().atmosphere.altitude, 1.0f);
}

TEST(PluginState, RejectedRoomTextsChangeNeitherTheRoomNorTheCache)
{
    Instance a;
    a.set(controllerKey, savedRoom);
    const std::string before = roomText();
    const int64_t cacheId = a.plugin().controllerTextId;
    // Texts in this list are empty, unterminated, wrongly typed, a view without a scale, a
    // top-level array, followed by trailing text, or holding a lone surrogate escape.
    for (const char* text : {"", "{\"stateId\":5", "{\"stateId\":5,\"room\":{\"walls\":[{\"selected\":\"x\"}]}}",
                             "{\"stateId\":5,\"view\":{\"center\":{\"x\":1,\"y\":1}}}", "[1,2]", "{\"stateId\":true}",
                             "{\"stateId\":5} trailing", "{\"stateId\":5,\"room\":{\"sources\":[{\"name\":\"\\ud800\"}]}}"})
    {
        SCOPED_TRACE(text);
        a.set(controllerKey, text);
        EXPECT_EQ(roomText(), before);
        EXPECT_EQ(a.plugin().controllerTextId.load(), cacheId);
        EXPECT_EQ(a.get(controllerKey), savedRoom);
        // No exclusive hold is left taken after a rejected text, so the room stays free for other
        // users of the lock.
        EXPECT_EQ(engine().room.lock.snapshot().exclusive, 0);
    }
}

TEST(PluginState, FirstPluginStateIsTakenAndLaterOnesAreIgnored)
{
    // For each first text: whether it is taken, and the owner id it leaves. A fractional id is cut
    // toward zero (42.9 gives 42), and ids past int32 saturate at INT32_MAX or INT32_MIN.
    const struct
    {
        const char* first;
        bool taken;
        int32_t ownerId;
    } cases[] = {
        {"null", true, 0},
        {"{}", true, 0},
        {"{\"ownerId\":42}", true, 42},
        {"{\"ownerId\":4294967339}", true, INT32_MAX},  // past int32: saturated
        {"{\"ownerId\":42.9}", true, 42},
        {"{\"ownerId\":1e20}", true, INT32_MAX},
        {"{\"ownerId\":-1e20}", true, INT32_MIN},
        {"{\"ownerId\":\"42\"}", false, 0},
        {"{\"ownerId\":", false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        // Each case needs a new instance, because an instance takes only its first plugin state.
        Instance a;
        a.set(pluginKey, c.first);
        EXPECT_EQ(a.plugin().pluginStateLoaded, c.taken);
        EXPECT_EQ(a.plugin().stateReceived.load(), c.taken);
        EXPECT_EQ(a.plugin().ownerId.load(), c.ownerId);
        // A taken first state makes this later one be ignored; after a rejected first state, this
        // one is taken and sets 7.
        a.set(pluginKey, "{\"ownerId\":7}");
        EXPECT_EQ(a.plugin().ownerId.load(), c.taken ? c.ownerId : 7);
    }
}

// An owner id stays fixed once registered. A second instance asking for an id that is in use gets
// another at its first block, and destroying an instance drops its id from the Engine's list.
TEST(PluginState, OwnerIdStaysOnceRegistered)
{
    auto a = std::make_unique<Instance>();
    a->runBlock();
    const int32_t registered = a->plugin().ownerId;
    a->set(pluginKey, "{\"ownerId\":7}");  // a preset loaded while playing
    EXPECT_TRUE(a->plugin().pluginStateLoaded);
    EXPECT_EQ(a->plugin().ownerId.load(), registered);
    EXPECT_EQ(a->get(pluginKey), "{\"ownerId\":" + std::to_string(registered) + "}");

    Instance b;
    b.set(pluginKey, "{\"ownerId\":" + std::to_string(registered) + "}");
    b.runBlock();
    EXPECT_NE(b.plugin().ownerId.load(), registered);
    a.reset();
    EXPECT_EQ(engine().ownerIds, std::vector<int32_t>{b.plugin().ownerId.load()});
}

TEST(PluginState, OtherKeysOnlyMarkAStateReceived)
{
    Instance a;
    a.set("Other", "anything");
    EXPECT_TRUE(a.plugin().stateReceived);
    EXPECT_FALSE(a.plugin().pluginStateLoaded);
}
