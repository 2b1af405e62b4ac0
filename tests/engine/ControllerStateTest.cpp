/*
 * Tests how Engine::applyControllerState turns a JSON controller state into the engine's room,
 * atmosphere and view. Each test starts from the room the fixture builds, applies text under a
 * state id, then checks fields, list sizes, change marks, the change counter and the per-source
 * lists. Saved text comes from writeControllerState under a shared hold of the room lock, so
 * comparing saved texts compares whole engines. States that checkControllerState rejects throw
 * json::type_error from both it and applyControllerState and leave the engine unchanged. For
 * accepted states, the result of checkControllerState is passed as the id.
 */
#include "ConvolutionSlot.hpp"
#include "Engine.hpp"
#include "EngineState.hpp"
#include "ParticleSystem.hpp"
#include "Pattern.hpp"
#include "RoomJson.hpp"
#include "StateText.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>

using json = nlohmann::json;

namespace
{
// An engine with a known room: 2 walls, 2 sources, 2 microphones, state id 1,
// every change mark cleared, so that a test sees exactly what a restore sets.
class ControllerState : public ::testing::Test
{
protected:
    // The looping tests call SetUp and TearDown by hand for each case, so every case starts from
    // this same two-wall, two-source, two-microphone room. The walls share the point (10, 10).
    void SetUp() override
    {
        engine = std::make_unique<Engine>();
        RoomModel& room = engine->room;
        room.walls = {WallModel({{-10.0f, 10.0f, true}, 0}, {{10.0f, 10.0f, true}, 0}),
                      WallModel({{10.0f, 10.0f, true}, 0}, {{15.0f, -10.0f, true}, 0})};
        room.sources.resize(2);
        room.sources[0].name = "Kick";
        // Distinct owners 11 and 12 let the out-of-range owner cases tell a wrapped value from a
        // clamped one.
        room.sources[0].owner = 11;
        room.sources[1].name = "Snare";
        room.sources[1].owner = 12;
        room.mics.resize(2);
        room.mics[1].channel = 2.0f;
        // Every record points at omniPattern(), so later checks can compare pattern pointers to
        // see which pattern a record kept.
        for (SourceModel& source : room.sources)
            source.pattern = omniPattern();
        for (MicModel& mic : room.mics)
            mic.pattern = omniPattern();
        // Id 1 differs from the default id 2 that apply passes, so each apply here is taken; a
        // rejected state must leave it at 1.
        engine->stateId = 1;
        // Clears the marks the assignments above may have raised, so any mark seen after an apply
        // comes from that apply.
        clearMarks();
    }

    // Resets every flag a restore can raise. secondsSinceCheck goes to 0 so that
    // everySourceRestarts can see a restore set it to 100.
    void clearMarks()
    {
        RoomModel& room = engine->room;
        engine->needsUpdate = false;
        engine->atmosphere.dirty = false;
        room.changed = false;
        for (WallModel& wall : room.walls)
            wall.dirty = false;
        for (SourceModel& source : room.sources)
        {
            source.dirty = false;
            source.needsImpulseResponse = false;
            // Any value other than 100 works here, because everySourceRestarts looks for exactly
            // 100.
            source.secondsSinceCheck = 0.0f;
        }
        for (MicModel& mic : room.mics)
            mic.dirty = false;
    }

    // One particle system per source and one slot per (microphone, source);
    // empty entries when no objects are asked for.
    void fillLists(bool withObjects = true)
    {
        for (size_t k = 0; k < engine->room.sources.size(); ++k)
            engine->particleSystems.push_back(withObjects ? std::make_unique<ParticleSystem>() : nullptr);
        for (MicModel& mic : engine->room.mics)
            for (size_t k = 0; k < engine->room.sources.size(); ++k)
                mic.slots.push_back(withObjects ? std::make_unique<ConvolutionSlot>() : nullptr);
    }

    // The default id 2 is new after SetUp; a second apply in one test needs a different id, or it
    // is skipped as already applied.
    void apply(const char* text, int64_t id = 2) { engine->applyControllerState(json::parse(text), id); }

    std::string savedText() const { return textOf(*engine); }

    // Takes a shared hold on the room lock while writing. The rejection cases check that no hold
    // is left afterwards.
    static std::string textOf(Engine& engine)
    {
        SharedHold hold(engine.room.lock);
        return dumpStateText(writeControllerState(engine));
    }

