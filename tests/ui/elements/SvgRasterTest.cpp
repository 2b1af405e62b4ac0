// SVG rasterisation into straight-alpha RGBA.

#include "SvgRaster.hpp"

#include <gtest/gtest.h>

#include <array>

namespace
{

// Pixel (x, y) as r, g, b, a.
std::array<int, 4> pixel(const RgbaImage& image, int x, int y)
{
    // Rows are width * 4 bytes long, with r, g, b, a per pixel. Pixel (1, 1) of an 8-wide image
    // starts at (1 * 8 + 1) * 4 = 36. The size_t casts are done before multiplying.
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4u;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

} // namespace

TEST(SvgRaster, ViewBoxOnlyDocumentRendersAtViewBoxSizeWithStraightAlpha)
{
    // The viewBox "10 20 8 4" gives an 8 x 4 image whose origin is at (10, 20). The red rectangle
    // therefore fills columns 0 to 3, the blue one columns 4 and 5 (14 - 10), and columns 6 and 7
    // stay transparent.
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="10 20 8 4">
        <rect x="10" y="20" width="4" height="4" fill="#ff0000" fill-opacity="0.5"/>
        <rect x="14" y="20" width="2" height="4" fill="#3366cc"/>
    </svg>)";
    RgbaImage image;
    ASSERT_TRUE(rasterizeSvg(svg, image));
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 4);
    ASSERT_EQ(image.pixels.size(), 8u * 4u * 4u);
    const std::array<int, 4> halfRed = pixel(image, 1, 1);
    EXPECT_EQ(halfRed[0], 255); // straight, not premultiplied (which would be 128)
    EXPECT_EQ(halfRed[1], 0);
    EXPECT_EQ(halfRed[2], 0);
    EXPECT_NEAR(halfRed[3], 128, 1);
    EXPECT_EQ(pixel(image, 5, 2), (std::array<int, 4>{0x33, 0x66, 0xcc, 255})); // r, g, b order
    EXPECT_EQ(pixel(image, 7, 3)[3], 0);
}

TEST(SvgRaster, DeclaredSizeWinsOverTheViewBox)
{
    RgbaImage image;
    // An explicit width and height set the image size and the viewBox does not. 12.7 becomes 12 by
    // truncation, not rounding.
    ASSERT_TRUE(rasterizeSvg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="12.7" height="3" viewBox="0 0 1 1"/>)",
                             image));
    EXPECT_EQ(image.width, 12); // truncated
    EXPECT_EQ(image.height, 3);
}

TEST(SvgRaster, RejectsWhatItCannotDrawAndKeepsTheOldImage)
{
    // The inputs are: empty text, text that is not SVG, an unclosed root, a root with neither a
    // size nor a viewBox, and a size rejected as too large.
    const char* bad[] = {
        "",
        "not svg at all",
        R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="3" height="3"/>)",     // unclosed
        R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="3" height="3"/></svg>)", // no size
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100000 10"/>)",         // far too large
    };
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        RgbaImage image;
        // The image is seeded with one 1-wide pixel, so any partial overwrite on failure would
        // change its width or its byte count.
        image.width = 1;
        image.pixels = {1, 2, 3, 4};
        EXPECT_FALSE(rasterizeSvg(text, image));
        EXPECT_EQ(image.width, 1);
        EXPECT_EQ(image.pixels.size(), 4u);
    }
}
