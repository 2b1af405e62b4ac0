// Memory running out in a call a host makes. The call either does all it
// should or answers the format's failure (null, false or 0) with one line on
// the standard error stream; nothing thrown reaches the host, a failed load
// changes no instance's save and a failed save hands the host nothing. Each
// case fails allocations from a size on (4 KB, 64 KB, every one) around
// exactly one call, in a room of 40 walls (some 360 KB of state): large
// enough that even freeing its JSON value needs memory once allocations of
// 4 KB fail. The state calls run in a room of 300 walls as well, whose JSON
// values hold arrays of hundreds of objects at every stage of their making.

#include "ClapInstance.hpp"
#include "FailingMemory.hpp"
#include "StderrCapture.hpp"
#include "Vst2Instance.hpp"

#include <clap/ext/gui.h>
#include <clap/ext/state.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace TestHost;

namespace
{
constexpr size_t kEvery = 1;  // every allocation fails
const std::vector<size_t> kAllSizes = {4 * 1024, 64 * 1024, kEvery};
constexpr int kBlocksToResponses = 20;  // blocks after which every source has its responses
constexpr size_t kLargeWalls = 40;      // walls of the rooms the calls run in
constexpr size_t kHugeWalls = 300;      // walls of the rooms the state calls run in as well

// What one call answered while memory ran out.
struct Answer
{
    bool succeeded = false;          // it answered success
    size_t failures = 0;             // allocations that failed meanwhile
    std::vector<std::string> lines;  // what it wrote on the standard error stream
};

// Runs call, and nothing else, while allocations of from bytes and more fail.
template <typename Call>
Answer whileFailing(size_t from, Call&& call)
{
    Answer answer;
    StderrCapture capture;
    {
        FailingMemory memory(from);
        answer.succeeded = call();
        answer.failures = memory.failures();
    }
    answer.lines = capture.lines();
    return answer;
}

// The answer either succeeded without a word or failed with one line of ours.
void expectWholeOrOneLine(const Answer& answer)
{
    std::string written;
    for (const std::string& line : answer.lines)
        written += line + "\n";
    if (answer.succeeded)
    {
        EXPECT_TRUE(answer.lines.empty()) << written;
        return;
    }
    ASSERT_EQ(answer.lines.size(), 1u) << written;
    EXPECT_EQ(answer.lines[0].rfind("Tessaro: ", 0), 0u) << written;
}

// The room text with its walls repeated up to wallCount and the state id given.
std::string largeRoom(const std::string& text, size_t wallCount, int64_t stateId)
{
    nlohmann::json room = nlohmann::json::parse(text);
    nlohmann::json& walls = room["room"]["walls"];
    const nlohmann::json first = walls;
    while (walls.size() < wallCount)
        walls.push_back(first[walls.size() % first.size()]);
    room["stateId"] = stateId;
    return room.dump();
}

// A blob of a format with a room of wallCount walls and the given state id in
// place of the saved one (each load needs an id of its own, or it applies
// nothing).
Blob largeRoomBlob(const Blob& saved, size_t wallCount, int64_t stateId)
{
    return withBlobValue(saved, "ControllerState", largeRoom(*blobValue(saved, "ControllerState"), wallCount, stateId));
}

// One row of a table: a call and the sizes from which allocations fail. run
// makes one call while they fail (whileFailing) and checks what is particular
// to it; the table's loop checks the rest. A change of rate asks for memory
// only for the responses the tracer made so far, which its time budget
// decides: such a call may meet no failing allocation.
template <typename Room>
struct Case
{
    const char* call;
    std::vector<size_t> sizes;
    std::function<Answer(Room&, size_t from, const std::vector<Blob>& savesBefore)> run;
    bool mayAskForNoMemory = false;
};

// Runs every row at every size: each answer is whole or one line, and after a
// failure every instance saves what it saved before.
template <typename Room>
void runTable(Room& room, const std::vector<Case<Room>>& cases)
{
    for (const Case<Room>& c : cases)
        for (const size_t from : c.sizes)
        {
            SCOPED_TRACE(testing::Message() << c.call << ", allocations of " << from << " bytes and more failing");
            ++room.nextStateId;
            const std::vector<Blob> before = room.saves();
            const Answer answer = c.run(room, from, before);
            if (!c.mayAskForNoMemory)
            {
                EXPECT_GT(answer.failures, 0u) << "no allocation failed: the case shows nothing";
            }
            expectWholeOrOneLine(answer);
            if (!answer.succeeded)
            {
                EXPECT_TRUE(room.saves() == before) << "a failed call changed a save";
            }
        }
}

// Two CLAP instances in one room of walls walls: a who loaded it (its saves
// serve the loaded text) and b (its saves build the text).
struct ClapRoom
{
    ClapModule module{TESSARO_CLAP_MODULE};
    ClapInstance a{module};
    ClapInstance b{module};
    size_t walls;              // walls of the room and of every blob loaded
    Blob saved;                // a's first save, the template of the blobs below
    int64_t nextStateId = 5000; // the id of the next blob to load (runTable counts on)

