#pragma once

// Elements::PolarPlot: a closed curve of (angle, value) points around the
// plot's centre, with rings, spokes and labels; the source and microphone
// pattern plots stand on it. Angles run counter-clockwise on screen from the
// right (plus `rotation`); valueMin lies at the centre and valueMax 2 px inside
// half the smaller side. The owner writes the curve's points every frame.

#include "Box.hpp"
#include "FrequencyCurve.hpp"
#include "Plot.hpp"
#include "Text.hpp"

#include <vector>

namespace Elements
{

class PolarPlot : public Box
{
public:
    // Width 100 % of the parent, height 100 px, border (1, 1, 1, 0.667); a
    // 100-point curve and a centred, hidden label text.
    explicit PolarPlot(Element* parent);

    // The label text takes the font size; the hidden label is the only child.
    void beforeDraw(Dynamic::Event& event) override;

    // Box, then clipped: the outline (filled inside, stroked closed), rings, spokes,
    // ring labels along ringLabelAngle and angle labels at angleLabelValue.
    void draw(Dynamic::Event& event) override;

    // Radius of a value: (v^exponent - valueMin^exponent) x k, with
    // k = (min(w, h) / 2 - 2) / (valueMax^exponent - valueMin^exponent); 0 where
    // that is not finite (an empty range).
    float radius(float value) const;

    // Window point at an angle (radians, rotation added) and a radius.
    Pos screenPoint(float angle, float radiusPx) const;

    // Rebuilds outline.points: outline.sampleCount points at angles 2 pi i / N,
    // each at the radius of the curve's value there (0 when not positive).
    // Nothing without curve points.
    void buildOutline();

    float rotation = 0.0f;             // radians added to every angle
    float valueMin = 0.0f;             // value at the centre
    float valueMax = 1.0f;             // value at the outer radius
    float exponent = 1.0f;             // radial exponent
    FrequencyCurve curve;              // x angle in radians (ascending), y value
    FrequencyCurve outline;            // scratch: sampleCount outline points in window px
    Text* labelText;                   // hidden child holding the labels' text style, centred
    float spokeFrom = 0.0f;            // radial values where spokes start and end
    float spokeTo = 1.0f;
    std::vector<float> rings;          // values of the ring circles
    std::vector<float> spokes;         // angles of the spokes, radians
    float angleLabelValue = 0.0f;      // radial value of the angle labels
    float ringLabelAngle = 0.0f;       // angle along which the ring labels sit
    float fontSize = 4.0f;             // label size
    StyleColor labelColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    std::vector<PlotLabel> ringLabels; // value and text
    std::vector<PlotLabel> angleLabels; // angle and text
    StyleColor lineColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    StyleColor fillColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f);
    StyleColor gridColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.05f);

private:
    // A new closed path through the outline points (not empty).
    void outlinePath();
};

} // namespace Elements