    // True only when every source is flagged for a new impulse response and its time since check
    // is 100 s, which is what a restore sets. An empty source list also gives true.
    bool everySourceRestarts() const
    {
        for (const SourceModel& source : engine->room.sources)
            if (!source.needsImpulseResponse || source.secondsSinceCheck != 100.0f)
                return false;
        return true;
    }

    // Held by pointer so that each hand-made SetUp can replace the engine with a fresh one.
    std::unique_ptr<Engine> engine;
};
} // namespace

// A state is applied only when its id differs from the engine's current one. For example, 1→7
// applies, 7 then 7 is skipped, and after an edit sets 8, id 7 applies again.
TEST_F(ControllerState, EachStateIdIsAppliedOnce)
{
    apply("{\"atmosphere\":{\"altitude\":1}}", 7);
    EXPECT_EQ(engine->atmosphere.altitude, 1.0f);
    EXPECT_EQ(engine->stateId.load(), 7);
    EXPECT_TRUE(engine->needsUpdate);

    clearMarks();
    apply("{\"atmosphere\":{\"altitude\":2}}", 7);
    EXPECT_EQ(engine->atmosphere.altitude, 1.0f);
    EXPECT_FALSE(engine->needsUpdate);
    EXPECT_EQ(engine->changeCounter, 1);  // raised by the applied state only

    engine->stateId = 8; // a committed edit
    apply("{\"atmosphere\":{\"altitude\":2}}", 7);
    EXPECT_EQ(engine->atmosphere.altitude, 2.0f);
}

// Sizing rule: a missing key keeps the list, null, [] or {} empty it, and an array sets its
// length. Each case still raises the counter by exactly one and restarts all sources.
TEST_F(ControllerState, RecordListsFollowTheSizingRule)
{
    const struct
    {
        const char* room;
        size_t walls, sources, mics;
    } cases[] = {
        {"{}", 2, 2, 2},
        {"{\"sources\":[]}", 2, 0, 2},
        {"{\"sources\":null}", 2, 0, 2},
        {"{\"sources\":{}}", 2, 0, 2},
        {"{\"walls\":null,\"mics\":[]}", 0, 2, 0},
        {"{\"walls\":[{}],\"sources\":[{},{},{}],\"mics\":[{},{},{}]}", 1, 3, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.room);
        // Rebuilds a fresh engine for each case. The TearDown call below pairs with it.
        SetUp();
        const int32_t counter = engine->changeCounter;
        // Each case is wrapped as the value of the "room" key.
        apply(("{\"room\":" + std::string(c.room) + "}").c_str());
        EXPECT_EQ(engine->room.walls.size(), c.walls);
        EXPECT_EQ(engine->room.sources.size(), c.sources);
        EXPECT_EQ(engine->room.mics.size(), c.mics);
        // Also at the same counts: every record was replaced.
        EXPECT_EQ(engine->changeCounter, counter + 1);
        EXPECT_TRUE(engine->room.changed);
        EXPECT_TRUE(everySourceRestarts());
        TearDown();
    }
}

// Index by index, an object entry is read into the existing record and unread fields keep their
// values. A wall entry that is not an object is kept but still marked dirty. Appended records
// start from load defaults.
TEST_F(ControllerState, ExistingRecordsKeepUnreadFieldsAndAppendedOnesTakeLoadDefaults)
{
    // Static so its address stays valid and differs from omniPattern(), which shows whether a
    // record kept its own pattern.
    static Pattern turned;
    RoomModel& room = engine->room;
    room.sources[0].channel = 2.7f;
    room.sources[0].pattern = &turned;
    room.mics[0].channel = 2.7f;
    room.mics[0].pattern = &turned;
    apply("{\"room\":{"
          "\"walls\":[5,{}],"
          "\"sources\":[{\"channel\":2.7},{},{\"channel\":2.7}],"
          "\"mics\":[{\"channel\":2.7},{},{\"channel\":2.7,\"gain\":-3}]}}");

    ASSERT_EQ(room.walls.size(), 2u);
    EXPECT_EQ(room.walls[0].start.pos.x, -10.0f);   // not an object: kept as it was
    EXPECT_EQ(room.walls[0].reflectivity.points.size(), 100u);
    EXPECT_TRUE(room.walls[0].dirty);
    EXPECT_EQ(room.walls[1].start.pos.x, 10.0f);    // {} reads nothing
    EXPECT_TRUE(room.walls[1].dirty);

    ASSERT_EQ(room.sources.size(), 3u);
    EXPECT_EQ(room.sources[0].channel, 2.7f);
    EXPECT_EQ(room.sources[0].pattern, &turned);
    EXPECT_EQ(room.sources[0].name, "Kick");
    EXPECT_EQ(room.sources[1].name, "Snare");
    // The appended source ends with channel 2 although its text gives 2.7.
    EXPECT_EQ(room.sources[2].channel, 2.0f);
    EXPECT_EQ(room.sources[2].pattern, omniPattern());
    EXPECT_EQ(room.sources[2].name, "Source");
    for (const SourceModel& source : room.sources)
        EXPECT_TRUE(source.dirty);

    ASSERT_EQ(room.mics.size(), 3u);
    EXPECT_EQ(room.mics[0].channel, 2.7f);
    EXPECT_EQ(room.mics[0].pattern, &turned);
    EXPECT_EQ(room.mics[2].channel, 2.0f);
    // The appended microphone's gain of -3 is read, while its channel ends at 2 rather than the
    // 2.7 in the text.
    EXPECT_EQ(room.mics[2].gain, -3.0f);
    EXPECT_EQ(room.mics[2].pattern, omniPattern());
    for (const MicModel& mic : room.mics)
        EXPECT_TRUE(mic.dirty);
}

