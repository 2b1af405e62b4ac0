#pragma once

// Host blobs made from state texts, laid out as the plug-in framework saves
// them: the CLAP stream with its section markers and end byte, and the VST2
// chunk of key and value pairs. Tests load them to restore rooms of their own.

#include "StateBlob.hpp"

#include <string>

namespace StateTests
{

using TestHost::Blob;

// The two state texts and parameter 0 as a CLAP state stream.
Blob clapStateBlob(const std::string& controllerState, const std::string& pluginState,
                   const std::string& dummyParam = "0");

// The same as a VST2 chunk.
Blob vst2StateChunk(const std::string& controllerState, const std::string& pluginState,
                    const std::string& dummyParam = "0");

} // namespace StateTests
