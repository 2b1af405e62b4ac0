/*
 * Makes a full-width element with zero height whose top and bottom margins each take half of size
 * in its unit, so 10 px gives 5 px each.
 */
#include "VerticalSpacer.hpp"

namespace Elements
{

VerticalSpacer::VerticalSpacer(Element* parent, StyleValue size)
    : Element(parent)
{
    name = "VerticalSpacer";
    width = StyleValue::fraction(1.0f);
    height = StyleValue::pixels(0.0f);
    marginTop = StyleValue{size.value / 2.0f, size.unit, size.set};
    marginBottom = marginTop;
}

} // namespace Elements
