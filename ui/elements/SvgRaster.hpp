#pragma once

// Rasterises an SVG document to a straight-alpha RGBA image with librsvg.
// No drawing context needed; any thread, though the editor calls it from its UI
// thread only.

#include <string>
#include <vector>

struct RgbaImage
{
    int width = 0;                       // px
    int height = 0;                      // px
    std::vector<unsigned char> pixels;   // width x height x (r, g, b, a), rows top to bottom
};

// Renders the whole document at its own size at 96 dpi: its width and height
// when it declares them in absolute units, else its view box's width and
// height, truncated to whole pixels. Returns false (and leaves the image alone)
// for text that is no SVG, a document without a usable size or one larger than
// 8192 px on a side.
bool rasterizeSvg(const std::string& source, RgbaImage& image);
