#pragma once

// The panel of the "Walls / Atmosphere" tab: the room's air and the acoustic
// curves of the selected walls.

#include "Element.hpp"

namespace Tessaro
{

class WallsAndAtmospherePanel : public Element
{
public:
    explicit WallsAndAtmospherePanel(Element* parent);
};

} // namespace Tessaro
