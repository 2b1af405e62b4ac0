#pragma once

// Elements::Plot: one curve of (x, y) points over axes whose scales are power
// laws, drawn as a Catmull-Rom spline with a filled area under it, grid lines
// and labels, clipped to the plot's rectangle. The wall and atmosphere curve
// editors stand on it. The owner sets ranges, grids, labels and colours once and
// binds `curve` every frame (or shows `ownCurve`); the plot reads no model
// itself. UI thread, under the editor's shared hold while drawing.

#include "Box.hpp"
#include "FrequencyCurve.hpp"
#include "Text.hpp"

#include <string>
#include <vector>

// A label on an axis or a ring: the value (or angle) it marks and its text.
struct PlotLabel
{
    float value = 0.0f;
    std::string text;
};

namespace Elements
{

// The frame both charts start with: width 100 % of the parent, height 100 px,
// border (1, 1, 1, 0.667); and their hidden label text.
Text* setUpChart(Box& chart, const char* chartName, bool centredLabels);

class Plot : public Box
{
public:
    // Width 100 % of the parent, height 100 px, border (1, 1, 1, 0.667).
    explicit Plot(Element* parent);

    // The label text takes the font size.
    void beforeDraw(Dynamic::Event& event) override;

    // Box, then clipped to the rectangle: fill under the curve, the curve, the
    // grid, the labels. Axes with an empty or broken range draw no curve, grid
    // or labels.
    void draw(Dynamic::Event& event) override;

    // Window x of an axis value: x + (X^xExponent - xMin^xExponent) x w / (xMax^e - xMin^e).
    float screenX(float value) const;
    // Window y of an axis value: (y + h) - (Y^yExponent - yMin^yExponent) x h / (yMax^e - yMin^e).
    float screenY(float value) const;

    // Both axes map finitely (non-empty ranges).
    bool axesUsable() const;

    // The curve shown: the bound one, else the own one when shown, else none.
    const FrequencyCurve* shownCurve() const;

    // Rebuilds screenPoints from the shown curve: the first point, 50 spline
    // samples per segment up to the third-last point, then the last point
    // (2 + 50 (n - 2) points); nothing for 3 points or fewer.
    void buildScreenPoints();

    float xMin = 0.0f;                 // horizontal range
    float xMax = 10.0f;
    float yMin = 0.0f;                 // vertical range
    float yMax = 10.0f;
    float xExponent = 1.0f;            // axis exponents (0.5 stretches the low end)
    float yExponent = 1.0f;
    FrequencyCurve ownCurve;           // 100 zero points; drawn without a bound curve when shown
    FrequencyCurve* curve = nullptr;   // bound curve, not owned; rebound every frame
    Text* labelText;                   // hidden child holding the labels' text style
    std::vector<Pos> screenPoints;     // scratch: the curve in window px
    std::vector<float> yGrid;          // y values of horizontal grid lines
    std::vector<float> xGrid;          // x values of vertical grid lines
    float fontSize = 4.0f;             // label size (font size twice that)
    StyleColor labelColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    std::vector<PlotLabel> yLabels;
    std::vector<PlotLabel> xLabels;
    StyleColor lineColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    StyleColor fillColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f);
    StyleColor gridColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.05f);
    bool showOwnCurve = false;         // draw ownCurve when no curve is bound
};

} // namespace Elements
