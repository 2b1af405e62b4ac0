#pragma once

// Tessaro::PfrPlot: a titled polar plot of a directivity Pattern at one
// frequency, in dB from minDb at the centre to maxDb at the outer ring, with
// rings every 5 dB and spokes every 30 degrees. The source and microphone
// panel sets pattern and band every frame; without a pattern only the rings,
// spokes and labels show. The pattern is not owned; its bands are read under
// either hold of the Engine lock. UI thread.

#include "Box.hpp"
#include "PolarPlot.hpp"
#include "Text.hpp"

#include <string>

struct Pattern;

namespace Tessaro
{

class PfrPlot : public Elements::Box
{
public:
    // Title text, then a 160-pixel polar plot with 100 curve points over the turn.
    explicit PfrPlot(Element* parent);

    // Title, range, rotation and colours into the chart; the curve from the
    // pattern's levels at `band` (hidden without a pattern).
    void beforeDraw(Dynamic::Event& event) override;

    float band = 1000.0f;                                               // Hz at which the pattern is shown
    float rotation = 0.0f;                                              // where angle 0 points, radians
    float minDb = -20.0f;                                               // value at the centre, dB
    float maxDb = 0.0f;                                                 // value at the outer ring, dB
    Pattern* pattern = nullptr;                                         // shown pattern, not owned; null hides the curve
    StyleColor lineColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);  // curve stroke
    StyleColor fillColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f);    // curve fill
    Elements::Text* titleText;                                          // first child
    std::string title = "Function";                                     // set into the title text
    Elements::PolarPlot* polarPlot;                                     // second child, the chart
};

} // namespace Tessaro
