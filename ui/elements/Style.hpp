#pragma once

// The style records of an element: lengths, colours, borders and the small
// layout enumerations. Plain values, copied freely; no drawing context needed.

#include <cstdint>

// Units of a StyleValue. Units 2 and 3 are also fractions but take no part in the
// margin rule of the size pass; any other value counts as pixels.
enum StyleUnit : int32_t
{
    unitPixels = 0,    // a length in window pixels
    unitFraction = 1,  // a fraction of a reference length
};

// A layout length: a value in some unit, or unset.
struct StyleValue
{
    float value = 0.0f;        // pixels, or a fraction (1 = 100 %)
    int32_t unit = unitPixels; // a StyleUnit
    bool set = false;          // unset lengths are ignored where the layout asks for set ones

    static StyleValue pixels(float value) { return {value, unitPixels, true}; }
    static StyleValue fraction(float value) { return {value, unitFraction, true}; }

    // Units 1, 2 and 3 are relative.
    bool relative() const { return unit == 1 || unit == 2 || unit == 3; }

    // value x reference for a relative unit, else the value itself.
    float resolve(float reference) const { return relative() ? value * reference : value; }
};

// A colour with straight alpha, all channels 0..1, or unset.
struct StyleColor
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    bool set = false;

    static StyleColor rgba(float r, float g, float b, float a) { return {r, g, b, a, true}; }

    // Set and not fully transparent.
    bool visible() const { return set && a != 0.0f; }
};

// One side of an element's border.
struct BorderSide
{
    StyleColor color;                              // unset: no line unless the general colour is set
    StyleValue width = StyleValue::pixels(1.0f);   // relative: of the element's width or height
};

// Alignment of a line of children on one axis; other values keep positions.
enum Align : int32_t
{
    alignStart = 0,
    alignEnd = 1,
    alignCenter = 2,
};

// Flow of the children; other values leave them where the anchors put them.
enum FlowDirection : int32_t
{
    flowRow = 0,     // left to right
    flowColumn = 1,  // top to bottom
};

// Wrapping of the children's flow.
enum Overflow : int32_t
{
    overflowVisible = 1,  // one line
    overflowWrap = 3,     // wrap onto further lines at the parent's edge
};

// An axis-aligned rectangle in window pixels, y down.
struct Rect
{
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};
