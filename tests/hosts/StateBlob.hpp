#pragma once

// Byte blobs as a host keeps them: read and written as files, and split into
// the NUL-terminated strings that both plug-in formats store their state as
// (the CLAP stream with its section markers, the VST2 chunk of key and value
// pairs).

#include <optional>
#include <string>
#include <vector>

namespace TestHost
{

using Blob = std::vector<char>;

// The whole file; throws std::runtime_error when it cannot be read.
Blob readFile(const std::string& path);

// Replaces the file's content; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const Blob& blob);

// The blob's NUL-terminated strings in order; bytes after the last NUL form a
// last string of their own.
std::vector<std::string> blobStrings(const Blob& blob);

// The string that follows the first string equal to key: the value of a state
// ("ControllerState", "PluginState") or of a parameter ("dummy_param").
std::optional<std::string> blobValue(const Blob& blob, const std::string& key);

} // namespace TestHost
