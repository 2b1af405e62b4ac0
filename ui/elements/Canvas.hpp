#pragma once

// A NanoVG canvas widget: a DGL sub-widget with its own NanoVG context that
// calls a stored draw callback at every display. The editor (or the demo) makes
// one child of its top-level widget, sizes it with the window and draws the
// element tree from the callback (Element::renderFrame). Framework callbacks
// arrive on the UI thread.

#include "NanoVG.hpp"

#include <functional>

namespace Elements
{

class Canvas : public DGL::NanoBaseWidget<DGL::SubWidget>
{
public:
    // A child of the parent widget; flags as NanoVG's (antialiasing by default).
    explicit Canvas(DGL::Widget* parentWidget, int flags = CREATE_ANTIALIAS);
    ~Canvas() override;

    std::function<void(DGL::NanoVG&)> drawCallback; // one frame; nothing is drawn while empty

protected:
    void onNanoDisplay() override;
};

} // namespace Elements
