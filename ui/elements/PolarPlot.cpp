/*
 * Turns the curve's (angle, value) points into a closed outline in window pixels and paints it
 * with rings, spokes and labels. radius maps a value to pixels from the centre and screenPoint
 * places it around the rectangle's centre; buildOutline resamples the curve through both every
 * frame, and draw fills and strokes the result inside a scissor.
 */
#include "PolarPlot.hpp"

#include "NanoVG.hpp"

#include <algorithm>
#include <cmath>

namespace Elements
{

namespace
{
constexpr double twoPi = 6.283185307179586;
} // namespace

PolarPlot::PolarPlot(Element* parent)
    : Box(parent)
{
    labelText = setUpChart(*this, "PolarPlot", true);
    curve.points.assign(100, Pos{});
    // outline starts empty; buildOutline sizes it to outline.sampleCount on the first draw with
    // curve points.
    outline.points.clear();
}

void PolarPlot::beforeDraw(Dynamic::Event&)
{
    labelText->size = fontSize;
}

float PolarPlot::radius(float value) const
{
    const double span = std::pow(static_cast<double>(valueMax), exponent) -
                        std::pow(static_cast<double>(valueMin), exponent);
    // Example: w = h = 104, range 0..1, exponent 1 give k = 0.5 x 100 / 1 = 50, so 0.5 maps to 25
    // px. Values below valueMin give a negative radius, which the callers clamp.
    const double k = 0.5 * (std::min(w, h) - 4.0f) / span;
    const double r = (std::pow(static_cast<double>(value), exponent) -
                      std::pow(static_cast<double>(valueMin), exponent)) * k;
    // An empty radial range (or a value without a power) has no place: the centre.
    return std::isfinite(r) ? static_cast<float>(r) : 0.0f;
}

Pos PolarPlot::screenPoint(float angle, float radiusPx) const
{
    const float cx = x + w / 2.0f;
    const float cy = y + h / 2.0f;
    const float a = angle + rotation;
    // Sine is subtracted because window y grows downward: angle pi/2 with no rotation points
    // straight up.
    return Pos{cx + radiusPx * std::cos(a), cy - radiusPx * std::sin(a), true};
}

void PolarPlot::buildOutline()
{
    if (curve.points.empty())
        return;
    const size_t n = outline.sampleCount;
    outline.points.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        // Evenly spaced over a full turn; with 100 samples each step is 3.6 degrees.
        const float a = static_cast<float>(twoPi * static_cast<double>(i) / static_cast<double>(n));
        float r = radius(curve.valueAt(a));
        if (!(r > 0.0f)) // below valueMin, or NaN
            r = 0.0f;
        outline.points[i] = screenPoint(a, r);
    }
}

void PolarPlot::outlinePath()
{
    const std::vector<Pos>& points = outline.points;
    context->beginPath();
    // front() needs at least one point, which draw checks before each call.
    context->moveTo(points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i)
        context->lineTo(points[i].x, points[i].y);
    context->closePath();
}

void PolarPlot::draw(Dynamic::Event& event)
{
    if (!context)
        return;
    labelText->context = context;
    Box::draw(event);
    context->save();
    context->scissor(x, y, w, h);
    const float cx = x + w / 2.0f;
    const float cy = y + h / 2.0f;

    if (!curve.points.empty())
    {
        buildOutline();
        const std::vector<Pos>& points = outline.points;
        if (!points.empty() && fillColor.a > 0.0f)
        {
            // The closed outline covers the area of a fan from the centre,
            // without the fan's edge to the first point and back (a seam).
            outlinePath();
            context->fillColor(fillColor.r, fillColor.g, fillColor.b, fillColor.a);
            context->fill();
        }
        if (!points.empty() && lineColor.a > 0.0f)
        {
            outlinePath();
            context->strokeColor(lineColor.r, lineColor.g, lineColor.b, lineColor.a);
            context->strokeWidth(1.0f);
            context->stroke();
        }
    }

    // Rounding to a pixel and adding 0.5 centres the one-pixel grid lines on a pixel, keeping them
    // sharp.
    const float gridX = std::round(cx) + 0.5f;
    const float gridY = std::round(cy) + 0.5f;
    if (gridColor.a > 0.0f && (!rings.empty() || !spokes.empty()))
    {
        context->strokeColor(gridColor.r, gridColor.g, gridColor.b, gridColor.a);
        context->strokeWidth(1.0f);
        for (float v : rings)
        {
            const float r = radius(v);
            context->beginPath();
            // Half a pixel comes off so the one-pixel stroke lies inside the radius; radii of 0.5
            // or less draw a circle of radius 0.
            context->circle(gridX, gridY, r > 0.5f ? r - 0.5f : 0.0f);
            context->stroke();
        }
        // Ends below valueMin would give negative radii that flip the spoke through the centre, so
        // both are held at 0 or more.
        const float rFrom = std::max(0.0f, radius(spokeFrom));
        const float rTo = std::max(0.0f, radius(spokeTo));
        for (float s : spokes)
        {
            const float a = s + rotation;
            context->beginPath();
            context->moveTo(gridX + rFrom * std::cos(a), gridY - rFrom * std::sin(a));
            context->lineTo(gridX + rTo * std::cos(a), gridY - rTo * std::sin(a));
            context->stroke();
        }
    }

    if (labelColor.a > 0.0f)
    {
        labelText->color = labelColor;
        for (const PlotLabel& label : ringLabels)
        {
            // Each ring label sits half a font size inside its ring on the line at ringLabelAngle,
            // never past the centre.
            const Pos at = screenPoint(ringLabelAngle, std::max(0.0f, radius(label.value) - fontSize / 2.0f));
            labelText->drawText(label.text, at.x, at.y);
        }
        const float labelRadius = std::max(0.0f, radius(angleLabelValue));
        for (const PlotLabel& label : angleLabels)
        {
            const Pos at = screenPoint(label.value, labelRadius);
            // Angle labels are pushed down half a font size from their point on the circle of
            // angleLabelValue.
            labelText->drawText(label.text, at.x, at.y + fontSize / 2.0f);
        }
    }
    context->restore();
}

} // namespace Elements