// A non-object atmosphere or room reads nothing but still marks both for recomputation, restarts
// every source and raises the counter once. No wall is marked because no wall list was read.
TEST_F(ControllerState, ValuesOfOtherKindsOnlyMarkForRecomputation)
{
    const std::string before = savedText();
    apply("{\"atmosphere\":5,\"room\":\"walls\"}");
    EXPECT_TRUE(engine->atmosphere.dirty);
    EXPECT_EQ(engine->atmosphere.temperature, 22.0f);
    EXPECT_TRUE(engine->room.changed);
    EXPECT_TRUE(everySourceRestarts());
    EXPECT_TRUE(engine->needsUpdate);
    EXPECT_EQ(engine->changeCounter, 1);
    EXPECT_FALSE(engine->room.walls[0].dirty);
    // Compared as parsed JSON, so only the room's values matter, not key order or spacing.
    EXPECT_EQ(json::parse(savedText())["room"], json::parse(before)["room"]);
}

// Only the fields present are read: altitude keeps 0, and with no room key the room is not marked
// changed.
TEST_F(ControllerState, ViewAndAtmosphereAreRead)
{
    apply("{\"atmosphere\":{\"temperature\":-5,\"humidityPct\":30},"
          "\"view\":{\"center\":{\"x\":1,\"y\":2},\"scale\":{\"x\":20,\"y\":-20}}}");
    EXPECT_EQ(engine->atmosphere.altitude, 0.0f);
    EXPECT_EQ(engine->atmosphere.temperature, -5.0f);
    EXPECT_EQ(engine->atmosphere.humidityPct, 30.0f);
    EXPECT_EQ(engine->view.center.y, 2.0f);
    EXPECT_EQ(engine->view.scale.x, 20.0f);
    EXPECT_FALSE(engine->room.changed);
}

// Three microphones with two slots each shrink to one. The survivor keeps its own slot objects,
// compared by address, and only its gain is read.
TEST_F(ControllerState, RemovedMicrophonesFreeTheirSlotsAndTheOthersKeepThem)
{
    engine->room.mics.resize(3);
    fillLists();
    const ConvolutionSlot* kept0 = engine->room.mics[0].slots[0].get();
    const ConvolutionSlot* kept1 = engine->room.mics[0].slots[1].get();
    apply("{\"room\":{\"mics\":[{\"gain\":-1}]}}");
    ASSERT_EQ(engine->room.mics.size(), 1u);
    ASSERT_EQ(engine->room.mics[0].slots.size(), 2u);
    EXPECT_EQ(engine->room.mics[0].slots[0].get(), kept0);
    EXPECT_EQ(engine->room.mics[0].slots[1].get(), kept1);
    EXPECT_EQ(engine->room.mics[0].gain, -1.0f);
}

