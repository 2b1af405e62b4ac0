#pragma once

// Tessaro::InterfaceWindow: the root of the editor's element tree ("Hello
// World"). It holds the editor's one event record, the size the first frame
// gives a window that the host has not sized, and the repaint throttle that
// every invalidate of the tree ends in: at most one repaint request per
// repaintIntervalMs. A request inside the interval is remembered and issued
// by flushRepaint (the editor's idle) unless a frame comes first, so the last
// motion of a gesture always reaches the screen. UI thread only; it takes no
// lock.

#include "Element.hpp"
#include "Event.hpp"

#include <cstdint>
#include <functional>

class Engine;

namespace Tessaro
{

class InterfaceWindow : public Element
{
public:
    explicit InterfaceWindow(Engine* sharedEngine);
    ~InterfaceWindow() override;

    // Its own rectangle: the root's relative lengths refer to itself.
    Rect parentRect() override;

    // The throttle: runs the root's invalidate listeners (the editor's redraw
    // request) unless the last request that went through is less than
    // repaintIntervalMs old; then the request is only remembered.
    void invalidate(Dynamic::Event& event) override;

    // Issues a remembered request once the interval allows it.
    void flushRepaint(Dynamic::Event& event);

    struct
    {
        float width = 800.0f;                      // px
        float height = 600.0f;                     // px
    } requestedSize;                               // the first frame's size when the host gave the window none
    bool sizeApplied = false;                      // the first frame has applied the size
    int64_t lastRepaint = 0;                       // steady-clock ns of the last request that went through
    int32_t repaintIntervalMs = 5;                 // minimum ms between two requests
    Dynamic::Event event;                          // the editor's single event record
    bool repaintPending = false;                   // a request was dropped and no frame has come since
    std::function<int64_t()> steadyClock = steadyNowNs; // ns; the throttle's and the presses' time base
};

} // namespace Tessaro
