#pragma once

// Host blobs made from state texts, laid out as the plug-in framework saves
// them: the CLAP stream with its section markers and end byte, and the VST2
// chunk of key and value pairs. Tests load them to restore rooms of their own.

#include "StateBlob.hpp"

#include <string>
#include <vector>

namespace StateTests
{

using TestHost::Blob;

// The two state texts and parameter 0 as a CLAP state stream.
Blob clapStateBlob(const std::string& controllerState, const std::string& pluginState,
                   const std::string& dummyParam = "0");

// The same as a VST2 chunk.
Blob vst2StateChunk(const std::string& controllerState, const std::string& pluginState,
                    const std::string& dummyParam = "0");

// A plug-in format as the fresh-process tests drive it: its command-line host
// (tests/hosts/HostScenario.hpp), its module and its blob layout.
struct HostFormat
{
    const char* program;
    const char* module;
    Blob (*blob)(const std::string& controllerState, const std::string& pluginState, const std::string& dummyParam);
};

#ifdef TESSARO_CLAP_HOST_PROGRAM
// Both formats, in a test target that tessaro_use_host_programs() set up.
inline std::vector<HostFormat> hostFormats()
{
    return {{TESSARO_CLAP_HOST_PROGRAM, TESSARO_CLAP_MODULE, clapStateBlob},
            {TESSARO_VST2_HOST_PROGRAM, TESSARO_VST2_MODULE, vst2StateChunk}};
}
#endif

} // namespace StateTests
