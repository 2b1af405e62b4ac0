/*
 * Draws the element's SVG source as an image: on the first draw, or after a size change,
 * rasterizeSvg renders the source, its pixels become a NanoVG image in the context, and that image
 * is painted over the rectangle before the children.
 */
#include "Svg.hpp"

#include "SvgRaster.hpp"

namespace Elements
{

Svg::Svg(Element* parent)
    : Element(parent)
{
    name = "Svg";
}

void Svg::draw(Dynamic::Event& event)
{
    if (!context || !(w > 0.0f) || !(h > 0.0f))
        return;
    // A failed rasterisation leaves rasterized false, so the next frame tries again.
    if ((!rasterized || w != rasterizedSize.w || h != rasterizedSize.h) && !source.empty())
    {
        RgbaImage raster;
        if (rasterizeSvg(source, raster))
        {
            image = context->createImageFromRGBA(static_cast<uint>(raster.width), static_cast<uint>(raster.height),
                                                 raster.pixels.data(), 0);
            imageWidth = raster.width;
            imageHeight = raster.height;
            rasterized = true;
            rasterizedSize.w = w;
            rasterizedSize.h = h;
        }
    }
    if (image.isValid())
    {
        const DGL::NanoVG::Paint paint = context->imagePattern(x, y, w, h, 0.0f, image, 0.85f);
        context->beginPath();
        context->rect(x, y, w, h);
        context->fillPaint(paint);
        context->fill();
    }
    Element::draw(event);
}

} // namespace Elements
