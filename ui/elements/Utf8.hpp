#pragma once

// UTF-8 by character (code point): what text editing needs so that a caret,
// a selection or a cut never splits a character. A byte that does not begin a
// valid sequence counts as a character of its own.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Utf8
{

// Bytes of the character that starts at byte `at`: 1 to 4 for a valid sequence
// (no overlong forms, surrogates or code points above U+10FFFF), else 1.
size_t sequenceLength(const std::string& text, size_t at);

// Number of characters.
int32_t length(const std::string& text);

// Byte offset of the character with the given index, clamped to 0 ... length.
size_t offset(const std::string& text, int32_t index);

// The text with every byte that is not part of a valid sequence replaced by U+FFFD.
std::string sanitize(const std::string& text);

// Drops a trailing incomplete sequence (as left by a cut at a byte count).
void dropIncompleteTail(std::string& text);

} // namespace Utf8
