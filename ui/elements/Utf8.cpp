/*
 * Walks UTF-8 text one character at a time. sequenceLength checks the sequence that starts at a
 * byte, and every other function advances by its result, so length, offset, sanitize and
 * dropIncompleteTail all agree on where characters begin. A byte that fails the check always
 * counts as one character.
 */
#include "Utf8.hpp"

namespace Utf8
{

namespace
{

bool continuation(unsigned char byte)
{
    return (byte & 0xC0u) == 0x80u;
}

} // namespace

size_t sequenceLength(const std::string& text, size_t at)
{
    const size_t size = text.size();
    if (at >= size)
        return 1;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80u)
        return 1;
    size_t count;
    // Some lead bytes narrow the range allowed for the second byte. For example, lead 0xE0 needs
    // 0xA0 to 0xBF, and lead 0xF4 needs 0x80 to 0x8F.
    unsigned char low = 0x80u;   // allowed range of the second byte
    unsigned char high = 0xBFu;
    if (lead >= 0xC2u && lead <= 0xDFu)
        count = 2;
    else if (lead >= 0xE0u && lead <= 0xEFu)
    {
        count = 3;
        if (lead == 0xE0u)
            low = 0xA0u;   // no overlong forms
        if (lead == 0xEDu)
            high = 0x9Fu;  // no surrogates
    }
    else if (lead >= 0xF0u && lead <= 0xF4u)
    {
        count = 4;
        if (lead == 0xF0u)
            low = 0x90u;
        if (lead == 0xF4u)
            high = 0x8Fu;  // nothing above U+10FFFF
    }
    else
        return 1;
    // A sequence cut off by the end of the text counts its lead byte alone.
    if (at + count > size)
        return 1;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 1;
    for (size_t i = 2; i < count; ++i)
        if (!continuation(byte(at + i)))
            return 1;
    return count;
}

int32_t length(const std::string& text)
{
    int32_t count = 0;
    for (size_t at = 0; at < text.size(); at += sequenceLength(text, at))
        ++count;
    return count;
}

size_t offset(const std::string& text, int32_t index)
{
    size_t at = 0;
    // The loop stops at the end of the text, so an index past the count gives text.size(), and a
    // zero or negative index gives 0.
    for (int32_t i = 0; i < index && at < text.size(); ++i)
        at += sequenceLength(text, at);
    return at;
}

std::string sanitize(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        const size_t n = sequenceLength(text, at);
        // A lone byte at or above 0x80 failed the check and is replaced. ASCII bytes and valid
        // sequences are copied unchanged.
        if (n == 1 && static_cast<unsigned char>(text[at]) >= 0x80u)
            out += "\xEF\xBF\xBD";
        else
            out.append(text, at, n);
        at += n;
    }
    return out;
}

void dropIncompleteTail(std::string& text)
{
    // A sequence is at most 4 bytes: look back for its lead byte.
    const size_t size = text.size();
    for (size_t back = 1; back <= 4 && back <= size; ++back)
    {
        const size_t at = size - back;
        const auto lead = static_cast<unsigned char>(text[at]);
        if (continuation(lead))
            continue;
        if (lead >= 0xC2u && lead <= 0xF4u && sequenceLength(text, at) == 1)
        {
            // Would be a valid lead: keep the tail only if it could never complete.
            const size_t needed = lead >= 0xF0u ? 4u : lead >= 0xE0u ? 3u : 2u;
            // For example, a text ending in E2 82 has back 2, but lead E2 needs 3 bytes, so both
            // bytes are dropped.
            if (back < needed)
                text.resize(at);
        }
        return;
    }
}

} // namespace Utf8
