/*
 * Draws a rectangle's optional fill, then each border side as its own stroked line, then passes on
 * to Element::draw. borderLines turns the four sides into lines in left, right, top, bottom order.
 * It prefers the shared borderColor and borderWidth over a side's own when they are set, and drops
 * any side whose width or alpha is not positive.
 */
#include "Box.hpp"

#include "NanoVG.hpp"

#include <cmath>

namespace Elements
{

Box::Box(Element* parent)
    : Element(parent)
{
    name = "Box";
}

std::vector<BorderLine> Box::borderLines() const
{
    std::vector<BorderLine> lines;
    // A negated comparison also rejects NaN sizes, so an unlaid-out box yields no lines.
    if (!(w > 0.0f) || !(h > 0.0f))
        return lines;
    struct Side
    {
        const BorderSide& style;
        float reference;
        float x0, y0, x1, y1;
    };
    const Side sides[] = {
        {borderLeft, w, x, y, x, y + h},
        {borderRight, w, x + w, y, x + w, y + h},
        {borderTop, h, x, y, x + w, y},
        {borderBottom, h, x, y + h, x + w, y + h},
    };
    for (const Side& side : sides)
    {
        const StyleColor color = borderColor.set ? borderColor : side.style.color;
        const StyleValue widthValue = borderWidth.set ? borderWidth : side.style.width;
        // Vertical sides resolve relative widths against w and horizontal sides against h, so a
        // 0.1 fraction on a 200 × 50 box gives 20 px left and right but 5 px top and bottom.
        const float lineWidth = widthValue.resolve(side.reference);
        if (!(lineWidth > 0.0f) || !(color.a > 0.0f))
            continue;
        BorderLine line{side.x0, side.y0, side.x1, side.y1, lineWidth, color};
        // Thin lines on pixel centres stay crisp.
        if (lineWidth <= 1.01f)
        {
            line.x0 = std::round(line.x0) + 0.5f;
            line.y0 = std::round(line.y0) + 0.5f;
            line.x1 = std::round(line.x1) + 0.5f;
            line.y1 = std::round(line.y1) + 0.5f;
        }
        lines.push_back(line);
    }
    return lines;
}

void Box::draw(Dynamic::Event& event)
{
    if (!(w > 0.0f) || !(h > 0.0f) || !context)
        return;
    if (fill.set && fill.a > 0.0f)
    {
        context->beginPath();
        context->rect(x, y, w, h);
        context->fillColor(fill.r, fill.g, fill.b, fill.a);
        context->fill();
    }
    for (const BorderLine& line : borderLines())
    {
        context->beginPath();
        context->moveTo(line.x0, line.y0);
        context->lineTo(line.x1, line.y1);
        context->strokeWidth(line.width);
        context->strokeColor(line.color.r, line.color.g, line.color.b, line.color.a);
        context->stroke();
    }
    Element::draw(event);
}

} // namespace Elements
