// A project saved by one host process and opened by another, as a user closes
// and reopens a DAW: each side runs in a fresh process of the command-line
// hosts, so each starts without a room.

#include "StateBlob.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>

using namespace TestHost;

namespace
{
// A scratch folder for one test, removed afterwards.
class ScratchFolder
{
public:
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable local array rather
    // than a string literal.
    ScratchFolder()
    {
        char pattern[] = "/tmp/tessaro-hosts-XXXXXX";
        const char* made = mkdtemp(pattern);
        // A failure throws, so a test never goes on with a folder that was not made.
        if (made == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        path = made;
    }
    // Removes the folder with everything the hosts wrote into it, through the shell, with the path
    // in single quotes.
    ~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// Runs the program through the shell with its standard output discarded. It returns the exit code,
// or -1 when the process did not exit normally, for example when a signal killed it. The arguments
// are passed unquoted, so callers quote their own paths.
int runHost(const std::string& program, const std::string& arguments)
{
    const std::string command = "'" + program + "' " + arguments + " > /dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(FreshProcess, SavedBlobsReopenAndSaveUnchangedInBothFormats)
{
    struct Case
    {
        const char* program;
        const char* module;
        const char* extraOptions;
    };
    const Case cases[] = {
        {TESSARO_CLAP_HOST_PROGRAM, TESSARO_CLAP_MODULE, "--write-limit 3 --read-limit 5"},
        {TESSARO_VST2_HOST_PROGRAM, TESSARO_VST2_MODULE, "--entry main"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.program);
        ScratchFolder scratch;
        const std::string common = std::string("'") + c.module + "' --instances 3 --blocks 8 --frames 300 " + c.extraOptions;
        // With --save and a prefix, the host writes one file per instance, named by the prefix
        // plus the index: first0, first1 and first2, as the reads below expect.
        ASSERT_EQ(runHost(c.program, common + " --save '" + scratch.path + "/first'"), 0);

        std::string loads;
        // One --load per instance, in index order, so instance i opens the file that instance i
        // saved.
        for (int i = 0; i < 3; ++i)
            loads += " --load '" + scratch.path + "/first" + std::to_string(i) + "'";
        ASSERT_EQ(runHost(c.program, common + loads + " --save '" + scratch.path + "/second'"), 0);

        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(testing::Message() << "instance " << i);
            const Blob first = readFile(scratch.path + "/first" + std::to_string(i));
            EXPECT_FALSE(first.empty());
            // The blob saved after reopening must equal the first byte for byte.
            EXPECT_EQ(readFile(scratch.path + "/second" + std::to_string(i)), first);
        }
    }
}

TEST(FreshProcess, CommandLineHostsRefuseBadUsageAndMissingModules)
{
    for (const char* program : {TESSARO_CLAP_HOST_PROGRAM, TESSARO_VST2_HOST_PROGRAM})
    {
        SCOPED_TRACE(program);
        // The shell handles the 2>/dev/null redirection. No arguments at all, or an option left
        // without its value, exit with 2, while a well-formed call naming a missing module exits
        // with 1.
        EXPECT_EQ(runHost(program, "2>/dev/null"), 2);
        EXPECT_EQ(runHost(program, "/nonexistent/module --blocks 2>/dev/null"), 2);
        EXPECT_EQ(runHost(program, "/nonexistent/module 2>/dev/null"), 1);
    }
}