// The per-source lists resize inside the apply, with no later update needed. Kept entries keep
// their objects, and new entries, including every slot of a new microphone, start as nullptr.
TEST_F(ControllerState, PerSourceListsFollowTheSourceCountAtOnce)
{
    engine->room.sources.resize(3);
    fillLists();
    const ParticleSystem* first = engine->particleSystems[0].get();
    const ConvolutionSlot* firstSlot = engine->room.mics[1].slots[0].get();

    apply("{\"room\":{\"sources\":[{}]}}", 2);
    ASSERT_EQ(engine->particleSystems.size(), 1u);
    EXPECT_EQ(engine->particleSystems[0].get(), first);
    for (const MicModel& mic : engine->room.mics)
        EXPECT_EQ(mic.slots.size(), 1u);
    EXPECT_EQ(engine->room.mics[1].slots[0].get(), firstSlot);

    // Id 3, because the previous apply left the state id at 2.
    apply("{\"room\":{\"sources\":[{},{},{},{}],\"mics\":[{},{},{}]}}", 3);
    ASSERT_EQ(engine->particleSystems.size(), 4u);
    EXPECT_EQ(engine->particleSystems[0].get(), first);
    EXPECT_EQ(engine->particleSystems[3], nullptr);
    ASSERT_EQ(engine->room.mics.size(), 3u);
    for (const MicModel& mic : engine->room.mics)
    {
        ASSERT_EQ(mic.slots.size(), 4u);
        EXPECT_EQ(mic.slots[3], nullptr);
    }
    EXPECT_EQ(engine->room.mics[1].slots[0].get(), firstSlot);
    EXPECT_EQ(engine->room.mics[2].slots[0].get(), nullptr);
}

// Each text has a value of the wrong kind somewhere, so the whole state is refused before anything
// is written. The view needs both center and scale with numeric x and y.
TEST_F(ControllerState, RejectedStateChangesNothing)
{
    const char* const cases[] = {
        "[]",
        "{\"stateId\":\"7\"}",
        "{\"stateId\":false}",
        "{\"atmosphere\":{\"altitude\":\"high\"}}",
        "{\"atmosphere\":{\"humidityPct\":null}}",
        "{\"room\":{\"walls\":5}}",
        "{\"room\":{\"walls\":{\"first\":{}}}}",
        "{\"room\":{\"walls\":[{\"selected\":\"yes\"}]}}",
        "{\"room\":{\"walls\":[{\"start\":{\"pos\":1}}]}}",
        "{\"room\":{\"walls\":[{\"end\":{\"selected\":[]}}]}}",
        "{\"room\":{\"walls\":[{\"reflectivity\":{\"points\":7}}]}}",
        "{\"room\":{\"walls\":[{},{\"diffusivity\":{\"points\":[{\"x\":1},null]}}]}}",
        "{\"room\":{\"sources\":\"all\"}}",
        "{\"room\":{\"sources\":[{\"name\":1}]}}",
        "{\"room\":{\"sources\":[{\"orientation\":[0,1]}]}}",
        "{\"room\":{\"sources\":[{\"owner\":{}}]}}",
        "{\"room\":{\"mics\":[{\"gain\":null}]}}",
        "{\"room\":{\"mics\":[{},{},{\"pos\":\"here\"}]}}",
        "{\"view\":{\"center\":{\"x\":0,\"y\":0}}}",
        "{\"view\":{\"scale\":{\"x\":1,\"y\":1}}}",
        "{\"view\":null}",
        "{\"view\":[1]}",
        "{\"view\":{\"center\":{},\"scale\":{\"x\":\"1\"}}}",
        // Good keys first, the fault last: none of the good ones may stay.
        ("{\"atmosphere\":{\"altitude\":3},\"room\":{\"walls\":[],\"sources\":[],\"mics\":[]},"
         "\"view\":{\"center\":{}}}"),
    };
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        SetUp();
        // Null entries give each per-source list a known length of 2, so the checks below can see
        // it unchanged.
        fillLists(false);
        const std::string before = savedText();
        const json state = json::parse(text);
        EXPECT_THROW(checkControllerState(state), json::type_error);
        EXPECT_THROW(engine->applyControllerState(state, 2), json::type_error);
        // The whole saved text must match, so a rejected state changes no field anywhere.
        EXPECT_TRUE(savedText() == before);
        EXPECT_EQ(engine->stateId.load(), 1);
        EXPECT_FALSE(engine->needsUpdate);
        EXPECT_FALSE(engine->room.changed);
        EXPECT_FALSE(engine->atmosphere.dirty);
        EXPECT_EQ(engine->particleSystems.size(), 2u);
        EXPECT_EQ(engine->room.mics[0].slots.size(), 2u);
        // After the throw, the lock must hold neither an exclusive nor a shared count.
        EXPECT_EQ(engine->room.lock.snapshot().exclusive, 0);
        EXPECT_EQ(engine->room.lock.snapshot().shared, 0);
        TearDown();
    }
}

