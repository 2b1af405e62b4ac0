// Arbitrary bytes as both state texts of a fresh instance, as a damaged or
// hostile project file would hand them over; then one block of audio and a
// save. Whatever the input, nothing may crash or leak, the block must run on
// the restored room, and both saved texts must read back through the plug-in's
// own readers.

#include "PluginInstance.hpp"

#include "EngineState.hpp"
#include "StateText.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The framework hands texts over as C strings: a NUL ends them.
    const std::string text(reinterpret_cast<const char*>(data), size);
    StateTests::PluginInstance instance;
    instance.set("ControllerState", text);
    instance.set("PluginState", text);
    instance.runBlock();
    const std::string controller = instance.get("ControllerState");
    const std::string plugin = instance.get("PluginState");
    try
    {
        checkControllerState(parseStateText(controller.c_str()));
        parseStateText(plugin.c_str());
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "a saved state does not read back: %s\n", error.what());
        std::abort();
    }
    return 0;
}
