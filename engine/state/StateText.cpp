#include "StateText.hpp"

#include "JsonRelease.hpp"

#include <utility>
#include <vector>

using json = nlohmann::json;

StateTooDeep::StateTooDeep()
    : std::runtime_error("state text nested deeper than " + std::to_string(maxStateDepth) + " levels")
{
}

namespace
{
// Counts the nesting of containers outside strings. For a text that parses,
// that is its depth; a malformed one is rejected by the parser whatever the
// count says. (The library's parser callback could count as well, but its
// parser then rescans a container's elements after each object it closes,
// which is quadratic in the length of an array of objects.)
void checkDepth(const char* text)
{
    int depth = 0;
    bool inString = false;
    for (const char* at = text; *at != '\0'; ++at)
    {
        const char c = *at;
        if (inString)
        {
            if (c == '\\' && at[1] != '\0')
                ++at;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxStateDepth)
                throw StateTooDeep();
        }
        else if (c == ']' || c == '}')
            --depth;
    }
}

// Builds what the parser reads into root, as the library's own parse does,
// but inside a value that the caller owns: what a throw leaves behind is part
// of that value and is released with it (JsonRelease.hpp), where the library
// would free its half-built result with a destructor that asks for memory. A
// key given twice keeps its last value, as in the library; the value it held
// is released first.
class ValueBuilder
{
public:
    explicit ValueBuilder(json& into) : root(into) {}

    bool null() { return placed(nullptr); }
    bool boolean(bool value) { return placed(value); }
    bool number_integer(json::number_integer_t value) { return placed(value); }
    bool number_unsigned(json::number_unsigned_t value) { return placed(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return placed(value); }
    bool string(json::string_t& value) { return placed(value); }
    bool binary(json::binary_t& value) { return placed(std::move(value)); }

    bool start_object(std::size_t) { return openContainer(json::value_t::object); }
    bool key(json::string_t& key)
    {
        json& named = containers.back()->get_ref<json::object_t&>()[key];
        releaseJson(named);
        member = &named;
        return true;
    }
    bool end_object() { return closeContainer(); }
    bool start_array(std::size_t) { return openContainer(json::value_t::array); }
    bool end_array() { return closeContainer(); }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
    // The value where the parser stands: the root, the next element of the
    // innermost array, or the member its last key named.
    template <typename Value>
    json* place(Value&& value)
    {
        if (containers.empty())
        {
            root = json(std::forward<Value>(value));
            return &root;
        }
        json& container = *containers.back();
        if (container.is_array())
        {
            auto& items = container.get_ref<json::array_t&>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        *member = json(std::forward<Value>(value));
        return member;
    }

    template <typename Value>
    bool placed(Value&& value)
    {
        place(std::forward<Value>(value));
        return true;
    }

    bool openContainer(json::value_t type)
    {
        containers.push_back(place(type));
        return true;
    }

    bool closeContainer()
    {
        containers.pop_back();
        return true;
    }

    json& root;
    std::vector<json*> containers; // the containers being filled, innermost last
    json* member = nullptr;        // the member that the last key made
};
} // namespace

json parseStateText(const char* text)
{
    checkDepth(text);
    ReleasedJson parsed;
    ValueBuilder builder(parsed.value);
    json::sax_parse(text, &builder, json::input_format_t::json, true, false);
    return std::move(parsed.value);
}

std::string dumpStateText(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
}

namespace
{
// Length of the well-formed UTF-8 sequence at text[at], or 0 when the bytes
// there are not one. The ranges are those of Unicode's table of well-formed
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t wellFormedLength(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return 0;
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}
} // namespace

std::string validUtf8(const std::string& text)
{
    size_t at = 0;
    while (at < text.size())
    {
        const size_t length = wellFormedLength(text, at);
        if (length == 0)
            break;
        at += length;
    }
    if (at == text.size())
        return text;

    static const char replacement[] = "\xEF\xBF\xBD";
    std::string repaired(text, 0, at);
    while (at < text.size())
    {
        const size_t length = wellFormedLength(text, at);
        if (length > 0)
        {
            repaired.append(text, at, length);
            at += length;
            continue;
        }
        // One replacement for the lead byte and the continuation bytes after it,
        // so a truncated sequence becomes one character.
        repaired += replacement;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return repaired;
}
