#include "Grid.hpp"

#include "NanoVG.hpp"

#include <algorithm>
#include <cmath>

namespace Elements
{

namespace
{

// More lines than any screen can show; beyond it an axis is left empty.
constexpr double maxLines = 1e6;

// Positions start + offset + i * distance within [start, start + extent], or
// none when the distance could not end the loop in reasonable time.
std::vector<float> linePositions(float start, float extent, double distance, double offset, bool snap)
{
    std::vector<float> positions;
    // Lines closer than a quarter pixel would fill the area; zero, NaN or
    // infinite distances (a saved view scale of 0) would never end the loop.
    if (!(distance >= 0.25) || !std::isfinite(distance))
        return positions;
    const double last = std::floor(extent / distance) + 1.0;
    if (!(last <= maxLines))
        return positions;
    for (int64_t i = 0; i <= static_cast<int64_t>(last); ++i)
    {
        float v = static_cast<float>(start + offset + static_cast<double>(i) * distance);
        if (!(start <= v && v <= start + extent))
            continue;
        if (snap)
            v = std::round(v) + 0.5f;
        positions.push_back(v);
    }
    return positions;
}

} // namespace

Grid::Grid(Element* parent)
    : Element(parent)
{
    name = "Grid";
}

std::vector<GridLine> Grid::lines() const
{
    double sx;
    double sy;
    if ((!std::isnan(scale.x) && !std::isnan(scale.y)) || scale.valid)
    {
        sx = std::fabs(scale.x);
        sy = std::fabs(scale.y);
    }
    else
    {
        sx = spacing.relative() ? spacing.value * w : spacing.value;
        sy = spacing.relative() ? spacing.value * h : spacing.value;
    }
    const double ox = std::fmod(static_cast<double>(origin.x), sx);
    const double oy = std::fmod(static_cast<double>(origin.y), sy);
    const bool snap = lineWidthPixels() <= 1.01f;

    std::vector<GridLine> out;
    for (float v : linePositions(y, h, sy, oy, snap))
        out.push_back(GridLine{x, v, x + w, v});
    for (float v : linePositions(x, w, sx, ox, snap))
        out.push_back(GridLine{v, y, v, y + h});
    return out;
}

void Grid::draw(Dynamic::Event& event)
{
    const float strokeWidth = lineWidthPixels();
    if (!context || !(color.a > 0.0f) || !(strokeWidth > 0.0f))
        return;
    const auto clamp01 = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
    for (const GridLine& line : lines())
    {
        context->beginPath();
        context->moveTo(line.x0, line.y0);
        context->lineTo(line.x1, line.y1);
        context->strokeColor(clamp01(color.r), clamp01(color.g), clamp01(color.b), clamp01(color.a));
        context->strokeWidth(strokeWidth);
        context->stroke();
    }
    Element::draw(event);
}

} // namespace Elements
