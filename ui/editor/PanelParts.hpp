#pragma once

// Small pieces the control panels build from: equal margins and the titles
// above their charts.

#include "Element.hpp"
#include "Text.hpp"

namespace Tessaro
{

constexpr float kPi = 3.14159265358979f;

// The same margin on all four sides, pixels.
inline void setMargins(Element& element, float pixels)
{
    element.marginLeft = StyleValue::pixels(pixels);
    element.marginRight = StyleValue::pixels(pixels);
    element.marginTop = StyleValue::pixels(pixels);
    element.marginBottom = StyleValue::pixels(pixels);
}

// A chart's title: size 6, light grey, 4-pixel margins but the bottom one given.
inline Elements::Text* chartTitle(Element* parent, float bottomMargin)
{
    auto* title = new Elements::Text(parent);
    setMargins(*title, 4.0f);
    title->marginBottom = StyleValue::pixels(bottomMargin);
    title->size = 6.0f;
    title->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);
    return title;
}

} // namespace Tessaro
