/*
 * Maps a curve's points onto the plot's rectangle through power-law axes and paints them with
 * NanoVG. Each frame draw readies the hidden label text, draws the Box, checks axesUsable,
 * rebuilds screenPoints as a Catmull-Rom spline, then fills and strokes it and adds grid lines and
 * labels inside a scissor that save and restore confine to this call.
 */
#include "Plot.hpp"

#include "NanoVG.hpp"

#include <cmath>

namespace Elements
{

namespace
{

// Catmull-Rom weights of the four control points at t.
Pos catmullRom(const Pos& q0, const Pos& q1, const Pos& q2, const Pos& q3, float t)
{
    // At t = 0 the weights are (0, 1, 0, 0) and at t = 1 they are (0, 0, 1, 0), so each segment
    // runs from q1 to q2; q0 and q3 only shape its tangents.
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float a = -0.5f * t3 + t2 - 0.5f * t;
    const float b = 1.5f * t3 - 2.5f * t2 + 1.0f;
    const float c = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
    const float d = 0.5f * t3 - 0.5f * t2;
    return Pos{a * q0.x + b * q1.x + c * q2.x + d * q3.x, a * q0.y + b * q1.y + c * q2.y + d * q3.y, true};
}

// For example lo 20, hi 20000 and exponent 0.5 give about 141.42 - 4.47 = 136.95; an empty range
// gives 0.
double axisSpan(float lo, float hi, float exponent)
{
    return std::pow(static_cast<double>(hi), exponent) - std::pow(static_cast<double>(lo), exponent);
}

} // namespace

Text* setUpChart(Box& chart, const char* chartName, bool centredLabels)
{
    chart.name = chartName;
    chart.width = StyleValue::fraction(1.0f);
    chart.height = StyleValue::pixels(100.0f);
    chart.borderColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    // The label is a child of the chart but stays hidden; the charts use it as a style holder and
    // call its drawText themselves.
    auto* label = new Text(&chart);
    label->centered = centredLabels;
    label->visible = false;
    return label;
}

Plot::Plot(Element* parent)
    : Box(parent)
{
    labelText = setUpChart(*this, "Plot", false);
    ownCurve.points.assign(100, Pos{});
}

void Plot::beforeDraw(Dynamic::Event& event)
{
    labelText->size = fontSize;
    Box::beforeDraw(event);
}

float Plot::screenX(float value) const
{
    // Example: x 10, w 200, range 0..10, exponent 1 give xs = 20, so the value 5 lands at 10 + 5 x
    // 20 = 110.
    const double xs = w / axisSpan(xMin, xMax, xExponent);
    return static_cast<float>(x + (std::pow(static_cast<double>(value), xExponent) -
                                   std::pow(static_cast<double>(xMin), xExponent)) * xs);
}

float Plot::screenY(float value) const
{
    const double ys = h / axisSpan(yMin, yMax, yExponent);
    // Window y grows downward, so larger values go up: y 0, h 100 and range 0..10 put 2.5 at 100 -
    // 25 = 75.
    return static_cast<float>((y + h) - (std::pow(static_cast<double>(value), yExponent) -
                                         std::pow(static_cast<double>(yMin), yExponent)) * ys);
}

bool Plot::axesUsable() const
{
    const double xs = axisSpan(xMin, xMax, xExponent);
    const double ys = axisSpan(yMin, yMax, yExponent);
    // A negative range end under a fractional exponent makes pow return NaN, which isfinite
    // rejects as it does a division by a zero span.
    return xs != 0.0 && ys != 0.0 && std::isfinite(xs) && std::isfinite(ys);
}

const FrequencyCurve* Plot::shownCurve() const
{
    if (curve)
        return curve;
    return showOwnCurve ? &ownCurve : nullptr;
}

void Plot::buildScreenPoints()
{
    screenPoints.clear();
    const FrequencyCurve* shown = shownCurve();
    if (!shown || shown->points.size() <= 3)
        return;
    const std::vector<Pos>& p = shown->points;
    const size_t n = p.size();
    const auto mapped = [this](const Pos& data) { return Pos{screenX(data.x), screenY(data.y), true}; };
    screenPoints.reserve(2 + 50 * (n - 2));
    screenPoints.push_back(mapped(p[0]));
    for (size_t k = 0; k + 2 < n; ++k)
    {
        // The first segment has no earlier point, so p[0] stands in for q0; after the last sample,
        // near p[n-2], the path runs straight to p[n-1].
        const Pos& q0 = p[k == 0 ? 0 : k - 1];
        for (int j = 0; j < 50; ++j)
            screenPoints.push_back(mapped(catmullRom(q0, p[k], p[k + 1], p[k + 2], static_cast<float>(j) / 50.0f)));
    }
    screenPoints.push_back(mapped(p[n - 1]));
}

void Plot::draw(Dynamic::Event& event)
{
    if (!context)
        return;
    labelText->context = context;
    Box::draw(event);
    if (!axesUsable())
        return;

    context->save();
    context->scissor(x, y, w, h);
    buildScreenPoints();
    if (!screenPoints.empty())
    {
        context->beginPath();
        // The fill path drops from the first point to the bottom edge and returns there from the
        // last, so it covers the area under the curve.
        context->moveTo(screenPoints.front().x, y + h);
        for (const Pos& p : screenPoints)
            context->lineTo(p.x, p.y);
        context->lineTo(screenPoints.back().x, y + h);
        context->closePath();
        context->fillColor(fillColor.r, fillColor.g, fillColor.b, fillColor.a);
        context->fill();

        context->beginPath();
        context->moveTo(screenPoints.front().x, screenPoints.front().y);
        for (size_t i = 1; i < screenPoints.size(); ++i)
            context->lineTo(screenPoints[i].x, screenPoints[i].y);
        context->strokeColor(lineColor.r, lineColor.g, lineColor.b, lineColor.a);
        context->strokeWidth(1.0f);
        context->stroke();
    }

    context->strokeColor(gridColor.r, gridColor.g, gridColor.b, gridColor.a);
    context->strokeWidth(1.0f);
    for (float v : yGrid)
    {
        // Rounding to a pixel and adding 0.5 centres each one-pixel line on a pixel, keeping it
        // sharp.
        const float sy = std::round(screenY(v)) + 0.5f;
        context->beginPath();
        context->moveTo(x, sy);
        context->lineTo(x + w, sy);
        context->stroke();
    }
    for (float v : xGrid)
    {
        const float sx = std::round(screenX(v)) + 0.5f;
        context->beginPath();
        context->moveTo(sx, y);
        context->lineTo(sx, y + h);
        context->stroke();
    }

    labelText->color = labelColor;
    for (const PlotLabel& label : xLabels)
        labelText->drawText(label.text, screenX(label.value) + 2.0f, (y + h) - fontSize);
    for (const PlotLabel& label : yLabels)
        labelText->drawText(label.text, x + 4.0f, screenY(label.value) - 2.0f);
    context->restore();
}

} // namespace Elements
