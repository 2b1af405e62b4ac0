#pragma once

// Elements::Svg: an SVG drawing (the editor's logo) shown as an image stretched
// over the element's rectangle at alpha 0.85. The document is rasterised with
// librsvg at its own size the first time it is drawn, and again only when the
// element's size changes; a document that does not parse draws nothing and is
// tried again at the next frame. The element owns its NanoVG image, which is
// released with it, so the tree must be freed while its canvas still lives.

#include "Element.hpp"

#include "NanoVG.hpp"

#include <string>

namespace Elements
{

class Svg : public Element
{
public:
    explicit Svg(Element* parent);

    void draw(Dynamic::Event& event) override;

    std::string source;          // SVG text
    DGL::NanoImage image;        // rasterised image in the drawing context; invalid until drawn
    bool rasterized = false;     // the image matches source and rasterizedSize
    int imageWidth = 0;          // px of the rasterised image
    int imageHeight = 0;
    struct
    {
        float w = 0.0f;
        float h = 0.0f;
    } rasterizedSize;            // element size at the last rasterisation, px
};

} // namespace Elements
