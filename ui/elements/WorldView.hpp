#pragma once

// The room view's mapping between world metres and window pixels. One record
// per room view, created and owned by the view's element (Element::adoptView)
// and freed with it; the elements below only point to it. UI thread only.

#include "Pos.hpp"

class Element;

struct WorldView
{
    Element* owner = nullptr;          // element whose rectangle centres the view
    Pos center{0.0f, 0.0f, true};      // world offset added before scaling, m
    Pos scale{25.0f, 25.0f, true};     // px per metre per axis (y negative in a y-up room)
    Pos minScale{0.5f, -0.5f, true};   // lower zoom limit, px per metre
    Pos maxScale{250.0f, -250.0f, true}; // upper zoom limit, px per metre

    // c + (world + center) x scale, c the centre of the owner's rectangle.
    Pos worldToScreen(Pos world) const;

    // ((x, y) - c) / scale - center; the result is valid.
    Pos screenToWorld(float x, float y) const;
};