    explicit ClapRoom(size_t wallCount = kLargeWalls) : walls(wallCount)
    {
        for (ClapInstance* instance : {&a, &b})
        {
            instance->activate(48000.0, 1, 512);
            instance->process(512);
        }
        saved = a.saveState();
        const Blob room = largeRoomBlob(saved, walls, 4242);
        EXPECT_TRUE(a.loadState(room));
        EXPECT_EQ(blobValue(a.saveState(), "ControllerState"), blobValue(room, "ControllerState"));
        // Until the sources' responses exist, a change of rate asks for no memory.
        for (int block = 0; block < kBlocksToResponses; ++block)
            for (ClapInstance* instance : {&a, &b})
                instance->process(512);
    }

    std::vector<Blob> saves() const { return {a.saveState(), b.saveState()}; }
    const clap_plugin_state_t& state() const { return *a.extension<clap_plugin_state_t>(CLAP_EXT_STATE); }
    const clap_plugin_gui_t& gui() const { return *a.extension<clap_plugin_gui_t>(CLAP_EXT_GUI); }
};

// The plug-in asks nothing of its host before init.
const clap_host_t* bareClapHost()
{
    static const clap_host_t host{
        CLAP_VERSION, nullptr, "Tessaro test host", "Tessaro", "", "1.0",
        [](const clap_host_t*, const char*) -> const void* { return nullptr; },
        [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
    return &host;
}

// A save by instance into a stream with room for the whole blob, or nothing
// written at all after a failure.
Answer clapSave(const ClapInstance& instance, const clap_plugin_state_t& state, size_t from, const Blob& before)
{
    ClapOutputStream stream;
    stream.reserve(before.size());
    const Answer answer = whileFailing(from, [&] { return state.save(&instance.plugin(), stream.stream()); });
    if (answer.succeeded)
    {
        EXPECT_TRUE(stream.bytes() == before) << "a save that succeeded gave another blob";
    }
    else
    {
        EXPECT_TRUE(stream.bytes().empty()) << "a failed save wrote " << stream.bytes().size() << " bytes";
    }
    return answer;
}

// The VST2 host callback for an effect that no Vst2Instance holds.
intptr_t bareVst2Host(vst_effect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode)
    {
    case VST_HOST_OPCODE_01: return 2400;   // version
    case VST_HOST_OPCODE_10: return 48000;  // sample rate
    case VST_HOST_OPCODE_11: return 512;    // block size
    default: return 0;
    }
}

// Two VST2 effects in one room, as ClapRoom.
struct Vst2Room
{
    Vst2Module module{TESSARO_VST2_MODULE};
    Vst2Instance a{module};
    Vst2Instance b{module};
    size_t walls;
    Blob saved;
    int64_t nextStateId = 5000;

    explicit Vst2Room(size_t wallCount = kLargeWalls) : walls(wallCount)
    {
        for (Vst2Instance* instance : {&a, &b})
        {
            instance->setMainsOn(true);
            instance->processReplacing(512);
        }
        saved = a.chunk();
        const Blob room = largeRoomBlob(saved, walls, 4242);
        EXPECT_EQ(a.setChunk(room), 1);
        EXPECT_EQ(blobValue(a.chunk(), "ControllerState"), blobValue(room, "ControllerState"));
        for (int block = 0; block < kBlocksToResponses; ++block)
            for (Vst2Instance* instance : {&a, &b})
                instance->processReplacing(512);
    }

    std::vector<Blob> saves() { return {a.chunk(), b.chunk()}; }
};

// A chunk save by instance, handed out only whole.
Answer vst2Save(Vst2Instance& instance, size_t from, const Blob& before)
{
    void* data = nullptr;
    intptr_t size = 0;
    Answer answer = whileFailing(from, [&] {
        size = instance.dispatch(VST_EFFECT_OPCODE_17, 0, 0, &data);
        return size != 0;
    });
    if (answer.succeeded)
    {
        EXPECT_TRUE(Blob(static_cast<const char*>(data), static_cast<const char*>(data) + size) == before);
    }
    return answer;
}

// The state load and both saves (of a loaded room, and of one whose text is
// built) of a CLAP instance.
std::vector<Case<ClapRoom>> clapStateCases()
{
    return {
        {"the state load", kAllSizes,
         [](ClapRoom& r, size_t from, const std::vector<Blob>&) {
             const Blob blob = largeRoomBlob(r.saved, r.walls, r.nextStateId);
             ClapInputStream stream(blob);
             const Answer answer = whileFailing(from, [&] { return r.state().load(&r.a.plugin(), stream.stream()); });
             if (answer.succeeded)
             {
                 EXPECT_EQ(blobValue(r.a.saveState(), "ControllerState"), blobValue(blob, "ControllerState"));
             }
             return answer;
         }},
        {"the state save of the loaded room", kAllSizes,
         [](ClapRoom& r, size_t from, const std::vector<Blob>& before) {
             return clapSave(r.a, r.state(), from, before[0]);
         }},
        {"the state save that builds the room's text", kAllSizes,
         [](ClapRoom& r, size_t from, const std::vector<Blob>& before) {
             return clapSave(r.b, r.state(), from, before[1]);
         }}
    };
}

// A chunk load by instance; one that succeeded saves the room it loaded.
Answer vst2Load(Vst2Instance& instance, const Blob& chunk, size_t from)
{
    PageEndBuffer buffer(chunk.size());
    char* const placed = buffer.place(chunk);
    const Answer answer = whileFailing(from, [&] {
        return instance.dispatch(VST_EFFECT_OPCODE_18, 0, static_cast<intptr_t>(chunk.size()), placed) != 0;
    });
    if (answer.succeeded)
    {
        EXPECT_EQ(blobValue(instance.chunk(), "ControllerState"), blobValue(chunk, "ControllerState"));
    }
    return answer;
}

// The chunk load and both chunk saves of a VST2 effect.
std::vector<Case<Vst2Room>> vst2StateCases()
{
    return {
        {"effSetChunk", kAllSizes,
         [](Vst2Room& r, size_t from, const std::vector<Blob>&) {
             return vst2Load(r.a, largeRoomBlob(r.saved, r.walls, r.nextStateId), from);
         }},
        {"effGetChunk of the loaded room", kAllSizes,
         [](Vst2Room& r, size_t from, const std::vector<Blob>& before) { return vst2Save(r.a, from, before[0]); }},
        {"effGetChunk that builds the room's text", kAllSizes,
         [](Vst2Room& r, size_t from, const std::vector<Blob>& before) { return vst2Save(r.b, from, before[1]); }}
    };
}
} // namespace

TEST(MemoryRunsOut, ClapCallsSucceedWholeOrFailWithOneLine)
{
    if (!failingMemoryAvailable())
        GTEST_SKIP() << "a sanitizer's allocator cannot be made to fail";
    ClapRoom room;
    const std::vector<Case<ClapRoom>> cases = {
        // The entry's init makes the wrapper's first instance (the host tries
        // again later).
        {"the CLAP entry's init", {kEvery},
         [](ClapRoom& r, size_t from, const std::vector<Blob>&) {
             const clap_plugin_entry_t& entry = r.module.entry();
             entry.deinit();
             const Answer answer = whileFailing(from, [&] { return entry.init(TESSARO_CLAP_MODULE); });
             if (!answer.succeeded)
             {
                 EXPECT_TRUE(entry.init(TESSARO_CLAP_MODULE));
             }
             return answer;
         }},
        {"clap_create_plugin", {4 * 1024, kEvery},
         [](ClapRoom& r, size_t from, const std::vector<Blob>&) {
             const clap_plugin_t* made = nullptr;
             const Answer answer = whileFailing(from, [&] {
                 made = r.module.factory().create_plugin(&r.module.factory(), bareClapHost(), r.module.descriptor().id);
                 return made != nullptr;
             });
             if (made != nullptr)
                 made->destroy(made);
             return answer;
         }},
        {"the activation at another rate", kAllSizes,
         [](ClapRoom& r, size_t from, const std::vector<Blob>&) {
             r.a.deactivate();
             const clap_plugin_t& plugin = r.a.plugin();
             Answer answer = whileFailing(from, [&] { return plugin.activate(&plugin, 96000.0, 1, 512); });
             if (answer.succeeded)
                 plugin.deactivate(&plugin);
             r.a.activate(48000.0, 1, 512);
             // An activation that took the rate but left convolvers to their
             // sources' restarts says so in a line (RateChangeMemoryTest.cpp).
             answer.succeeded = answer.succeeded && answer.lines.empty();
             return answer;
         },
         true},
        {"the editor's creation", {kEvery},
         [](ClapRoom& r, size_t from, const std::vector<Blob>&) {
             const Answer answer =
                 whileFailing(from, [&] { return r.gui().create(&r.a.plugin(), CLAP_WINDOW_API_X11, false); });
             if (answer.succeeded)
                 r.gui().destroy(&r.a.plugin());
             return answer;
         }},
        {"the editor's embedding", {kEvery},
         [](ClapRoom& r, size_t from, const std::vector<Blob>&) {
             EXPECT_TRUE(r.gui().create(&r.a.plugin(), CLAP_WINDOW_API_X11, false));
             clap_window_t window{};
             window.api = CLAP_WINDOW_API_X11;
             const Answer answer = whileFailing(from, [&] { return r.gui().set_parent(&r.a.plugin(), &window); });
             r.gui().destroy(&r.a.plugin());
             return answer;
         }},
    };
    runTable(room, cases);
    runTable(room, clapStateCases());
}

TEST(MemoryRunsOut, Vst2CallsSucceedWholeOrFailWithOneLine)
{
    if (!failingMemoryAvailable())
        GTEST_SKIP() << "a sanitizer's allocator cannot be made to fail";
    {
        // The first VSTPluginMain makes the wrapper's first instance as well.
        Vst2Module module(TESSARO_VST2_MODULE);
        const Vst2EntryFunction entry = module.entry("VSTPluginMain");
        const vst_effect* made = nullptr;
        const Answer answer = whileFailing(kEvery, [&] {
            made = entry(&bareVst2Host);
            return made != nullptr;
        });
        EXPECT_GT(answer.failures, 0u);
        EXPECT_FALSE(answer.succeeded);
        expectWholeOrOneLine(answer);
    }
    Vst2Room room;
    const std::vector<Case<Vst2Room>> cases = {
        {"VSTPluginMain", {kEvery},
         [](Vst2Room& r, size_t from, const std::vector<Blob>&) {
             const Vst2EntryFunction entry = r.module.entry("VSTPluginMain");
             const vst_effect* made = nullptr;
             const Answer answer = whileFailing(from, [&] {
                 made = entry(&bareVst2Host);
                 return made != nullptr;
             });
             if (made != nullptr)
                 made->control(const_cast<vst_effect*>(made), VST_EFFECT_OPCODE_DESTROY, 0, 0, nullptr, 0.0f);
             return answer;
         }},
        {"effOpen", {4 * 1024},
         [](Vst2Room& r, size_t from, const std::vector<Blob>&) {
             vst_effect* made = const_cast<vst_effect*>(r.module.entry("VSTPluginMain")(&bareVst2Host));
             const Answer answer = whileFailing(from, [&] {
                 return made->control(made, VST_EFFECT_OPCODE_CREATE, 0, 0, nullptr, 0.0f) != 0;
             });
             made->control(made, VST_EFFECT_OPCODE_DESTROY, 0, 0, nullptr, 0.0f);
             return answer;
         }},
        // Mains on at a rate the room does not run at (b moved it down, and its
        // responses were made anew): the answer is 0 either way, so only a line
        // tells of a failure.
        {"effMainsChanged at another rate", kAllSizes,
         [](Vst2Room& r, size_t from, const std::vector<Blob>&) {
             r.a.setMainsOn(false);
             r.b.setSampleRate(24000.0f);
             for (int block = 0; block < kBlocksToResponses; ++block)
                 r.b.processReplacing(512);
             Answer answer = whileFailing(from, [&] {
                 r.a.dispatch(VST_EFFECT_OPCODE_SUSPEND, 0, 1);
                 return true;
             });
             answer.succeeded = answer.lines.empty();
             r.a.setMainsOn(true);
             r.b.setSampleRate(48000.0f);
             return answer;
         },
         true},
        {"effEditOpen", {kEvery},
         [](Vst2Room& r, size_t from, const std::vector<Blob>&) {
             const Answer answer =
                 whileFailing(from, [&] { return r.a.dispatch(VST_EFFECT_OPCODE_WINDOW_CREATE) != 0; });
             r.a.dispatch(VST_EFFECT_OPCODE_WINDOW_DESTROY);
             return answer;
         }},
    };
    runTable(room, cases);
    runTable(room, vst2StateCases());
}

// A room far larger than projects hold: its JSON values are arrays of
// hundreds of objects at every stage of parsing and writing, which the
// library would free with a stack it asks memory for.
TEST(MemoryRunsOut, HugeRoomsLoadAndSaveWholeOrFailWithOneLine)
{
    if (!failingMemoryAvailable())
        GTEST_SKIP() << "a sanitizer's allocator cannot be made to fail";
    ClapRoom clap(kHugeWalls);
    runTable(clap, clapStateCases());
    Vst2Room vst2(kHugeWalls);
    runTable(vst2, vst2StateCases());
    // A project may give a key twice: the parse frees the first room while
    // memory is short (rooms of 128 walls: the parse itself asks for less
    // than 4 KB at a time).
    runTable(vst2, {{"effSetChunk of a text that gives its room twice", {4 * 1024},
                     [](Vst2Room& r, size_t from, const std::vector<Blob>&) {
                         const std::string room = largeRoom(*blobValue(r.saved, "ControllerState"), 128, r.nextStateId);
                         const std::string twice = "{\"room\":" + nlohmann::json::parse(room)["room"].dump() + "," + room.substr(1);
                         return vst2Load(r.a, withBlobValue(r.saved, "ControllerState", twice), from);
                     }}});
}

// Memory that holds the room's text but not the blob around it: DPF's String
// drops the text from the blob (and prints its own assertion), and the save
// fails with our line rather than hand the host a project without its room.
TEST(MemoryRunsOut, SavesFailWhenTheirBlobCannotHoldTheRoom)
{
    if (!failingMemoryAvailable())
        GTEST_SKIP() << "a sanitizer's allocator cannot be made to fail";
    // From one byte past the text and its NUL: the text's copies succeed, the
    // blob's piece with the text does not.
    const auto justPastTheRoom = [](const Blob& saved) { return blobValue(saved, "ControllerState")->size() + 2; };
    const auto expectOurLineLast = [](const Answer& answer, const char* line) {
        EXPECT_FALSE(answer.succeeded);
        ASSERT_FALSE(answer.lines.empty());
        EXPECT_EQ(answer.lines.back(), line);
        for (size_t i = 0; i + 1 < answer.lines.size(); ++i)
            EXPECT_NE(answer.lines[i].find("assertion failure"), std::string::npos) << answer.lines[i];
    };

    ClapRoom clap;
    const Blob clapBefore = clap.a.saveState();
    expectOurLineLast(clapSave(clap.a, clap.state(), justPastTheRoom(clapBefore), clapBefore),
                      "Tessaro: the CLAP state save failed: memory ran out");
    EXPECT_TRUE(clap.a.saveState() == clapBefore);

    Vst2Room vst2;
    const Blob vst2Before = vst2.a.chunk();
    expectOurLineLast(vst2Save(vst2.a, justPastTheRoom(vst2Before), vst2Before),
                      "Tessaro: the VST2 effGetChunk failed: memory ran out");
    EXPECT_TRUE(vst2.a.chunk() == vst2Before);
}
