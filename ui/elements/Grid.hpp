#pragma once

// Elements::Grid: evenly spaced horizontal and vertical lines over the
// element's rectangle, through a given origin. The room view sets its scale
// (one line per metre) and origin at every frame.

#include "Element.hpp"

#include <vector>

namespace Elements
{

// One grid line as it will be stroked, window px.
struct GridLine
{
    float x0, y0, x1, y1;
};

class Grid : public Element
{
public:
    explicit Grid(Element* parent);

    // The lines, horizontal ones first, then vertical ones, then the background.
    // Nothing at all without a context, a visible colour and a positive width.
    void draw(Dynamic::Event& event) override;

    // The lines the grid draws: distances |scale.x| and |scale.y| when the scale
    // is valid (or holds two numbers), else the spacing (relative: of w for
    // vertical lines, of h for horizontal ones); lines through the origin that
    // fall inside the rectangle, snapped to pixel centres for widths up to
    // 1.01 px. An axis whose distance is 0, not finite or under a quarter pixel
    // gets no lines, so a zero or broken view scale never stalls a frame.
    std::vector<GridLine> lines() const;

    // The stroke width in px (relative: of w).
    float lineWidthPixels() const { return lineWidth.resolve(w); }

    StyleColor color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 1.0f); // line colour
    StyleValue lineWidth = StyleValue::pixels(1.0f);              // relative: of the width
    StyleValue spacing = StyleValue::pixels(10.0f);               // distance without a scale
    Pos scale;                                                    // px between lines per axis
    Pos origin{0.0f, 0.0f, true};                                 // a point the lines pass through
};

} // namespace Elements
