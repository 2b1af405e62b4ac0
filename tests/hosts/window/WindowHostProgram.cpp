// tessaro-window-host: a plug-in's editor in real X windows (WindowHost.hpp).
//
//   tessaro-window-host MODULE [--log FILE] [--commands FIFO] [--instances N]
//                       [--load FILE]... [--cycles N]
//
// The i-th --load restores instance i before its first block. Exits with 0, 1
// when a command or a cycle failed, 2 for a usage error.

#include "WindowHost.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

using namespace TestHost;

namespace
{
const char* const kUsage =
    "usage: tessaro-window-host MODULE [--log FILE] [--commands FIFO] [--instances N] [--load FILE]... [--cycles N]";

WindowHostOptions parse(int argc, char** argv)
{
    if (argc < 2)
        throw std::invalid_argument(kUsage);
    WindowHostOptions options;
    options.modulePath = argv[1];
    for (int i = 2; i < argc; i += 2)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            throw std::invalid_argument(kUsage);
        const std::string value = argv[i + 1];
        if (option == "--log")
            options.logPath = value;
        else if (option == "--commands")
            options.commandPath = value;
        else if (option == "--instances")
            options.instances = std::stoi(value);
        else if (option == "--load")
            options.loads.push_back(value);
        else if (option == "--cycles")
            options.cycles = std::stoi(value);
        else
            throw std::invalid_argument(kUsage);
    }
    if (options.instances < 1 || options.cycles < 0 || (options.cycles == 0 && options.commandPath.empty()))
        throw std::invalid_argument(kUsage);
    return options;
}
} // namespace

int main(int argc, char** argv)
{
    WindowHostOptions options;
    try
    {
        options = parse(argc, argv);
    }
    catch (const std::logic_error&)  // ours, and stoi's
    {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    try
    {
        WindowHost host(options);
        return host.run();
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "tessaro-window-host: %s\n", error.what());
        return 1;
    }
}
