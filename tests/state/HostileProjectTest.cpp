// Projects whose numbers the editor could never set: each is clamped where it
// is used to the range of its knob (the walls' curves to 0 .. 0.99 and 0 .. 1),
// so such a project renders as the project at the ends of the ranges, in
// either format, and its saved text keeps what was loaded.

#include "StateBlobs.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestHost;
using json = nlohmann::json;
using StateTests::HostFormat;
using StateTests::hostFormats;

namespace
{
const std::string pluginState = "{\"ownerId\":101}";  // the project's first source

struct HostRun
{
    int status = -1;
    std::string output;  // the host's standard output: the peak lines
};

// Runs a host with the plug-in tracing on its stand-in clock, so that two runs
// render the same whatever else the machine is doing.
HostRun runHost(const std::string& commandLine)
{
    HostRun run;
    FILE* pipe = popen(("TESSARO_TRACING_STAND_IN_NS=463 " + commandLine + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

json projectRoom()
{
    const Blob file = readFile(TESSARO_PROJECT_ROOM);
    return json::parse(std::string(file.begin(), file.end()));
}

// Sets every point of every wall's curve to the value.
void setCurves(json& project, const char* curve, double value)
{
    for (json& wall : project["room"]["walls"])
        for (json& point : wall[curve]["points"])
            point["y"] = value;
}

// The project with every number past its range, and the same project at the
// ends of the ranges.
struct Pair
{
    const char* name;
    std::function<void(json&, bool hostile)> edit;
};

const Pair pairs[] = {
    {"negative reflectivity and diffusivity",
     [](json& p, bool hostile) {
         setCurves(p, "reflectivity", hostile ? -5.0 : 0.0);
         setCurves(p, "diffusivity", hostile ? -2.0 : 0.0);
     }},
    {"reflectivity and diffusivity above 1",
     [](json& p, bool hostile) {
         setCurves(p, "reflectivity", hostile ? 4.0 : 0.99);
         setCurves(p, "diffusivity", hostile ? 8.0 : 1.0);
     }},
    {"gains, distance and air above their ranges",
     [](json& p, bool hostile) {
         for (json& source : p["room"]["sources"])
         {
             source["gain"] = hostile ? 400.0 : 12.0;
             source["ogDist"] = hostile ? 1024.0 : 10.0;
         }
         for (json& mic : p["room"]["mics"])
             mic["gain"] = hostile ? 400.0 : 12.0;
         p["atmosphere"]["altitude"] = hostile ? 1024.0 : 100.0;
         p["atmosphere"]["temperature"] = hostile ? 4096.0 : 100.0;
     }},
    {"gains, distance and air below their ranges",
     [](json& p, bool hostile) {
         for (json& source : p["room"]["sources"])
         {
             source["gain"] = hostile ? -4096.0 : -120.0;
             source["ogDist"] = hostile ? 0.0 : 0.1f;
         }
         for (json& mic : p["room"]["mics"])
             mic["gain"] = hostile ? -4096.0 : -120.0;
         p["atmosphere"]["altitude"] = hostile ? -64.0 : 0.0;
         p["atmosphere"]["temperature"] = hostile ? -4096.0 : -100.0;
     }},
};
} // namespace

TEST(HostileProject, NumbersPastTheirRangesRenderAsAtTheEndsOfTheRangesInEitherFormat)
{
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("tessaro-hostile-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    for (const HostFormat& format : hostFormats())
    {
        for (const Pair& pair : pairs)
        {
            SCOPED_TRACE(testing::Message() << format.program << ": " << pair.name);
            std::string peaks[2];
            for (bool hostile : {false, true})
            {
                json project = projectRoom();
                pair.edit(project, hostile);
                const std::string text = project.dump();
                const std::string file = (scratch / "project").string();
                writeFile(file, format.blob(text, pluginState, "0"));
                // A second after an impulse; a second instance joins, so the
                // saved text is written from the room's records.
                const HostRun run = runHost(std::string("'") + format.program + "' '" + format.module
                                        + "' --instances 2 --blocks 94 --frames 512 --impulse-at 0 --load '" + file
                                        + "' --save '" + (scratch / "saved").string() + "'");
                EXPECT_EQ(run.status, 0) << run.output;  // 1: an output was not finite
                peaks[hostile] = run.output.substr(0, run.output.find('\n'));
                if (!hostile)
                    continue;
                const json saved = json::parse(*blobValue(readFile((scratch / "saved0").string()), "ControllerState"));
                for (const char* key : {"atmosphere", "view"})
                    EXPECT_EQ(saved[key], project[key]) << key;
                EXPECT_EQ(saved["room"]["walls"], project["room"]["walls"]);
                EXPECT_EQ(saved["room"]["mics"], project["room"]["mics"]);
                EXPECT_EQ(saved["room"]["sources"][0], project["room"]["sources"][0]);
            }
            EXPECT_EQ(peaks[1], peaks[0]);
            EXPECT_EQ(peaks[0].rfind("instance 0: peak ", 0), 0u) << peaks[0];
        }
    }
    std::filesystem::remove_all(scratch);
}
