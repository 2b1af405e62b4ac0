#pragma once

// Elements::Knob: the control for one number. A dial, a label and a value text
// ("12.0 dB ", "1 Voice"); it writes the value it is turned to into any number
// of bound float fields of model records at once.
//
// Every frame the owning panel empties `targets` and binds the selected
// records' fields again (bind) before the knob's beforeDraw, which reads the
// first target (under the editor's shared hold of the Engine lock). Turning
// the dial writes through at once from invalidate, during the input event
// (under the exclusive hold); `changed` tells the panel's own invalidate which
// knob wrote. Without targets the knob shows "---" and its default.
//
// Mapping, with p the dial position 0 ... 1:
//   value = min + (max - min) x p ^ power,  p = ((value - min) / (max - min)) ^ (1 / power)
// A value outside the range (or NaN) is clamped into it before it becomes a
// position, so turning the dial only ever writes finite values within
// min ... max. Such a field is drawn clamped but left as it is until the user
// moves the dial (a drag, a double-click reset): an invalidate that did not
// move it (a hover) writes only where an in-range value's round trip through
// the position changed its last bits. A power that is not positive and finite
// counts as 1.

#include "Box.hpp"
#include "KnobDial.hpp"
#include "Text.hpp"

#include <string>
#include <vector>

// A named point of a knob's scale, shown after the number ("Omni").
struct ValueLabel
{
    float value = 0.0f;  // knob value the label names
    std::string text;    // shown after the number
};

namespace Elements
{

class Knob : public Element
{
public:
    // Dial (26 x 26 px), then a column with the label and the value text.
    Knob(Element* parent, std::string label, std::string unit, float min, float max, float defaultValue,
         float power, int digits);

    // Binds one more field (null and repeated pointers are ignored).
    void bind(float* target);

    // Reads the first target (or the default), sets the dial and the value text.
    void beforeDraw(Dynamic::Event& event) override;

    // Takes the value from the dial and writes it to every target when it
    // changed and the dial moved since the frame (or the shown value lies in
    // the range); then invalidates up the tree.
    void invalidate(Dynamic::Event& event) override;

    // Dial position for a value (clamped into the range first), 0 ... 1.
    float positionFor(float knobValue) const;

    // Value for a dial position (clamped to 0 ... 1), always within the range.
    float valueAt(float dialPosition) const;

    // The number with `digits` significant digits before rounding decides the
    // decimals: 12 -> "12.0", 0.5 -> "0.50", -120 -> "-120.0", 0 -> "0.00" (3 digits).
    static std::string formatNumber(float number, int digits);

    std::vector<ValueLabel> valueLabels; // named points, appended by the owner
    std::vector<float*> targets;         // bound fields, not owned; rebound every frame
    float defaultValue = 50.0f;          // double-click reset and unbound display
    float value = 50.0f;                 // current value, knob units
    float min = 0.0f;                    // dial range
    float max = 100.0f;
    float lastValue = 50.0f;             // last shown or written, for change detection
    bool changed = false;                // wrote to the targets since the last frame
    std::string unit;                    // after the number, with its own leading blank (" dB")
    float power = 1.0f;                  // exponent of the dial mapping
    float scale = 1.0f;                  // a target holds value x scale (kHz knob, Hz field: 1000)
    int digits = 2;                      // significant digits of the value text
    Box* textBox;                        // column of label and value text (child)
    Text* labelText;                     // the label
    Text* valueText;                     // the value text
    KnobDial* dial;                      // the dial (first child)

private:
    // On a double click on the dial: back to the default, written through.
    void resetOnDoubleClick(Dynamic::Event& event);
    // Writes the dial's value to every target when it differs from lastValue
    // and writing is allowed.
    void writeDialValue(bool allowed);
    bool inRange(float knobValue) const;
    float usablePower() const;

    float shownPosition = 0.5f;          // dial position the last frame set from the value
};

} // namespace Elements
