#include "SvgRaster.hpp"

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

constexpr double largestSide = 8192.0;

// pixman, which comes with librsvg's cairo, loses memory of its own each time
// it is unloaded along with the module: a host or scanner that loads and
// unloads the plug-in over and over would grow by it at every cycle. Once the
// module is loaded, pixman stays for the rest of the process.
[[maybe_unused]] const bool pixmanKeptLoaded = [] {
    void* const pixman = dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (pixman != nullptr)
        dlclose(pixman);
    return pixman != nullptr;
}();

// The document's size in pixels, or false when it has none we can use.
bool documentSize(RsvgHandle* handle, int& width, int& height)
{
    double w = 0.0;
    double h = 0.0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h))
    {
        gboolean hasViewBox = FALSE;
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
        if (!hasViewBox)
            return false;
        w = viewBox.width;
        h = viewBox.height;
    }
    if (!(w >= 1.0 && w <= largestSide && h >= 1.0 && h <= largestSide))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Cairo's ARGB32 is premultiplied and native-endian (BGRA in memory here);
// NanoVG wants straight RGBA bytes.
void toStraightRgba(const unsigned char* data, int stride, int width, int height, std::vector<unsigned char>& out)
{
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    unsigned char* dst = out.data();
    for (int row = 0; row < height; ++row)
    {
        const unsigned char* line = data + static_cast<ptrdiff_t>(row) * stride;
        for (int col = 0; col < width; ++col)
        {
            uint32_t pixel;
            std::memcpy(&pixel, line + col * 4, sizeof pixel);
            const uint32_t a = pixel >> 24;
            uint32_t r = (pixel >> 16) & 0xFFu;
            uint32_t g = (pixel >> 8) & 0xFFu;
            uint32_t b = pixel & 0xFFu;
            if (a != 0 && a != 255)
            {
                r = std::min<uint32_t>(255u, (r * 255u + a / 2u) / a);
                g = std::min<uint32_t>(255u, (g * 255u + a / 2u) / a);
                b = std::min<uint32_t>(255u, (b * 255u + a / 2u) / a);
            }
            *dst++ = static_cast<unsigned char>(r);
            *dst++ = static_cast<unsigned char>(g);
            *dst++ = static_cast<unsigned char>(b);
            *dst++ = static_cast<unsigned char>(a);
        }
    }
}

} // namespace

bool rasterizeSvg(const std::string& source, RgbaImage& image)
{
    if (source.empty())
        return false;
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(source.data()), source.size(), &error);
    if (!handle)
    {
        if (error)
            g_error_free(error);
        return false;
    }
    rsvg_handle_set_dpi(handle, 96.0);

    bool done = false;
    int width = 0;
    int height = 0;
    if (documentSize(handle, width, height))
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
            rsvg_handle_render_document(handle, cr, &viewport, &error))
        {
            cairo_surface_flush(surface);
            image.width = width;
            image.height = height;
            toStraightRgba(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), width,
                           height, image.pixels);
            done = true;
        }
        if (error)
            g_error_free(error);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    g_object_unref(handle);
    return done;
}
