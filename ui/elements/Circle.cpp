/*
 * Draws a circle element. beforeDraw sizes the element to a square of side 2 × radius and, when a
 * centre is given, anchors its corner at centre minus radius. draw then fills and rings the
 * largest circle that fits the laid-out rectangle.
 */
#include "Circle.hpp"

#include "LineSmoothing.hpp"
#include "NanoVG.hpp"

#include <algorithm>
#include <cmath>

namespace Elements
{

Circle::Circle(Element* parent)
    : Element(parent)
{
    name = "Circle";
}

void Circle::beforeDraw(Dynamic::Event& event)
{
    width = StyleValue::pixels(2.0f * radius);
    height = StyleValue::pixels(2.0f * radius);
    // A centre counts as given when it is marked valid or both coordinates are numbers; otherwise
    // the anchors set by layout stay as they are.
    if ((!std::isnan(center.x) && !std::isnan(center.y)) || center.valid)
    {
        left = StyleValue::pixels(center.x - radius);
        top = StyleValue::pixels(center.y - radius);
    }
    Element::beforeDraw(event);
}

void Circle::draw(Dynamic::Event& event)
{
    if (!context)
        return;
    const float cx = x + w / 2.0f;
    const float cy = y + h / 2.0f;
    const float r = std::min(w, h) / 2.0f;
    // The ring is stroked inward. For example, with r = 10 and a 2 px width, the path lies at
    // radius 9 and the stroke spans 8 to 10, staying inside the disc.
    const float ringWidth = strokeWidth.set ? strokeWidth.resolve(r) : 0.0f;
    setLineSmoothing(true);
    if (fill.set && fill.a != 0.0f)
    {
        context->beginPath();
        context->circle(cx, cy, r);
        context->fillColor(fill.r, fill.g, fill.b, fill.a);
        context->fill();
    }
    if (stroke.set && stroke.a != 0.0f)
    {
        context->beginPath();
        context->circle(cx, cy, r - ringWidth / 2.0f);
        context->strokeWidth(ringWidth);
        context->strokeColor(stroke.r, stroke.g, stroke.b, stroke.a);
        context->stroke();
    }
    // Smoothing is switched off again before the children draw.
    setLineSmoothing(false);
    Element::draw(event);
}

} // namespace Elements
