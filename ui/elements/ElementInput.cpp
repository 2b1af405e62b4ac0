// Element's default input routing: listeners first, then the visible children
// from the last to the first while the event propagates.

#include "Element.hpp"

namespace
{

// Walks the visible children from the last to the first; `offer` returns true
// when it called the child, after which a cleared propagation flag stops the walk.
template <class Offer>
void offerToChildren(Element& self, Dynamic::Event& event, Offer offer)
{
    // By index: a handler may append children (never remove them) during the walk.
    for (size_t i = self.children.size(); i-- > 0;)
    {
        if (i >= self.children.size())
            continue;
        Element* child = self.children[i];
        if (!child->visible)
            continue;
        // A child that was not offered the event never stops the walk. A called child that clears
        // propagation keeps the event from the children drawn beneath it.
        if (offer(*child) && !event.propagate)
            return;
    }
}

} // namespace

void Element::onMouseDown(Dynamic::Event& event)
{
    // Listeners run before any child. A listener that clears propagation keeps the event from the
    // whole subtree.
    dispatch(&Element::onMouseDown, event);
    if (!event.propagate)
        return;
    offerToChildren(*this, event, [&](Element& child) {
        if (!child.contains(event.mouse))
            return false;
        // Set before the child's handler, so the child and its hit descendants hold this id.
        // Because feedButton raises the id on every press, elements pressed earlier no longer
        // match.
        child.pressId = event.pressId;
        child.onMouseDown(event);
        return true;
    });
}

void Element::onMouseUp(Dynamic::Event& event)
{
    dispatch(&Element::onMouseUp, event);
    if (!event.propagate)
        return;
    offerToChildren(*this, event, [&](Element& child) {
        if (!child.contains(event.mouse))
            return false;
        child.onMouseUp(event);
        return true;
    });
}

void Element::onScroll(Dynamic::Event& event)
{
    dispatch(&Element::onScroll, event);
    if (!event.propagate)
        return;
    offerToChildren(*this, event, [&](Element& child) {
        if (!child.contains(event.mouse))
            return false;
        child.onScroll(event);
        return true;
    });
}

void Element::onKeyDown(Dynamic::Event& event)
{
    dispatch(&Element::onKeyDown, event);
    if (!event.propagate)
        return;
    offerToChildren(*this, event, [&](Element& child) {
        // Focus follows the path of the last mouse press, wherever the pointer is now.
        if (child.pressId != event.pressId)
            return false;
        child.onKeyDown(event);
        return true;
    });
}

void Element::onKeyUp(Dynamic::Event& event)
{
    dispatch(&Element::onKeyUp, event);
    if (!event.propagate)
        return;
    offerToChildren(*this, event, [&](Element& child) {
        if (child.pressId != event.pressId)
            return false;
        child.onKeyUp(event);
        return true;
    });
}

void Element::onMouseDrag(Dynamic::Event& event)
{
    // Set before listeners and children. Deeper elements on the path overwrite it, so the
    // innermost nonzero cursor wins.
    if (cursor != 0)
        event.cursor = cursor;
    dispatch(&Element::onMouseDrag, event);
    if (!event.propagate)
        return;
    offerToChildren(*this, event, [&](Element& child) {
        if (child.pressId != event.pressId)
            return false;
        child.onMouseDrag(event);
        return true;
    });
}

void Element::onMouseEnter(Dynamic::Event& event)
{
    // With debugHover, the outline shows exactly while the pointer is inside, and invalidate
    // requests the repaint.
    if (debugHover)
    {
        outlined = true;
        invalidate(event);
    }
    dispatch(&Element::onMouseEnter, event);
    if (!event.propagate)
        return;
    offerToChildren(*this, event, [&](Element& child) {
        // Already hovered children are skipped, so each hover produces one enter.
        if (child.hovered || !child.contains(event.mouse))
            return false;
        child.hovered = true;
        child.onMouseEnter(event);
        return true;
    });
}

void Element::onMouseLeave(Dynamic::Event& event)
{
    if (debugHover)
    {
        outlined = false;
        invalidate(event);
    }
    dispatch(&Element::onMouseLeave, event);
    if (!event.propagate)
        return;
    offerToChildren(*this, event, [&](Element& child) {
        // With a valid pointer, only children the pointer has left are affected. Off the window,
        // every hovered child leaves.
        if (!child.hovered || (event.mouse.valid && child.contains(event.mouse)))
            return false;
        child.hovered = false;
        child.onMouseLeave(event);
        return true;
    });
}

void Element::onMouseMove(Dynamic::Event& event)
{
    if (cursor != 0)
        event.cursor = cursor;
    dispatch(&Element::onMouseMove, event);
    if (!event.propagate)
        return;
    // Only the left and middle buttons capture. A move with only the right button held still
    // routes by hover.
    const bool buttonHeld = event.leftButton.held() || event.middleButton.held();
    for (size_t i = children.size(); i-- > 0;)
    {
        if (i >= children.size())
            continue;
        Element* child = children[i];
        if (!child->visible)
            continue;
        // Capture: the pressed path keeps getting drags wherever the pointer is,
        // whatever the flag says.
        if (buttonHeld && child->pressId == event.pressId)
        {
            // A captured child gets a drag instead of a move, and its hover state stays untouched.
            // The continue also skips the propagation check, so a captured child cannot stop the
            // walk.
            child->onMouseDrag(event);
            continue;
        }
        const bool hit = child->contains(event.mouse);
        if (hit && !child->hovered)
        {
            child->hovered = true;
            child->onMouseEnter(event);
            // Enter comes first, so the child's hover handling runs before it sees the move.
            child->onMouseMove(event);
        }
        else if (hit)
        {
            child->onMouseMove(event);
        }
        else if (child->hovered)
        {
            child->hovered = false;
            child->onMouseLeave(event);
        }
        else
        {
            // Children that were not called skip the propagation check.
            continue;
        }
        if (!event.propagate)
            return;
    }
}
