/*
 * Reads an X window's size and pixels through the caller's display connection and writes the
 * pixels as a binary PPM. writeWindowImage asks for the image at the size windowSize reports, then
 * turns each pixel into 8-bit red, green and blue through channel, which scales a masked field to
 * 0 to 255 using the image's own masks.
 */
#include "WindowImage.hpp"

#include "StateBlob.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <stdexcept>

namespace TestHost
{

namespace
{
// One 8-bit channel of a pixel, by the visual's mask of that channel.
unsigned char channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask yields 0, which also keeps the shift loop from running forever and the division
    // from dividing by zero.
    if (mask == 0)
        return 0;
    // shift is the lowest set bit and maximum the field's top value: for mask 0xF800, shift 11 and
    // maximum 31, so field 16 gives (16 * 255 + 15) / 31 = 132, and an 8-bit field maps to itself.
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0)
        ++shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<unsigned char>((((pixel & mask) >> shift) * 255UL + maximum / 2) / maximum);
}
} // namespace

WindowSize windowSize(Display* display, unsigned long window)
{
    XWindowAttributes attributes;
    // XGetWindowAttributes returns 0 on failure, so the size would be meaningless.
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        throw std::runtime_error("the window has no attributes");
    return WindowSize{static_cast<uint32_t>(attributes.width), static_cast<uint32_t>(attributes.height)};
}

WindowSize writeWindowImage(Display* display, unsigned long window, const std::string& path)
{
    const WindowSize size = windowSize(display, window);
    // XDestroyImage is a macro: no function to point at.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    const std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display, window, 0, 0, size.width, size.height, AllPlanes, ZPixmap), destroy);
    if (!image)
        throw std::runtime_error("the X server gave no image of the window");
    // For a 640 x 480 window the header is "P6\n640 480\n255\n", followed by three bytes per
    // pixel, rows top to bottom.
    const std::string header = "P6\n" + std::to_string(size.width) + " " + std::to_string(size.height) + "\n255\n";
    Blob ppm(header.begin(), header.end());
    ppm.reserve(ppm.size() + 3 * static_cast<size_t>(size.width) * size.height);
    for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < size.width; ++x)
        {
            // XGetPixel handles the image's depth and byte order; the masks then split out the
            // channels.
            const unsigned long pixel = XGetPixel(image.get(), static_cast<int>(x), static_cast<int>(y));
            ppm.push_back(static_cast<char>(channel(pixel, image->red_mask)));
            ppm.push_back(static_cast<char>(channel(pixel, image->green_mask)));
            ppm.push_back(static_cast<char>(channel(pixel, image->blue_mask)));
        }
    writeFile(path, ppm);
    return size;
}

} // namespace TestHost