// Non-default values in every area, a name with bytes above 0x7F and a state id past 32 bits must
// come back from saved text into a fresh engine unchanged.
TEST_F(ControllerState, SavedTextRestoresTheSameRoom)
{
    RoomModel& room = engine->room;
    room.walls[1].reflectivity.points = {{0.0f, 0.9f, true}, {8000.0f, 0.7f, true}, {24000.0f, 0.3f, true}};
    room.walls[0].selected = 4;
    room.sources[1].name = "Caf\xc3\xa9 \xf0\x9f\x8e\xb8";
    room.sources[1].pos = {3.25f, -1.5f, true};
    room.sources[1].orientation = {0.6f, 0.8f, true};
    room.sources[1].gain = 0.8f;
    room.sources[1].channel = 3.0f;
    room.mics[0].type = 3.0f;
    engine->atmosphere.humidityPct = 40.0f;
    engine->view.scale = {12.5f, -12.5f, true};
    engine->stateId = 1700000000123;
    const std::string text = savedText();

    Engine other;
    const json state = parseStateText(text.c_str());
    // The check's result is used as the id, and the texts compare equal only if the state id
    // round-trips too.
    other.applyControllerState(state, checkControllerState(state));
    EXPECT_TRUE(textOf(other) == text);
    EXPECT_EQ(other.room.walls[1].reflectivity.points.size(), 3u);
}

namespace
{
// One out-of-range case: the field changed in saved text, the number written there, and the value
// the saved text must then hold.
struct PastRange
{
    const char* pointer;  // the field, in the saved text
    const char* number;   // what the loaded text holds there
    json saved;           // what the saved text then holds there (null: not checked)
};

// Kept as doubles so they compare equal to the saved JSON numbers. Both 1e308 and 3.5e38 lie past
// FLT_MAX (about 3.4e38) and save as FLT_MAX.
const json floatMax = static_cast<double>(FLT_MAX);
const json floatMin = -static_cast<double>(FLT_MAX);

// Float fields past their range save as ±FLT_MAX, and integer fields save as INT32_MAX or
// INT32_MIN. For example, 3000000000 exceeds 2147483647 and saves as INT32_MAX, while a state id
// out of range saves as 0.
const PastRange pastRangeCases[] = {
    {"/room/sources/0/gain", "1e308", floatMax},
    {"/room/sources/0/gain", "3.5e38", floatMax},
    {"/room/sources/0/gain", "-1e308", floatMin},
    {"/room/sources/1/ogDist", "3.5e38", floatMax},
    {"/room/sources/0/channel", "-3.5e38", floatMin},
    {"/room/sources/0/type", "1e308", floatMax},
    {"/room/sources/0/pos/x", "1e308", floatMax},
    {"/room/sources/1/pos/y", "-1e308", floatMin},
    {"/room/sources/0/orientation/x", "1e308", nullptr},
    {"/room/mics/0/gain", "-3.5e38", floatMin},
    {"/room/mics/1/channel", "1e308", floatMax},
    {"/room/mics/0/type", "-1e308", floatMin},
    {"/room/mics/1/pos/x", "3.5e38", floatMax},
    {"/atmosphere/altitude", "1e308", floatMax},
    {"/atmosphere/temperature", "-1e308", floatMin},
    {"/atmosphere/humidityPct", "3.5e38", floatMax},
    {"/room/walls/0/reflectivity/points/1/y", "1e308", floatMax},
    {"/room/walls/1/diffusivity/points/0/x", "-3.5e38", floatMin},
    {"/room/walls/0/start/pos/x", "1e308", floatMax},
    {"/view/scale/x", "1e308", floatMax},
    {"/room/walls/0/selected", "1e20", INT32_MAX},
    {"/room/walls/1/end/selected", "-3e9", INT32_MIN},
    {"/room/sources/0/owner", "3e9", INT32_MAX},
    {"/room/sources/1/owner", "3000000000", INT32_MAX},
    {"/room/sources/0/owner", "4294967308", INT32_MAX},   // its low bits: the other source's owner
    {"/room/sources/0/selected", "1.5e10", INT32_MAX},
    {"/room/sources/1/selected", "15000000000", INT32_MAX},
    {"/room/mics/1/selected", "-3000000000", INT32_MIN},
    {"/stateId", "1e20", 0},
    {"/stateId", "-1e308", 0},
};
} // namespace

