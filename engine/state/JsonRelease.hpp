#pragma once

// Freeing a JSON value when memory may have run out. The library's destructor
// moves the members of any container it frees onto a stack it allocates
// first, and an allocation that fails inside a destructor ends the process.
// releaseJson empties the value from its leaves up, so that every container
// it destroys is empty by then and nothing is allocated. The depth is bounded
// by what the state texts allow (maxStateDepth) or the writers build.
//
// So a JSON value that holds containers, and may be freed while an exception
// unwinds or while memory is short, lives in a ReleasedJson or inside a value
// that does: the parser builds into one (parseStateText), the writers build
// every part in place inside the caller's value (RoomJson.hpp), and the
// plug-in keeps its values in them.

#include <nlohmann/json.hpp>

#include <iterator>

// Leaves value null; allocates nothing.
inline void releaseJson(nlohmann::json& value) noexcept
{
    if (value.is_array())
    {
        auto& items = value.get_ref<nlohmann::json::array_t&>();
        while (!items.empty())
        {
            releaseJson(items.back());
            items.pop_back();
        }
    }
    else if (value.is_object())
    {
        auto& members = value.get_ref<nlohmann::json::object_t&>();
        while (!members.empty())
        {
            const auto last = std::prev(members.end());
            releaseJson(last->second);
            members.erase(last);
        }
    }
    value = nullptr;
}

// A JSON value that is released (releaseJson) when it goes, also while an
// exception unwinds.
struct ReleasedJson
{
    nlohmann::json value;
    ReleasedJson() = default;
    ReleasedJson(const ReleasedJson&) = delete;
    ReleasedJson& operator=(const ReleasedJson&) = delete;
    ~ReleasedJson() { releaseJson(value); }
};
