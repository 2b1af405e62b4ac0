#pragma once

// Tessaro::Room: the room's walls, sources and microphones in the room view.

#include "Element.hpp"

struct RoomModel;

namespace Tessaro
{

class Room : public Element
{
public:
    explicit Room(Element* parent);

    RoomModel* record = nullptr;  // the Engine's room; null until the first frame
};

} // namespace Tessaro
