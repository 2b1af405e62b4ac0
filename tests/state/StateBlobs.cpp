/*
 * Lays state texts out as host blobs, writing each piece as its bytes followed by one zero byte,
 * in the order a CLAP state stream or a VST2 chunk uses. Both builders go through the one append
 * helper, so every piece in either layout ends the same way.
 */
#include "StateBlobs.hpp"


namespace StateTests
{

namespace
{
// Adds the text's bytes and then a single zero byte: "ab" becomes 'a', 'b', '\0', and an empty
// text becomes a lone zero byte.
void append(Blob& blob, const std::string& text)
{
    blob.insert(blob.end(), text.begin(), text.end());
    blob.push_back('\0');
}
} // namespace

Blob clapStateBlob(const std::string& controllerState, const std::string& pluginState, const std::string& dummyParam)
{
    Blob blob;
    for (const std::string& text : {std::string("__dpf_state_begin__"), std::string("ControllerState"), controllerState,
                                     std::string("PluginState"), pluginState, std::string("__dpf_state_end__"),
                                     std::string("__dpf_parameters_begin__"), std::string("dummy_param"), dummyParam,
                                     std::string("__dpf_parameters_end__"), std::string("\xfe")})
        append(blob, text);
    return blob;
}

Blob vst2StateChunk(const std::string& controllerState, const std::string& pluginState, const std::string& dummyParam)
{
    Blob blob;
    // The empty string between pluginState and dummy_param becomes a lone zero byte in the chunk,
    // and the extra zero pushed after the loop closes the chunk.
    for (const std::string& text : {std::string("ControllerState"), controllerState, std::string("PluginState"),
                                     pluginState, std::string(), std::string("dummy_param"), dummyParam})
        append(blob, text);
    blob.push_back('\0');
    return blob;
}

} // namespace StateTests
