// A project with a room of its own, saved by one host process and reopened by
// another, through both plug-in formats: every side is a fresh process of the
// command-line hosts, so every side starts without a room.

#include "StateBlobs.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/wait.h>

using namespace TestHost;
using json = nlohmann::json;

namespace
{
const int ownerIds[] = {101, 202, 303};

class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/tessaro-state-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        path = pattern;
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

int runHost(const std::string& commandLine)
{
    const int status = std::system((commandLine + " > /dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using StateTests::HostFormat;
using StateTests::hostFormats;

// The project room as a host keeps it for three instances, one blob per
// instance with the owner ids above; returns the host's --load options.
std::string writeProject(const ScratchFolder& scratch, const HostFormat& format, const std::string& projectText)
{
    std::string loads;
    for (int i = 0; i < 3; ++i)
    {
        const std::string name = scratch.file("project" + std::to_string(i));
        writeFile(name, format.blob(projectText, "{\"ownerId\":" + std::to_string(ownerIds[i]) + "}", "0"));
        loads += " --load '" + name + "'";
    }
    return loads;
}
} // namespace

TEST(StateRoundTrip, ProjectRoomAndOwnerIdsComeBackInAFreshProcessOfEitherFormat)
{
    // A room unlike the default one, as the plug-in writes rooms (every key of
    // every record, floats that single precision holds, unit orientations),
    // whose sources belong to the owners below.
    const Blob file = readFile(TESSARO_PROJECT_ROOM);
    const std::string projectText(file.begin(), file.end());
    const json project = json::parse(projectText);
    ASSERT_EQ(project.dump(), projectText);
    for (const HostFormat& format : hostFormats())
    {
        SCOPED_TRACE(format.program);
        ScratchFolder scratch;
        const std::string host = std::string("'") + format.program + "' '" + format.module + "' --blocks 4 --frames 256";
        const std::string loads = writeProject(scratch, format, projectText);
        ASSERT_EQ(runHost(host + " --instances 3" + loads + " --save '" + scratch.file("first") + "'"), 0);

        // Reopened: three instances restore the saved blobs, a fourth joins afresh.
        std::string reloads;
        for (int i = 0; i < 3; ++i)
            reloads += " --load '" + scratch.file("first" + std::to_string(i)) + "'";
        ASSERT_EQ(runHost(host + " --instances 4" + reloads + " --save '" + scratch.file("second") + "'"), 0);

        // Every instance saves the room the reopened process holds, the
        // newcomer's source included.
        const Blob newcomer = readFile(scratch.file("second3"));
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(testing::Message() << "instance " << i);
            const Blob first = readFile(scratch.file("first" + std::to_string(i)));
            EXPECT_TRUE(blobValue(first, "ControllerState") == projectText);
            EXPECT_EQ(blobValue(first, "PluginState"), "{\"ownerId\":" + std::to_string(ownerIds[i]) + "}");
            const Blob second = readFile(scratch.file("second" + std::to_string(i)));
            EXPECT_TRUE(blobValue(second, "ControllerState") == blobValue(newcomer, "ControllerState"));
            EXPECT_EQ(blobValue(second, "PluginState"), blobValue(first, "PluginState"));
        }

        // The newcomer's text is built from the room the reopened process holds.
        const json room = json::parse(*blobValue(newcomer, "ControllerState"));
        for (const char* key : {"atmosphere", "stateId", "view"})
            EXPECT_EQ(room[key], project[key]) << key;
        EXPECT_EQ(room["room"]["walls"], project["room"]["walls"]);
        EXPECT_EQ(room["room"]["mics"], project["room"]["mics"]);
        json sources = room["room"]["sources"];
        ASSERT_EQ(sources.size(), 4u);
        const int newcomerId = sources[3]["owner"];
        sources.erase(size_t{3});
        EXPECT_EQ(sources, project["room"]["sources"]);
        EXPECT_EQ(blobValue(newcomer, "PluginState"), "{\"ownerId\":" + std::to_string(newcomerId) + "}");
        for (int id : ownerIds)
            EXPECT_NE(newcomerId, id);
    }
}

// A project reopened with three instances, the middle one removed while it
// plays: the two left save the room without its source, and so does every
// later reopening.
TEST(StateRoundTrip, RemovedInstanceLeavesTheSavedRoomOfAReopenedProjectInEitherFormat)
{
    const Blob file = readFile(TESSARO_PROJECT_ROOM);
    const std::string projectText(file.begin(), file.end());
    json expected = json::parse(projectText)["room"]["sources"];
    expected.erase(size_t{1});  // owner 202's
    for (const HostFormat& format : hostFormats())
    {
        SCOPED_TRACE(format.program);
        ScratchFolder scratch;
        const std::string host = std::string("'") + format.program + "' '" + format.module + "' --blocks 4 --frames 256";
        const std::string loads = writeProject(scratch, format, projectText);
        ASSERT_EQ(runHost(host + " --instances 3" + loads + " --remove 1 --save '" + scratch.file("first") + "'"), 0);
        ASSERT_EQ(runHost(host + " --instances 2 --load '" + scratch.file("first0") + "' --load '" + scratch.file("first1")
                          + "' --save '" + scratch.file("second") + "'"),
                  0);
        for (const char* name : {"first0", "first1", "second0", "second1"})
        {
            SCOPED_TRACE(name);
            const auto text = blobValue(readFile(scratch.file(name)), "ControllerState");
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(json::parse(*text)["room"]["sources"], expected);
        }
        EXPECT_TRUE(readFile(scratch.file("second0")) == readFile(scratch.file("first0")));
    }
}

// Parameter 0 as a project file may hold it, whatever a text editor or another
// program wrote there: the framework reads the text as it is, and the value
// comes back inside -1 .. 1 at the next save, so that the save reads back.
TEST(StateRoundTrip, ParameterZeroIsSavedBackInsideItsRangeInEitherFormat)
{
    const struct
    {
        const char* loaded;
        const char* saved;
    } cases[] = {{"nan", "0"}, {"inf", "1"}, {"-inf", "-1"}, {"1e400", "1"}, {"-5", "-1"}, {"0.5", "0.5"}};
    const Blob file = readFile(TESSARO_PROJECT_ROOM);
    const std::string projectText(file.begin(), file.end());
    for (const HostFormat& format : hostFormats())
    {
        SCOPED_TRACE(format.program);
        ScratchFolder scratch;
        // One instance per case, each loading its own blob.
        std::string loads;
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            const std::string name = scratch.file("project" + std::to_string(i));
            writeFile(name, format.blob(projectText, "null", cases[i].loaded));
            loads += " --load '" + name + "'";
        }
        ASSERT_EQ(runHost(std::string("'") + format.program + "' '" + format.module + "' --blocks 1 --frames 256"
                          + " --instances " + std::to_string(std::size(cases)) + loads + " --save '"
                          + scratch.file("saved") + "'"),
                  0);
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            SCOPED_TRACE(cases[i].loaded);
            EXPECT_EQ(blobValue(readFile(scratch.file("saved" + std::to_string(i))), "dummy_param"), cases[i].saved);
        }
    }
}
