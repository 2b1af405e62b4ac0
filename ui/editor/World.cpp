// The room view's frame, view and navigation.

#include "World.hpp"

#include "Engine.hpp"
#include "Interface.hpp"
#include "Logo.hpp"
#include "NanoVG.hpp"
#include "Room.hpp"
#include "WorldView.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Tessaro
{

namespace
{
// The Euclidean norm of a Pos read as a 2D vector. Zoom limits compare scales by this overall
// size, not axis by axis.
float length(Pos v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}
} // namespace

// Adopting the WorldView makes this element its owner, which is what worldOf returns for every
// descendant. The children follow in drawing order: grid, room, logo.
World::World(Element* parent)
    : Element(parent)
{
    name = "World";
    width = StyleValue::fraction(1.0f);
    height = StyleValue::fraction(1.0f);
    adoptView(new WorldView());

    grid = new Elements::Grid(this);
    grid->left = StyleValue::pixels(0.0f);
    grid->top = StyleValue::pixels(0.0f);
    grid->width = StyleValue::fraction(1.0f);
    grid->height = StyleValue::fraction(1.0f);
    grid->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f);
    grid->lineWidth = StyleValue::pixels(1.0f);
    grid->spacing = StyleValue::pixels(10.0f);
    grid->origin.valid = true;
    // Drags and wheel turns over empty ground land on the grid, which forwards them here for
    // navigation.
    grid->on(&Element::onMouseDrag, [this](Dynamic::Event& event) { onGridDrag(event); });
    grid->on(&Element::onScroll, [this](Dynamic::Event& event) { onGridScroll(event); });

    room = new Room(this);

    logo = new Elements::Svg(this);
    logo->source = logoSvg;
    logo->left = StyleValue::pixels(10.0f);
    logo->top = StyleValue::pixels(10.0f);
    logo->width = StyleValue::pixels(128.0f);
    logo->height = StyleValue::pixels(24.0f);
}

// Outside an Interface parent, the records count as current.
bool World::recordsCurrent() const
{
    const auto* surface = dynamic_cast<const Interface*>(parent);
    return surface == nullptr || surface->current();
}

void World::beforeDraw(Dynamic::Event& event)
{
    view->center = engine->view.center;
    view->scale = engine->view.scale;
    grid->scale = view->scale;
    grid->origin = view->worldToScreen(Pos{0.0f, 0.0f, true});
    // Grid alpha fades as you zoom out: alpha = min(0.05, |scale| × 0.05 / 25). For example, scale
    // (10, 10) gives |scale| ≈ 14.1 and alpha ≈ 0.028, and any |scale| of 25 or more keeps the
    // full 0.05.
    const double n = std::sqrt(static_cast<double>(view->scale.x) * view->scale.x +
                               static_cast<double>(view->scale.y) * view->scale.y);
    grid->color.a = std::min(0.05f, static_cast<float>(n * 0.05 / 25.0));
    room->record = &engine->room;
    // The children's beforeDraw runs only after the view and the room record are set, so they lay
    // out against this frame's view.
    Element::beforeDraw(event);
}

void World::draw(Dynamic::Event& event)
{
    Element::draw(event);
    if (!selecting || !context || bandColor.a == 0.0f)
        return;
    // The band is stored in metres and mapped anew each frame, so it stays on the same ground
    // while the view pans or zooms.
    const Pos a = view->worldToScreen(bandStart);
    const Pos b = view->worldToScreen(bandEnd);
    context->beginPath();
    // min and fabs keep the width and height positive for a band dragged up or leftward.
    context->rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    context->fillColor(bandColor.r, bandColor.g, bandColor.b, bandColor.a);
    context->fill();
}

namespace
{
// Exact comparison, validity flag included: any change of centre or scale, however small, counts
// as a new view.
bool samePos(const Pos& a, const Pos& b)
{
    return a.x == b.x && a.y == b.y && a.valid == b.valid;
}
} // namespace

void World::invalidate(Dynamic::Event& event)
{
    // A pan or zoom is not committed, but the next save must carry it: the
    // plug-in serves a restored text only while the room's revision stands.
    // An unchanged view writes nothing (children invalidate during frames too).
    if (!samePos(engine->view.center, view->center) || !samePos(engine->view.scale, view->scale))
    {
        engine->view.center = view->center;
        engine->view.scale = view->scale;
        ++engine->roomRevision;
        engine->markShown();  // every editor shows the one view
    }
    Element::invalidate(event);
}

void World::onGridDrag(Dynamic::Event& event)
{
    // Only a middle-button drag pans. Dividing pixels by scale gives metres, so 50 px at scale 10
    // shifts the centre 5 m.
    if (!event.middleButton.held())
        return;
    view->center.x += event.motionDelta.x / view->scale.x;
    view->center.y += event.motionDelta.y / view->scale.y;
    invalidate(event);
}

void World::onGridScroll(Dynamic::Event& event)
{
    if (event.ctrlKey.held() || event.superKey.held())
    {
        // Zoom about the pointer: the world point under it stays under it.
        const Pos c{x + w / 2.0f, y + h / 2.0f, true};
        // The pointer offset from the element's centre, in pixels.
        const Pos offset{event.mouse.x - c.x, event.mouse.y - c.y, true};
        // The world point under the pointer, found by inverting offset = (point + center) × scale.
        const Pos under{offset.x / view->scale.x - view->center.x, offset.y / view->scale.y - view->center.y, true};
        // The zoom factor tanh(0.1 × scroll) + 1 stays between 0 and 2. One notch up gives about
        // 1.10, one notch down about 0.90, and large scrolls saturate.
        const auto f = static_cast<float>(std::tanh(0.1 * static_cast<double>(event.scroll.y)) + 1.0);
        view->scale.x *= f;
        view->scale.y *= f;
        // The clamp replaces the whole scale vector with maxScale or minScale when its norm falls
        // outside their norms.
        float n = length(view->scale);
        if (n > length(view->maxScale))
        {
            view->scale = view->maxScale;
            n = length(view->maxScale);
        }
        if (length(view->minScale) > n)
            view->scale = view->minScale;
        // The centre is solved from the new scale so that `under` maps back to the same pointer
        // offset.
        view->center.x = offset.x / view->scale.x - under.x;
        view->center.y = offset.y / view->scale.y - under.y;
        invalidate(event);
        return;
    }
    float dx = event.scroll.x;
    float dy = event.scroll.y;
    if (event.shiftKey.held())
        std::swap(dx, dy);
    // Each scroll unit pans 20 px, converted to metres at the current scale.
    view->center.x += dx * 20.0f / view->scale.x;
    view->center.y += dy * 20.0f / view->scale.y;
    invalidate(event);
}

} // namespace Tessaro
