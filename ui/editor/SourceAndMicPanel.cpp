#include "SourceAndMicPanel.hpp"

namespace Tessaro
{

SourceAndMicPanel::SourceAndMicPanel(Element* parent)
    : Element(parent)
{
    name = "SourceAndMicPanel";
    width = StyleValue::fraction(1.0f);
    height = StyleValue::fraction(1.0f);
    alignY = alignStart;
    alignX = alignCenter;
}

} // namespace Tessaro
