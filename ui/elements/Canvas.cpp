/*
 * Hosts a NanoVG sub-widget whose only drawing is the stored drawCallback, called with this
 * widget's own context at every display.
 */
#include "Canvas.hpp"

namespace Elements
{

Canvas::Canvas(DGL::Widget* parentWidget, int flags)
    : DGL::NanoBaseWidget<DGL::SubWidget>(parentWidget, flags)
{
}

Canvas::~Canvas() = default;

void Canvas::onNanoDisplay()
{
    if (drawCallback)
        drawCallback(*this);
}

} // namespace Elements
