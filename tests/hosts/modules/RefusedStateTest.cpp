// States that are not applied say so: the CLAP load returns false and the VST2
// chunk load 0, each refusal prints one line on the standard error stream
// naming the reason, and the room and the next save stay as they were.

#include "ClapInstance.hpp"
#include "Vst2Instance.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace TestHost;

namespace
{
// What the calls in between write on the standard error stream.
class StderrCapture
{
public:
    StderrCapture() : file(std::tmpfile())
    {
        std::fflush(stderr);
        saved = dup(2);
        dup2(fileno(file), 2);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(file);
    }
    // The lines written so far; the stream is the test's own again.
    std::vector<std::string> lines()
    {
        restore();
        std::vector<std::string> result;
        std::rewind(file);
        std::string line;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        {
            if (c != '\n')
            {
                line += char(c);
                continue;
            }
            result.push_back(line);
            line.clear();
        }
        if (!line.empty())
            result.push_back(line);
        return result;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
    FILE* file;
    int saved = -1;
};

// The blob or chunk with its "ControllerState" or "PluginState" text replaced.
Blob withState(const Blob& blob, const std::string& key, const std::string& text)
{
    const std::vector<std::string> strings = blobStrings(blob);
    Blob result;
    for (size_t i = 0; i < strings.size(); ++i)
    {
        const std::string& piece = i > 0 && strings[i - 1] == key ? text : strings[i];
        result.insert(result.end(), piece.begin(), piece.end());
        result.push_back('\0');
    }
    return result;
}

// The saved room text with its state id replaced, so that a load that was
// taken would apply it.
std::string otherRoom(const Blob& saved)
{
    std::string text = *blobValue(saved, "ControllerState");
    const std::string id = "\"stateId\":-1";
    const size_t at = text.find(id);
    return at == std::string::npos ? text : text.replace(at, id.size(), "\"stateId\":4242");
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
            const Blob bad = withState(withState(before, "ControllerState", otherRoom(before)), c.key, c.text);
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
        EXPECT_TRUE(format.load(withState(before, "ControllerState", otherRoom(before))));
        EXPECT_EQ(blobValue(format.save(), "ControllerState"), otherRoom(before));
    }
}

// Every prefix of a saved blob, the empty one included, is refused with one
// line, and the room stays as it was; the whole blob is taken.
TEST(RefusedState, EveryPrefixOfAClapBlobIsRefused)
{
    Hosts hosts;
    const Blob before = hosts.clap.saveState();
    const Blob other = withState(before, "ControllerState", otherRoom(before));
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
