#pragma once

// Elements::Circle: a disc with an optional ring. Before every frame it sizes
// itself to its radius and, when a centre is given, anchors itself there.

#include "Element.hpp"

namespace Elements
{

class Circle : public Element
{
public:
    explicit Circle(Element* parent);

    // Size 2 x radius; left and top anchors at centre - radius when the centre is
    // valid (or both its coordinates are numbers).
    void beforeDraw(Dynamic::Event& event) override;

    // Disc of radius min(w, h) / 2 around the rectangle's centre, then the ring
    // (centred on radius - width / 2), then the background.
    void draw(Dynamic::Event& event) override;

    StyleColor fill = StyleColor::rgba(0.0f, 0.0f, 0.0f, 1.0f); // disc colour
    StyleColor stroke;                                          // ring colour; unset: no ring
    StyleValue strokeWidth = StyleValue::pixels(1.0f);          // relative: of the drawn radius
    Pos center;                                                 // window px; not valid: no anchors
    float radius = 10.0f;                                       // px
};

} // namespace Elements
