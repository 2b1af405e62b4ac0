/*
 * Roots the element tree and throttles repaint requests: invalidate lets one through per
 * repaintIntervalMs and remembers the rest for flushRepaint.
 */
#include "InterfaceWindow.hpp"

namespace Tessaro
{

InterfaceWindow::InterfaceWindow(Engine* sharedEngine)
    : Element(nullptr)
{
    name = "Hello World";
    engine = sharedEngine;
}

InterfaceWindow::~InterfaceWindow()
{
    event.paste.clear();
}

Rect InterfaceWindow::parentRect()
{
    return Rect{x, y, w, h};
}

void InterfaceWindow::invalidate(Dynamic::Event& e)
{
    const int64_t now = steadyClock();
    // Suppose the last request was at 100 000 000 ns and now is 103 000 000 ns: 3 ms < 5, so the
    // request is only remembered.
    if ((now - lastRepaint) / 1000000 < repaintIntervalMs)
    {
        repaintPending = true;
        return;
    }
    lastRepaint = now;
    repaintPending = false;
    dispatch(&Element::invalidate, e);
}

void InterfaceWindow::flushRepaint(Dynamic::Event& e)
{
    if (repaintPending)
        invalidate(e);
}

} // namespace Tessaro
