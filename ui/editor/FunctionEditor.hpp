#pragma once

// Tessaro::FunctionEditor: a titled Elements::Plot whose curve the user paints
// with the pointer. The owning panel refills `targets` every frame with the
// curves to edit (the selected walls' reflectivity or diffusivity); the plot
// shows the first one. A left or middle drag that began on the editor pulls
// the points near the pointer's x towards the value under its y (the brush),
// in place in the first target, and copies the result into every other
// target, so all selected walls end with the same curve. Without a target the
// plot shows its own curve when it has one (the absorption plot) and painting
// does nothing.
//
// UI thread: beforeDraw under the editor's shared hold of the Engine lock;
// painting during input under the exclusive hold.

#include "Box.hpp"
#include "FrequencyCurve.hpp"
#include "Plot.hpp"
#include "Text.hpp"

#include <string>
#include <vector>

namespace Tessaro
{

class FunctionEditor : public Elements::Box
{
public:
    // Title text, then the plot (full width, 125 px high).
    explicit FunctionEditor(Element* parent);

    // Clears `changed`, sets the title and binds the plot to the first target.
    void beforeDraw(Dynamic::Event& event) override;

    // The brush, when the plot has a bound curve; then the ordinary drag.
    void onMouseDrag(Dynamic::Event& event) override;

    // Sets `changed` (the end of a press); does not invalidate.
    void onMouseUp(Dynamic::Event& event) override;

    // Copies the shown curve into every other target, then the ordinary invalidate.
    void invalidate(Dynamic::Event& event) override;

    // The brush at a point of the plot (u, v in 0 ... 1 from its top left):
    // target value T = yMax - (yMax - yMin) v ^ yExponent; each point of the
    // bound curve moves towards T by w = (1 / (|xn ^ xExponent - u| + 1)) ^ brushExponent,
    // xn its x as a fraction of the x range, kept within 0 ... 1.
    void paint(float u, float v);

    float brushExponent = 30.0f;            // sharpness of the brush
    bool changed = false;                   // painted (or a press ended) since the last frame
    std::vector<FrequencyCurve*> targets;   // curves to edit, not owned; refilled every frame
    Elements::Text* titleText;              // first child
    std::string title = "Function";         // set into the title text
    Elements::Plot* plot;                   // second child
};

} // namespace Tessaro
