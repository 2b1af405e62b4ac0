#pragma once

// Elements::VerticalSpacer: full width, no height of its own; its top and bottom
// margins of half the size each separate its neighbours in a column by `size`.

#include "Element.hpp"

namespace Elements
{

class VerticalSpacer : public Element
{
public:
    VerticalSpacer(Element* parent, StyleValue size);
};

} // namespace Elements
