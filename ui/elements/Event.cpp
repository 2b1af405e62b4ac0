/*
 * Keeps press states for the mouse buttons and tracked keys on the steady clock, and updates the
 * shared Dynamic::Event from framework callbacks. The feed functions write the pointer position,
 * deltas, press counters and the typed character. feedButton raises pressId, which Element's
 * routing uses for focus and capture. isDoubleClick reads the left button's last interval and
 * delta, so it is meaningful right after a feedButton press. With charactersFromInput set, feedKey
 * and feedCharacter split printable input between them so each character is typed once.
 */
#include "Event.hpp"

#include "InputCodes.hpp"

#include <chrono>
#include <cmath>
#include <limits>

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PressState::press(Pos at)
{
    press(at, steadyNowNs());
}

void PressState::press(Pos at, int64_t nowNs)
{
    // A count of -2 (released after two presses) becomes 3, and a count of 0 becomes 1.
    count = (count < 0 ? -count : count) + 1;
    // The first press is measured from the clock's zero; after weeks of uptime
    // that no longer fits 32 bits, and a wrapped value could pass for a double click.
    const int64_t ms = (nowNs - time) / 1000000;
    // Clamped, so a very long gap reads as the largest interval instead of wrapping.
    intervalMs = ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                          : static_cast<int32_t>(ms);
    time = nowNs;
    // Measured from the previous press of this button. The first press is measured from a default
    // Pos.
    delta = Pos{at.x - position.x, at.y - position.y, true};
    position = at;
}

void PressState::release()
{
    // Only a held count flips. A repeated release, or a state that was never pressed, stays as it
    // is.
    if (count > 0)
        count = -count;
}

namespace Dynamic
{

bool Event::isDoubleClick() const
{
    // The left record keeps its last two presses while other buttons are
    // pressed: a right or middle press after a left double click is none.
    const bool leftPressedLast = leftButton.time > rightButton.time && leftButton.time > middleButton.time;
    // Two left presses 150 ms and 6 px apart count as a double click.
    return leftPressedLast && leftButton.intervalMs < 200 &&
           std::hypot(leftButton.delta.x, leftButton.delta.y) < 10.0f;
}

PressState* Event::trackedKey(uint32_t keyCode)
{
    switch (keyCode)
    {
    case KeyCode::super: return &superKey;
    case KeyCode::control: return &ctrlKey;
    case KeyCode::shift: return &shiftKey;
    case KeyCode::alt: return &altKey;
    case KeyCode::del: return &deleteKey;
    case KeyCode::backspace: return &backspaceKey;
    case KeyCode::enter: return &enterKey;
    case KeyCode::up: return &upKey;
    case KeyCode::down: return &downKey;
    case KeyCode::left: return &leftKey;
    case KeyCode::right: return &rightKey;
    default: return nullptr;
    }
}

PressState* Event::button(uint32_t number)
{
    switch (number)
    {
    case ButtonCode::left: return &leftButton;
    case ButtonCode::middle: return &middleButton;
    case ButtonCode::right: return &rightButton;
    default: return nullptr;
    }
}

void Event::feedMotion(float x, float y)
{
    const Pos previous = mouse;
    mouse = Pos{x, y, true};
    motionDelta = Pos{mouse.x - previous.x, mouse.y - previous.y, true};
    // Measured from the last press of any button, but only while the left one is held.
    dragDelta = leftButton.held() ? Pos{mouse.x - lastPress.x, mouse.y - lastPress.y, true} : Pos{};
    // Reset to the arrow, so the cursor falls back to it unless an element on the routed path sets
    // its own.
    cursor = CursorCode::arrow;
}

void Event::feedButton(uint32_t number, bool press, int64_t nowNs)
{
    PressState* state = button(number);
    if (press)
    {
        // Every press raises the id, even one with an unknown button number, which still records
        // lastPress.
        ++pressId;
        if (state)
            state->press(mouse, nowNs);
        lastPress = mouse;
    }
    else
    {
        if (state)
            state->release();
        lastRelease = mouse;
    }
}

void Event::feedScroll(float dx, float dy)
{
    scroll.x = dx;
    scroll.y = dy;
}

void Event::feedKey(uint32_t keyCode, bool press, int64_t nowNs)
{
    // Cleared first, so a tracked key leaves 0.
    typed = 0;
    if (PressState* state = trackedKey(keyCode))
    {
        if (press)
            state->press(mouse, nowNs);
        else
            state->release();
    }
    else if (keyCode < 256)
    {
        const bool printable = keyCode >= 32 && keyCode <= 126;
        const bool shortcut = ctrlKey.held() || superKey.held();
        // With charactersFromInput set, 'a' alone types nothing here, but Control + 'a' does.
        // Codes outside 32–126, such as 9, are always typed.
        if (!(charactersFromInput && printable && !shortcut))
            typed = static_cast<char>(keyCode);
    }
}

bool Event::feedCharacter(uint32_t character)
{
    if (!charactersFromInput || character < 32 || character > 126)
        return false;
    // A held editing key has already acted through its key event, so its character is dropped.
    if (leftKey.held() || rightKey.held() || deleteKey.held() || backspaceKey.held())
        return false;
    typed = static_cast<char>(character);
    return true;
}

} // namespace Dynamic
