#include "Room.hpp"

namespace Tessaro
{

Room::Room(Element* parent)
    : Element(parent)
{
    name = "Room";
    left = StyleValue::pixels(0.0f);
    top = StyleValue::pixels(0.0f);
    width = StyleValue::pixels(0.0f);
    height = StyleValue::pixels(0.0f);
}

} // namespace Tessaro
