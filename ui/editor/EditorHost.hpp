#pragma once

// The framework calls the editor makes, and nothing else. DISTRHO::TessaroUI
// implements them with DPF's window, canvas and parameter calls; the headless
// tests implement them with a recorder, so that both drive the same
// Tessaro::Editor. Called on the UI thread only, from inside the editor's
// framework callbacks.

#include "Base.hpp"  // DGL::MouseCursor

#include <cstdint>

namespace Tessaro
{

// A window's size, pixels.
struct WindowSize
{
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const WindowSize& other) const { return width == other.width && height == other.height; }
    bool operator!=(const WindowSize& other) const { return !(*this == other); }
};

class EditorHost
{
public:
    virtual ~EditorHost() = default;

    // Asks the framework to repaint the window (the frame comes later).
    virtual void requestRedraw() = 0;

    // The editor window's size now: the framework's opening size until the
    // host or the editor sets another.
    virtual WindowSize windowSize() const = 0;

    // Size setters of the editor window and of its canvas, pixels. Setting
    // the window's size asks the host to resize it (a CLAP host's
    // request_resize).
    virtual void setWindowSize(uint32_t width, uint32_t height) = 0;
    virtual void setCanvasSize(uint32_t width, uint32_t height) = 0;

    // The pointer's look over the window.
    virtual void setCursor(DGL::MouseCursor cursor) = 0;

    // Tells the host that parameter `index` is being edited (the commit's notice).
    virtual void editParameter(uint32_t index, bool started) = 0;

    // Sends a new value of parameter `index` to the host.
    virtual void setParameterValue(uint32_t index, float value) = 0;
};

} // namespace Tessaro
