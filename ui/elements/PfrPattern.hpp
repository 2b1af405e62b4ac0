#pragma once

// Elements::PfrPattern: a directivity pattern drawn as a closed polar lobe
// around the element's centre, and a hit area of the same shape. The distance
// of the outline from the centre in each direction is 0.5 x size x the
// pattern's linear gain there at `frequency`. The room view gives each source
// and microphone one, sized 0 x 0 at the item's point (the lobe draws outside
// its rectangle) and sets pattern, frequency, rotation, size and colours before
// every frame. The pattern is not owned; its bands are read under either hold
// of the Engine lock.

#include "Element.hpp"

#include <vector>

struct Pattern;

namespace Elements
{

// One outline point, px from the lobe's centre (y down).
struct LobePoint
{
    float x;
    float y;
};

class PfrPattern : public Element
{
public:
    explicit PfrPattern(Element* parent);

    // Rebuilds the outline when a pattern is bound: pointCount points from the
    // pattern's angle 0, counter-clockwise with y up, turned by rotation.
    void beforeDraw(Dynamic::Event& event) override;

    // Fill of the area inside the outline (when the fill colour is set), then
    // the closed outline, then the background.
    void draw(Dynamic::Event& event) override;

    // Inside when the point's distance from the centre is at most the lobe's
    // radius in its direction (the exact pattern, not the polygon); never
    // without a bound pattern.
    bool contains(Pos point) override;

    // The linear gain of the bound pattern at an angle (radians) and the frequency.
    float gainAt(float angle) const;

    float frequency = 1000.0f;                        // Hz at which the pattern is shown
    float rotation = 0.0f;                            // direction of angle 0, radians, ccw with y up
    float pointCount = 100.0f;                        // outline points (none above 100000)
    StyleValue strokeWidth = StyleValue::pixels(1.0f); // outline width (value used as px)
    StyleValue size = StyleValue::pixels(10.0f);      // diameter of a 0 dB lobe (value used as px)
    StyleColor strokeColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 1.0f);
    StyleColor fillColor;                             // unset: no fill
    Pattern* pattern = nullptr;                       // shown pattern, not owned
    std::vector<LobePoint> points;                    // outline offsets from the centre, px

private:
    // A new closed path through the outline points around the centre (cx, cy).
    void outlinePath(float cx, float cy);
};

} // namespace Elements
