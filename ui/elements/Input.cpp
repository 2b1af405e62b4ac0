/*
 * Each route function feeds one framework callback into the shared event record, sets
 * event.propagate to true and calls the matching handler on the root. Only routeButton, on a
 * release, and routeLeave invalidate the root afterwards. routeLeave and routeCharacter can return
 * before any handler runs.
 */
#include "Input.hpp"

#include "Element.hpp"

namespace Dynamic
{

void routeMotion(Element& root, Event& event, float x, float y)
{
    event.feedMotion(x, y);
    // The same record is reused for every callback, so a propagation stopped during an earlier
    // event must not carry over into this one.
    event.propagate = true;
    root.onMouseMove(event);
}

void routeButton(Element& root, Event& event, uint32_t button, bool press, int64_t nowNs)
{
    event.feedButton(button, press, nowNs);
    event.propagate = true;
    if (press)
    {
        root.onMouseDown(event);
        return;
    }
    root.onMouseUp(event);
    root.invalidate(event);
}

void routeLeave(Element& root, Event& event)
{
    if (event.leftButton.held() || event.middleButton.held() || event.rightButton.held())
        return;
    event.mouse.valid = false;
    event.propagate = true;
    root.onMouseLeave(event);
    // Looks drawn from the pointer's position (a wall's) follow at the next frame.
    root.invalidate(event);
}

void routeScroll(Element& root, Event& event, float dx, float dy)
{
    event.feedScroll(dx, dy);
    event.propagate = true;
    root.onScroll(event);
}

void routeKey(Element& root, Event& event, uint32_t keyCode, bool press, int64_t nowNs)
{
    event.feedKey(keyCode, press, nowNs);
    event.propagate = true;
    if (press)
        root.onKeyDown(event);
    else
        root.onKeyUp(event);
}

void routeCharacter(Element& root, Event& event, uint32_t character)
{
    if (!event.feedCharacter(character))
        return;
    event.propagate = true;
    root.onKeyDown(event);
}

} // namespace Dynamic
