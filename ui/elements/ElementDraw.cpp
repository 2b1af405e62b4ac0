// Tree drawing, the background every element draws and the dashed outlines.

#include "Element.hpp"

#include "NanoVG.hpp"

#include <algorithm>
#include <cmath>

void Element::draw(Dynamic::Event&)
{
    // Nothing is filled without a visible background, or before a beforeDraw pass has handed this
    // element a context.
    if (!background.visible() || !context)
        return;
    context->beginPath();
    context->rect(x, y, w, h);
    context->fillColor(background.r, background.g, background.b, background.a);
    context->fill();
}

void Element::drawTree(Dynamic::Event& event)
{
    // The outline is stroked before the content, so the background paints over it. Its gap of 0
    // becomes the dash length, giving 5 px dashes with 5 px gaps.
    if (outlined)
        strokeDashedRect(StyleColor::rgba(1.0f, 1.0f, 0.0f, 1.0f), x, y, w, h, 1.0f, 5.0f, 0.0f);
    draw(event);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->visible)
            children[i]->drawTree(event);
    // Cleared only after the whole visible subtree has been drawn.
    dirty = false;
}

void Element::renderFrame(Dynamic::Event& event, DGL::NanoVG& frameContext)
{
    // Stored before beforeDraw, which hands it on to the children.
    event.context = &frameContext;
    beforeDraw(event);
    layoutTree();
    drawTree(event);
}

void Element::strokeDashedLine(StyleColor color, float x0, float y0, float x1, float y1, float dash, float gap)
{
    if (color.a == 0.0f || !context || !(dash > 0.0f))
        return;
    if (gap <= 0.0f)
        gap = dash;
    const float length = std::hypot(x1 - x0, y1 - y0);
    // A non-finite length would never end the dash loop.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    // Unit direction. From (0,0) to (12,0) with dash 5 and gap 5, this strokes 0–5 and 10–12.
    const float ux = (x1 - x0) / length;
    const float uy = (y1 - y0) / length;
    float t = 0.0f;
    while (t < length)
    {
        context->beginPath();
        context->moveTo(x0 + ux * t, y0 + uy * t);
        // Clamped so the last dash stops at the line's end instead of overshooting it.
        t = std::min(length, t + dash);
        context->lineTo(x0 + ux * t, y0 + uy * t);
        context->strokeColor(color.r, color.g, color.b, color.a);
        context->stroke();
        t += gap;
    }
}

void Element::strokeDashedRect(StyleColor color, float rx, float ry, float rw, float rh, float strokeWidth,
                               float dash, float gap)
{
    if (color.a == 0.0f || !context || !(dash > 0.0f))
        return;
    // Set once for all four sides, because strokeDashedLine never sets a width.
    context->strokeWidth(strokeWidth);
    if (gap <= 0.0f)
        gap = dash;
    // Each side starts at its own corner, so the dash pattern restarts on every side.
    strokeDashedLine(color, rx, ry, rx + rw, ry, dash, gap);
    strokeDashedLine(color, rx + rw, ry, rx + rw, ry + rh, dash, gap);
    strokeDashedLine(color, rx + rw, ry + rh, rx, ry + rh, dash, gap);
    strokeDashedLine(color, rx, ry + rh, rx, ry, dash, gap);
}
