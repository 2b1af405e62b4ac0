#pragma once

// The one input and frame record that travels down the element tree.
//
// The editor keeps a single Dynamic::Event in its root element. For every
// framework callback it updates the record (the feed functions below do that
// the same way for every caller), sets the propagation flag and hands the
// record to the root's event operation; Element's default operations then route
// it by hit test, hover state or press id. The record also carries the cursor
// code back to the editor and the drawing context of the current frame.
// UI thread only; elements receive it by reference for one call and keep no
// pointer to it.

#include "Pos.hpp"

#include <cstdint>
#include <string>

namespace DGL { class NanoVG; }

// One mouse button or tracked key.
struct PressState
{
    int32_t count = 0;       // > 0 held, < 0 released; magnitude counts the presses; 0 never pressed
    int64_t time = 0;        // steady-clock ns of the last press; 0 before the first
    int32_t intervalMs = 0;  // ms between the last press and the one before it
    Pos position;            // pointer at the last press, window px
    Pos delta;               // last press position minus the one before it, px

    // A press at a pointer position, timed by the steady clock or at nowNs.
    void press(Pos at);
    void press(Pos at, int64_t nowNs);

    // A release: the count turns negative; times and positions stay.
    void release();

    bool held() const { return count > 0; }
};

// Nanoseconds of the steady clock, the time base of PressState.
int64_t steadyNowNs();

namespace Dynamic
{

struct Event
{
    int32_t cursor = 0;        // cursor code; 1 (arrow) before each motion is routed
    Pos mouse;                 // pointer at the last motion, window px; not valid off the window
    Pos dragDelta;             // left button held: mouse - lastPress; else (0, 0)
    Pos motionDelta;           // movement of the last motion, px
    Pos lastPress;             // pointer at the last button press
    Pos lastRelease;           // pointer at the last button release
    Pos scroll;                // (dx, dy) of the last scroll event
    PressState leftButton;
    PressState rightButton;
    PressState middleButton;
    char typed = 0;            // character of the last untracked key below 256; 0 after a tracked key
    std::string paste;         // text a paste inserts; the editor never fills it
    PressState superKey;       // left-hand modifiers and the editing keys
    PressState ctrlKey;
    PressState shiftKey;
    PressState altKey;
    PressState deleteKey;
    PressState backspaceKey;
    PressState enterKey;
    PressState upKey;
    PressState downKey;
    PressState leftKey;
    PressState rightKey;
    int32_t pressId = 0;       // raised by every mouse button press
    bool propagate = true;     // cleared by an element to stop the event here
    DGL::NanoVG* context = nullptr; // drawing context of the current frame
    bool charactersFromInput = false; // printable characters come from the framework's
                                      // character input (routeCharacter), not with their key

    // The press just recorded is a left double click: the left button was
    // pressed last (after the middle and the right one), within 200 ms and
    // 10 px of its press before.
    bool isDoubleClick() const;

    // The press state of a tracked key, or null for an untracked key code.
    PressState* trackedKey(uint32_t keyCode);

    // The press state of mouse button 1 (left), 2 (middle) or 3 (right), or
    // null; numbers as ButtonCode, not as DGL counts them.
    PressState* button(uint32_t number);

    // Feed functions: update the record as for one framework callback. They do
    // not route; see Input.hpp for feeding and routing in one step.
    void feedMotion(float x, float y);
    void feedButton(uint32_t number, bool press, int64_t nowNs);
    void feedScroll(float dx, float dy);
    // With charactersFromInput, a printable key (32 to 126) types nothing by
    // itself unless Control or Super is held (Control + v still pastes): its
    // character arrives through feedCharacter.
    void feedKey(uint32_t keyCode, bool press, int64_t nowNs);

    // A character from the framework's character input; returns whether it is
    // to be routed as a key-down: printable ASCII, charactersFromInput set and
    // no editing key (arrows, Delete, Backspace) held, whose key already acted.
    bool feedCharacter(uint32_t character);
};

} // namespace Dynamic
