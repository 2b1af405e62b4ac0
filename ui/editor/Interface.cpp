/*
 * Gates the editor's input on whether the element tree still matches the Engine's records.
 * beforeDraw takes Engine::changeCounter under the shared hold. Each input handler goes through
 * guarded, which routes the event normally only while current() holds and otherwise stops it and
 * asks for a repaint. finishMouseUp runs after every routed mouse-up, so a room-view gesture ends
 * even when the guard dropped the release.
 */
#include "Interface.hpp"

#include "ControlPanel.hpp"
#include "Engine.hpp"
#include "World.hpp"

namespace Tessaro
{

Interface::Interface(Element* parent)
    : Element(parent)
{
    name = "Interface";
    width = StyleValue::fraction(1.0f);
    height = StyleValue::fraction(1.0f);
    background = StyleColor::rgba(0.1f, 0.1f, 0.1f, 1.0f);
    world = new World(this);
    controlPanel = new ControlPanel(this);
}

bool Interface::current() const
{
    // Suppose the last frame took counter 7 and an addition then raised it to 8: every event is
    // dropped until the next beforeDraw takes 8.
    return engine != nullptr && frameChangeCounter == engine->changeCounter;
}

void Interface::beforeDraw(Dynamic::Event& event)
{
    engine->room.lock.expectHeld("Interface::beforeDraw");
    frameChangeCounter = engine->changeCounter;
    frameEditGeneration = engine->editGeneration;
    Element::beforeDraw(event);
}

void Interface::drop(Dynamic::Event& event)
{
    event.propagate = false;
    // The repaint leads to a frame whose beforeDraw rebinds the elements and takes the new
    // counter, so later events pass again.
    invalidate(event);
}

template <class Route>
void Interface::guarded(Dynamic::Event& event, Route route)
{
    // Checked before current(): the routed handlers, and the drop, run under the exclusive hold.
    if (engine != nullptr)
        engine->room.lock.expectExclusive("Interface input");
    if (current())
        route();
    else
        drop(event);
}

void Interface::onMouseDown(Dynamic::Event& event)
{
    guarded(event, [&] { Element::onMouseDown(event); });
}

void Interface::onMouseUp(Dynamic::Event& event)
{
    guarded(event, [&] { Element::onMouseUp(event); });
}

void Interface::finishMouseUp(Dynamic::Event& event)
{
    // A gesture of the room view ends at every mouse-up, also one that the
    // guard dropped or that came up over the panel or outside the window.
    engine->room.lock.expectExclusive("Interface::finishMouseUp");
    // The flag is reset after every mouse-up, so one release's outcome never carries into the next
    // gesture.
    if (!world->releaseReached)
        world->endGestureElsewhere(event);
    world->releaseReached = false;
}

void Interface::onMouseMove(Dynamic::Event& event)
{
    guarded(event, [&] { Element::onMouseMove(event); });
}

void Interface::onMouseDrag(Dynamic::Event& event)
{
    guarded(event, [&] { Element::onMouseDrag(event); });
}

void Interface::onScroll(Dynamic::Event& event)
{
    guarded(event, [&] { Element::onScroll(event); });
}

void Interface::onKeyDown(Dynamic::Event& event)
{
    guarded(event, [&] { Element::onKeyDown(event); });
}

void Interface::onKeyUp(Dynamic::Event& event)
{
    guarded(event, [&] { Element::onKeyUp(event); });
}

} // namespace Tessaro
