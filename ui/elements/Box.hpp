#pragma once

// Elements::Box: a filled, bordered rectangle, the base of most panels.
// Draws its fill, then its four border sides (left, right, top, bottom), then
// the background; nothing at all while its rectangle is empty.

#include "Element.hpp"

#include <vector>

namespace Elements
{

// One border side as it will be stroked.
struct BorderLine
{
    float x0, y0, x1, y1;  // window px; snapped to pixel centres for widths up to 1.01 px
    float width;           // px
    StyleColor color;
};

class Box : public Element
{
public:
    explicit Box(Element* parent);

    void draw(Dynamic::Event& event) override;

    // The sides that will be drawn, in drawing order: the general border colour
    // and width when set, else each side's own; relative widths are fractions of
    // w (left, right) or h (top, bottom). Sides without width or alpha are left out.
    std::vector<BorderLine> borderLines() const;

    StyleColor fill;  // unset: no fill
};

} // namespace Elements
