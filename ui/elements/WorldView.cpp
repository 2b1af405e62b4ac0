/*
 * Converts between world and window coordinates around the centre of the owner's rectangle, or
 * around the window origin when there is no owner. screenToWorld undoes worldToScreen step by
 * step.
 */
#include "WorldView.hpp"

#include "Element.hpp"

namespace
{
Pos ownerCentre(const Element* owner)
{
    if (!owner)
        return Pos{0.0f, 0.0f, true};
    return Pos{owner->x + owner->w / 2.0f, owner->y + owner->h / 2.0f, true};
}
} // namespace

Pos WorldView::worldToScreen(Pos world) const
{
    const Pos c = ownerCentre(owner);
    return Pos{c.x + (world.x + center.x) * scale.x, c.y + (world.y + center.y) * scale.y, true};
}

Pos WorldView::screenToWorld(float x, float y) const
{
    const Pos c = ownerCentre(owner);
    return Pos{(x - c.x) / scale.x - center.x, (y - c.y) / scale.y - center.y, true};
}
