/*
 * Shows a FrequencyCurve in a plot and lets a drag paint it. At each frame, the first non-null
 * entry of targets becomes the plotted curve. A drag pulls that curve's points toward the
 * pointer's height. Every invalidate copies the plotted curve, or the plot's own when there is
 * none, into the other targets, so all of them stay equal.
 */
#include "FunctionEditor.hpp"

#include "PanelParts.hpp"

#include <algorithm>
#include <cmath>

namespace Tessaro
{

FunctionEditor::FunctionEditor(Element* parent)
    : Box(parent)
{
    name = "FunctionEditor";
    width = StyleValue::fraction(1.0f);
    direction = flowColumn;

    titleText = chartTitle(this, 4.0f);

    plot = new Elements::Plot(this);
    plot->width = StyleValue::fraction(1.0f);
    plot->height = StyleValue::pixels(125.0f);
    setMargins(*plot, 4.0f);
    plot->borderColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.05f);
}

void FunctionEditor::beforeDraw(Dynamic::Event& event)
{
    // Cleared at every frame and set again by a drag or a release, so it marks input since the
    // last beforeDraw.
    changed = false;
    titleText->printf(title.c_str());
    plot->curve = nullptr;
    for (FrequencyCurve* target : targets)
    {
        if (target)
        {
            plot->curve = target;
            break;
        }
    }
    Box::beforeDraw(event);
}

void FunctionEditor::paint(float u, float v)
{
    FrequencyCurve& curve = *plot->curve;
    // A v of 0 maps to yMax at the top and a v of 1 maps to yMin, bent by yExponent.
    const float target = plot->yMax - (plot->yMax - plot->yMin) * std::pow(v, plot->yExponent);
    for (Pos& point : curve.points)
    {
        const float xn = std::min(1.0f, std::max(0.0f, (point.x - plot->xMin) / (plot->xMax - plot->xMin)));
        // The weight is 1 at the pointer's column and falls with distance: with an exponent of 4,
        // a point half the plot away gets (1/1.5)^4, about 0.2 of the step.
        const float weight = std::pow(1.0f / (std::fabs(std::pow(xn, plot->xExponent) - u) + 1.0f), brushExponent);
        point.y += (target - point.y) * weight;
    }
}

void FunctionEditor::onMouseDrag(Dynamic::Event& event)
{
    if (plot->curve)
    {
        const float u = std::min(1.0f, std::max(0.0f, (event.mouse.x - plot->x) / plot->w));
        const float v = std::min(1.0f, std::max(0.0f, (event.mouse.y - plot->y) / plot->h));
        paint(u, v);
        changed = true;
        invalidate(event);
    }
    Box::onMouseDrag(event);
}

void FunctionEditor::onMouseUp(Dynamic::Event& event)
{
    changed = true;
    Box::onMouseUp(event);
}

void FunctionEditor::invalidate(Dynamic::Event& event)
{
    const FrequencyCurve* source = plot->curve ? plot->curve : &plot->ownCurve;
    for (FrequencyCurve* target : targets)
    {
        // Null entries and the source itself are skipped.
        if (!target || target == source)
            continue;
        target->sampleCount = source->sampleCount;
        target->points = source->points;
    }
    Box::invalidate(event);
}

} // namespace Tessaro
