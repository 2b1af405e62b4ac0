// States that are not applied say so: the CLAP load returns false and the VST2
// chunk load 0, each refusal prints one line on the standard error stream
// naming the reason, and the room and the next save stay as they were.

#include "ClapInstance.hpp"
#include "StderrCapture.hpp"
#include "Vst2Instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace TestHost;

namespace
{
// The saved room text with its state id replaced, so that a load that was
// taken would apply it.
std::string otherRoom(const Blob& saved, int64_t stateId = 4242)
{
    std::string text = *blobValue(saved, "ControllerState");
    const std::string id = "\"stateId\":-1";
    const size_t at = text.find(id);
    return at == std::string::npos ? text : text.replace(at, id.size(), "\"stateId\":" + std::to_string(stateId));
}

// One instance of a format as the cases below drive it.
struct Format
{
    const char* name;
    std::function<Blob()> save;
    std::function<bool(const Blob&)> load;  // true: the host was told the state was taken
};

struct Hosts
{
    ClapModule clapModule{TESSARO_CLAP_MODULE};
    Vst2Module vst2Module{TESSARO_VST2_MODULE};
    ClapInstance clap{clapModule};
    Vst2Instance vst2{vst2Module};

    Hosts()
    {
        clap.activate(48000.0, 1, 512);
        clap.process(128);
        vst2.setMainsOn(true);
        vst2.processReplacing(128);
    }

    std::vector<Format> formats()
    {
        return {{"CLAP", [this] { return clap.saveState(); }, [this](const Blob& b) { return clap.loadState(b); }},
                {"VST2", [this] { return vst2.chunk(); }, [this](const Blob& b) { return vst2.setChunk(b) != 0; }}};
    }
};
} // namespace

// Texts that do not parse, are nested too deep or hold values the readers
// reject, in either state, in either format.
TEST(RefusedState, BadTextsAreRefusedWithOneLineNamingTheReasonInEitherFormat)
{
    Hosts hosts;
    const struct
    {
        const char* key;
        std::string text;
        const char* reason;  // part of the printed line
    } cases[] = {
        {"ControllerState", "{\"stateId\":", "parse error"},
        {"ControllerState", "", "parse error"},
        {"ControllerState", "{\"stateId\":1,\"room\":{\"walls\":[{\"start\":{\"pos\":{\"x\":\"a\"}}}]}}", "type"},
        {"ControllerState", "{\"stateId\":\"one\"}", "type"},
        {"ControllerState", std::string(300, '[') + std::string(300, ']'), "deep"},
        {"PluginState", "{\"ownerId\":", "parse error"},
        {"PluginState", "{\"ownerId\":\"x\"}", "type"},
    };
    for (const Format& format : hosts.formats())
    {
        const Blob before = format.save();
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << format.name << " " << c.key << " " << c.text.substr(0, 60));
            const Blob bad = withBlobValue(withBlobValue(before, "ControllerState", otherRoom(before)), c.key, c.text);
            StderrCapture capture;
            const bool taken = format.load(bad);
            const std::vector<std::string> lines = capture.lines();
            EXPECT_FALSE(taken);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.key), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
            EXPECT_TRUE(format.save() == before);
        }
        // The same blob with good texts is taken.
        EXPECT_TRUE(format.load(withBlobValue(before, "ControllerState", otherRoom(before))));
        EXPECT_EQ(blobValue(format.save(), "ControllerState"), otherRoom(before));
    }
}

// Every prefix of a saved blob, the empty one included, is refused with one
// line, and the room stays as it was; the whole blob is taken.
TEST(RefusedState, EveryPrefixOfAClapBlobIsRefused)
{
    Hosts hosts;
    const Blob before = hosts.clap.saveState();
    const Blob other = withBlobValue(before, "ControllerState", otherRoom(before));
    ASSERT_TRUE(other != before);
    std::vector<size_t> taken;  // lengths of the prefixes that were taken
    StderrCapture capture;
    for (size_t length = 0; length < other.size(); ++length)
        if (hosts.clap.loadState(Blob(other.begin(), other.begin() + long(length))))
            taken.push_back(length);
    const std::vector<std::string> lines = capture.lines();
    EXPECT_TRUE(taken.empty()) << taken.size() << " prefixes taken, the first " << taken.front() << " bytes long";
    EXPECT_EQ(lines.size(), other.size());
    EXPECT_TRUE(hosts.clap.saveState() == before);
    EXPECT_TRUE(hosts.clap.loadState(other));
    EXPECT_EQ(blobValue(hosts.clap.saveState(), "ControllerState"), otherRoom(before));
}

// DPF's reading of a CLAP blob takes its section markers wherever it expects a
// key, and one out of place ends that reading after it applied the states
// before it. So a marker as a key inside the states or the parameters refuses
// the blob whole, with one line of ours (no assertion of the framework's), and
// every instance saves what it saved before. As a value, a marker is a value:
// the blob is taken whole.
TEST(RefusedState, ClapMarkerInsideASectionRefusesTheBlobWholeAndAsAValueIsAValue)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance a(module);
    ClapInstance b(module);
    for (ClapInstance* instance : {&a, &b})
    {
        instance->activate(48000.0, 1, 512);
        instance->process(128);
    }
    const Blob saved = a.saveState();
    int64_t stateId = 4300;
    for (const char* sectionEnd : {"__dpf_state_end__", "__dpf_parameters_end__"})
        for (const bool asKey : {true, false})
            for (const char* marker : {"__dpf_program__", "__dpf_state_begin__", "__dpf_state_end__",
                                       "__dpf_parameters_begin__", "__dpf_parameters_end__"})
            {
                SCOPED_TRACE(testing::Message() << marker << (asKey ? " as a key" : " as a value") << " before "
                                                << sectionEnd);
                const std::string room = otherRoom(saved, stateId++);
                std::vector<std::string> strings = blobStrings(withBlobValue(saved, "ControllerState", room));
                const auto end = std::find(strings.begin(), strings.end(), sectionEnd);
                ASSERT_NE(end, strings.end());
                // A pair, so that a reading that takes the marker for a key takes
                // the next string for its value.
                strings.insert(end, {asKey ? marker : "Other", asKey ? "0" : marker});
                const Blob blob = blobFromStrings(strings);

                const Blob beforeA = a.saveState();
                const Blob beforeB = b.saveState();
                StderrCapture capture;
                const bool taken = a.loadState(blob);
                const std::vector<std::string> lines = capture.lines();
                if (asKey)
                {
                    EXPECT_FALSE(taken);
                    ASSERT_EQ(lines.size(), 1u);
                    EXPECT_EQ(lines[0].rfind("Tessaro: state refused: ", 0), 0u) << lines[0];
                    EXPECT_TRUE(a.saveState() == beforeA);
                    EXPECT_TRUE(b.saveState() == beforeB);
                }
                else
                {
                    EXPECT_TRUE(taken);
                    EXPECT_TRUE(lines.empty()) << lines.front();
                    EXPECT_EQ(blobValue(a.saveState(), "ControllerState"), room);
                }
            }
}
