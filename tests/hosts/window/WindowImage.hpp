#pragma once

// What an X window shows, read back through the host's own connection: the
// window host keeps an editor's first frame this way, the moment its buffer
// swap returns, before a later frame can cover it.

#include "EditorInstance.hpp"

#include <string>

typedef struct _XDisplay Display;

namespace TestHost
{

// The window's size as the X server holds it now.
WindowSize windowSize(Display* display, unsigned long window);

// Writes the window's pixels to path as a binary PPM (P6, 8 bits per channel)
// and returns the size written. Throws std::runtime_error when the server
// gives no image or the file cannot be written.
WindowSize writeWindowImage(Display* display, unsigned long window, const std::string& path);

} // namespace TestHost
