#pragma once

// What DPF's state saves (our mended copy, cmake/Dpf.cmake) check before they
// hand a blob or chunk to the host. DPF's String drops what memory cannot
// hold without a word: an append that fails leaves the text as it was, a copy
// that fails leaves it empty. Assembled under such failures, a save would give
// the host a project that lacks its room, or part of it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The strings a save writes for its states: each key and its text, in the
// order of the framework's state map.
template <typename StateMap>
void addSavedStates(std::vector<const char*>& strings, const StateMap& states)
{
    for (const auto& state : states)
    {
        strings.push_back(state.first);
        strings.push_back(state.second);
    }
}

// The strings a save writes for the plug-in's (a PluginExporter's) input
// parameters: each symbol, and a null for the value it formats.
template <typename Exporter>
void addSavedParameters(std::vector<const char*>& strings, const Exporter& plugin)
{
    for (uint32_t i = 0, count = plugin.getParameterCount(); i < count; ++i)
    {
        if (plugin.isParameterOutputOrTrigger(i))
            continue;
        strings.push_back(plugin.getParameterSymbol(i));
        strings.push_back(nullptr);
    }
}

// True when the size bytes at bytes are exactly the given NUL-terminated
// strings, in order; a null entry stands for any string but the empty one.
inline bool savedBlobHolds(const char* bytes, size_t size, const std::vector<const char*>& strings) noexcept
{
    size_t at = 0;
    for (const char* expected : strings)
    {
        const void* const end = at < size ? std::memchr(bytes + at, '\0', size - at) : nullptr;
        if (end == nullptr)
            return false;
        const char* const found = bytes + at;
        if (expected != nullptr ? std::strcmp(found, expected) != 0 : found[0] == '\0')
            return false;
        at = static_cast<size_t>(static_cast<const char*>(end) - bytes) + 1;
    }
    return at == size;
}