// A number past its field's range sets the field all the same: the text loads
// the same room after another room as in a fresh engine, and that room's saved
// text loads it again.
TEST_F(ControllerState, NumbersPastTheirFieldsLoadTheSameRoomWhateverCameBefore)
{
    // Every field is first set away from its default, so a value left over from before the apply
    // would make this engine's text differ from the fresh one's.
    for (const PastRange& c : pastRangeCases)
    {
        SCOPED_TRACE(testing::Message() << c.pointer << " " << c.number);
        SetUp();
        RoomModel& room = engine->room;
        room.walls[0].selected = 4;
        room.walls[1].end.selected = 5;
        for (SourceModel& source : room.sources)
        {
            source.gain = 6.0f;
            source.ogDist = 2.5f;
            source.channel = 3.0f;
            source.type = 2.0f;
            source.pos = {1.0f, 2.0f, true};
            source.orientation = {0.6f, 0.8f, true};
            source.selected = 7;
        }
        for (MicModel& mic : room.mics)
        {
            mic.gain = -6.0f;
            mic.type = 3.0f;
            mic.pos = {-1.0f, 4.0f, true};
            mic.selected = 9;
        }
        engine->atmosphere.altitude = 1.5f;
        engine->atmosphere.temperature = 30.0f;
        engine->atmosphere.humidityPct = 40.0f;
        engine->view.scale = {12.0f, -12.0f, true};

        json edited = json::parse(savedText());
        // Id 3 differs from the fixture's 1, so the edited state is applied. The stateId cases
        // then overwrite it with their own number.
        edited["stateId"] = 3;
        // Replaces just the one field named by the pointer and leaves the rest of the saved state
        // as it was.
        edited[json::json_pointer(c.pointer)] = json::parse(c.number);
        const std::string text = edited.dump();
        const json state = parseStateText(text.c_str());
        engine->applyControllerState(state, checkControllerState(state));
        Engine fresh;
        // The fresh engine starts from its own defaults, so equal texts show that the out-of-range
        // number gives the same result wherever it is applied.
        fresh.applyControllerState(state, checkControllerState(state));

        const std::string saved = savedText();
        EXPECT_TRUE(textOf(fresh) == saved);
        if (!c.saved.is_null())
        {
            EXPECT_EQ(json::parse(saved)[json::json_pointer(c.pointer)], c.saved);
        }
        // Loading the resulting text again must reproduce it, so the clamped value is stable.
        Engine reloaded;
        const json again = parseStateText(saved.c_str());
        reloaded.applyControllerState(again, checkControllerState(again));
        EXPECT_TRUE(textOf(reloaded) == saved);
        TearDown();
    }
}

// A state with 100000 points on one wall, 2000 walls and 5000 sources is applied in full, and each
// microphone's slot list follows the source count.
TEST_F(ControllerState, HugeWellFormedStateIsApplied)
{
    std::string text = "{\"stateId\":99,\"room\":{\"walls\":[{\"reflectivity\":{\"points\":[";
    for (int i = 0; i < 100000; ++i)
        text += (i > 0 ? ",{\"x\":" : "{\"x\":") + std::to_string(i) + ",\"y\":0.5}";
    text += "]}}";
    // Starts at 1 because the first wall was written above, giving 2000 walls with wall k ending
    // at x = k.
    for (int i = 1; i < 2000; ++i)
        text += ",{\"end\":{\"pos\":{\"x\":" + std::to_string(i) + ",\"y\":1}}}";
    text += "],\"sources\":[";
    for (int i = 0; i < 5000; ++i)
        text += (i > 0 ? ",{\"name\":\"Source " : "{\"name\":\"Source ") + std::to_string(i) + "\"}";
    text += "]}}";

    const json parsed = parseStateText(text.c_str());
    engine->applyControllerState(parsed, checkControllerState(parsed));
    EXPECT_EQ(engine->stateId.load(), 99);
    EXPECT_EQ(engine->room.walls.size(), 2000u);
    EXPECT_EQ(engine->room.walls[0].reflectivity.points.size(), 100000u);
    EXPECT_EQ(engine->room.walls[1999].end.pos.x, 1999.0f);
    ASSERT_EQ(engine->room.sources.size(), 5000u);
    EXPECT_EQ(engine->room.sources[4999].name, "Source 4999");
    EXPECT_EQ(engine->room.mics[0].slots.size(), 5000u);
}
