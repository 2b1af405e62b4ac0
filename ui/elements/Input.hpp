#pragma once

// Feeding framework callbacks into the tree: each function updates the event
// record as that callback does (Dynamic::Event's feed functions), sets the
// propagation flag and calls the root's event operation. The editor wraps each
// call in its exclusive hold of the Engine lock and applies the cursor after
// (CursorCode::toFramework of event.cursor) for everything but keys.

#include "Event.hpp"

#include <cstdint>

class Element;

namespace Dynamic
{

// Pointer motion to window position (x, y): the root's onMouseMove.
void routeMotion(Element& root, Event& event, float x, float y);

// Mouse button 1 left, 2 middle, 3 right (ButtonCode; map DGL's numbers with
// ButtonCode::fromFramework): a press raises the press id and goes to
// onMouseDown, a release to onMouseUp, at the last motion's position. After a
// release the root is invalidated: looks that follow a held button (an active
// dial) must end with the press, also where the release was not over them.
void routeButton(Element& root, Event& event, uint32_t button, bool press, int64_t nowNs = steadyNowNs());

// The pointer left the window: event.mouse is marked off the window (its
// position stays, for the next motion's delta), the root's onMouseLeave
// takes every hover look away and the root is invalidated. Nothing happens while a mouse button is held:
// the pressed gesture goes on outside the window, and the framework tells of
// the pointer leaving again once the button is released out there.
void routeLeave(Element& root, Event& event);

// Scroll by (dx, dy): the root's onScroll.
void routeScroll(Element& root, Event& event, float dx, float dy);

// A key press or release by framework key code: onKeyDown or onKeyUp.
void routeKey(Element& root, Event& event, uint32_t keyCode, bool press, int64_t nowNs = steadyNowNs());

// The framework's character input (the character a key typed, with Shift and
// the keyboard layout applied; DGL's key events carry the unshifted key only).
// With event.charactersFromInput set, a printable character goes to the root's
// onKeyDown with it as the typed character; otherwise nothing happens.
void routeCharacter(Element& root, Event& event, uint32_t character);

} // namespace Dynamic
