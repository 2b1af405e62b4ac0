// The room view's editing gestures.

#include "World.hpp"

namespace Tessaro
{

void World::onMouseDown(Dynamic::Event& event)
{
    Element::onMouseDown(event);
}

void World::onMouseDrag(Dynamic::Event& event)
{
    Element::onMouseDrag(event);
}

void World::endGesture(Dynamic::Event&)
{
    releaseReached = true;
}

void World::endGestureElsewhere(Dynamic::Event& event)
{
    if (selecting || pressId == event.pressId)
        endGesture(event);
}

void World::onMouseUp(Dynamic::Event& event)
{
    endGesture(event);
    Element::onMouseUp(event);
}

void World::onKeyDown(Dynamic::Event& event)
{
    Element::onKeyDown(event);
}

} // namespace Tessaro
