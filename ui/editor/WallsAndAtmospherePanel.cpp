#include "WallsAndAtmospherePanel.hpp"

namespace Tessaro
{

WallsAndAtmospherePanel::WallsAndAtmospherePanel(Element* parent)
    : Element(parent)
{
    name = "WallsAndAtmospherePanel";
    width = StyleValue::fraction(1.0f);
    height = StyleValue::fraction(1.0f);
    alignY = alignStart;
    alignX = alignStart;
}

} // namespace Tessaro
