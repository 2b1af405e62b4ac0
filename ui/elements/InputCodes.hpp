#pragma once

// The framework's key codes that the elements test, the event record's mouse
// button numbers and the elements' cursor codes. Key codes are DGL's own (its
// Key enumeration follows pugl's): a character arrives as its code point,
// special keys lie at 0xE000 and above.

#include "Base.hpp"  // DGL's Key and MouseCursor

#include <cstdint>

namespace KeyCode
{
constexpr uint32_t backspace = DGL::kKeyBackspace;  // 8
constexpr uint32_t enter = 13;
constexpr uint32_t escape = DGL::kKeyEscape;        // 27
constexpr uint32_t del = DGL::kKeyDelete;           // 127
constexpr uint32_t left = DGL::kKeyLeft;
constexpr uint32_t up = DGL::kKeyUp;
constexpr uint32_t right = DGL::kKeyRight;
constexpr uint32_t down = DGL::kKeyDown;
constexpr uint32_t shift = DGL::kKeyShiftL;         // left-hand modifiers only are tracked
constexpr uint32_t control = DGL::kKeyControlL;
constexpr uint32_t alt = DGL::kKeyAltL;
constexpr uint32_t super = DGL::kKeySuperL;
constexpr uint32_t firstSpecial = 0xE000;           // codes from here on are no characters
} // namespace KeyCode

// Mouse buttons as the event record numbers them (Dynamic::Event::button,
// Dynamic::routeButton). DGL numbers them differently: 1 left, 2 right,
// 3 middle. Every framework button event enters the tree through fromFramework.
namespace ButtonCode
{
constexpr uint32_t left = 1;
constexpr uint32_t middle = 2;
constexpr uint32_t right = 3;

// The record's number for a DGL button number. Further buttons (back, forward)
// keep theirs: they have no press state and only raise the press id.
constexpr uint32_t fromFramework(uint32_t frameworkButton)
{
    switch (frameworkButton)
    {
    case DGL::kMouseButtonLeft: return left;
    case DGL::kMouseButtonRight: return right;
    case DGL::kMouseButtonMiddle: return middle;
    default: return frameworkButton;
    }
}
} // namespace ButtonCode

// Cursor codes of Element::cursor and Dynamic::Event::cursor. 0 means "no code
// of its own": the element leaves the code that is already in the event.
namespace CursorCode
{
constexpr int32_t none = 0;
constexpr int32_t arrow = 1;
constexpr int32_t caret = 2;   // text
constexpr int32_t hand = 4;    // something to press or drag
constexpr int32_t dialDrag = 7; // a dial being turned

// The framework's cursor for a code: code - 1 for the codes that have a
// framework cursor (2 to 9), else the arrow.
inline DGL::MouseCursor toFramework(int32_t code)
{
    return (code >= 2 && code - 1 <= DGL::kMouseCursorAntiDiagonal) ? static_cast<DGL::MouseCursor>(code - 1)
                                                                    : DGL::kMouseCursorArrow;
}
} // namespace CursorCode
