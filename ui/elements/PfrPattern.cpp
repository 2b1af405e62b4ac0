/*
 * Each frame beforeDraw samples the pattern's level at the set frequency around a full turn, turns
 * the decibels into a gain and stores the outline as points around the centre. draw fills and
 * strokes that closed outline centred in the element. contains tests a point against the gain at
 * the point's own angle. Without a pattern no new outline is computed and no point is inside.
 */
#include "PfrPattern.hpp"

#include "NanoVG.hpp"
#include "Pattern.hpp"

#include <cmath>

namespace Elements
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float maxPoints = 100000.0f; // an infinite count would never end the outline loop
} // namespace

PfrPattern::PfrPattern(Element* parent)
    : Element(parent)
{
    name = "PfrPattern";
}

float PfrPattern::gainAt(float angle) const
{
    if (!pattern)
        return 0.0f;
    // Decibels to a linear gain: 0 dB gives 1 and -20 dB gives 0.1.
    return std::pow(10.0f, pattern->levelAt(angle, frequency) / 20.0f);
}

void PfrPattern::beforeDraw(Dynamic::Event& event)
{
    if (pattern)
    {
        points.clear();
        // A count above the limit, infinite or NaN becomes 0, so the loop builds no points.
        const float n = pointCount <= maxPoints ? pointCount : 0.0f;
        const float step = static_cast<float>(twoPi / static_cast<double>(n));
        // A gain of 1 reaches half the size, a circle of diameter size.value.
        const float r0 = 0.5f * size.value;
        for (int64_t i = 0; static_cast<float>(i) < n; ++i)
        {
            const float a = static_cast<float>(i) * step;
            const float r = r0 * gainAt(a);
            const double theta = static_cast<double>(a + rotation);
            // y is negated because screen y grows downward, so increasing angles run
            // counterclockwise on screen.
            points.push_back(LobePoint{static_cast<float>(r * std::cos(theta)),
                                       static_cast<float>(-r * std::sin(theta))});
        }
    }
    Element::beforeDraw(event);
}

void PfrPattern::draw(Dynamic::Event& event)
{
    // With no points, neither the outline nor the children are drawn.
    if (!context || points.empty())
        return;
    const float cx = x + w / 2.0f;
    const float cy = y + h / 2.0f;
    if (fillColor.set && fillColor.a > 0.0f)
    {
        // The closed outline covers the area of a fan from the centre, without
        // the fan's edge to the first point and back, which shows as a seam.
        outlinePath(cx, cy);
        context->fillColor(fillColor.r, fillColor.g, fillColor.b, fillColor.a);
        context->fill();
    }
    if (strokeColor.set && strokeWidth.value > 0.0f && strokeColor.a > 0.0f)
    {
        outlinePath(cx, cy);
        context->strokeColor(strokeColor.r, strokeColor.g, strokeColor.b, strokeColor.a);
        context->strokeWidth(strokeWidth.value);
        context->stroke();
    }
    Element::draw(event);
}

void PfrPattern::outlinePath(float cx, float cy)
{
    context->beginPath();
    context->moveTo(cx + points.front().x, cy + points.front().y);
    for (size_t i = 1; i < points.size(); ++i)
        context->lineTo(cx + points[i].x, cy + points[i].y);
    context->closePath();
}

bool PfrPattern::contains(Pos point)
{
    if (!pattern)
        return false;
    const float dx = point.x - (x + w / 2.0f);
    const float dy = point.y - (y + h / 2.0f);
    const float d = std::sqrt(dx * dx + dy * dy);
    // The inverse of beforeDraw's mapping: -dy undoes the negated y and the rotation is taken off
    // before the angle goes to the pattern.
    float alpha = static_cast<float>(std::atan2(-static_cast<double>(dy), static_cast<double>(dx))) - rotation;
    if (alpha < 0.0f)
        alpha = static_cast<float>(static_cast<double>(alpha) + twoPi);
    const double g = gainAt(alpha);
    // The point is compared with the exact outline radius at its angle, not with the sampled
    // polygon.
    return d <= static_cast<float>(g * 0.5 * static_cast<double>(size.value));
}

} // namespace Elements
