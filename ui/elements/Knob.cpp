/*
 * A knob element built from a dial and a column with a label text and a value text. Each frame
 * beforeDraw reads the first bound field into value, the dial position and the value text. The
 * dial's drags and mouse handlers reach invalidate, which maps the dial position back through
 * valueAt and writes it to every field. positionFor and valueAt are inverse mappings over min ...
 * max. formatNumber and the label lookup build the text, which is then passed to printf as a
 * format.
 */
#include "Knob.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Elements
{

namespace
{

// The whole text is used as a printf format: make percent signs literal.
std::string escapePercent(const std::string& text)
{
    // Each '%' is doubled, so a unit " %" becomes " %%" and prints as " %".
    std::string out;
    for (char c : text)
    {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

std::string fixed(double number, int decimals)
{
    // snprintf truncates to the buffer instead of writing past it.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, number);
    return buffer;
}

} // namespace

Knob::Knob(Element* parent, std::string label, std::string knobUnit, float minimum, float maximum,
           float initialValue, float knobPower, int knobDigits)
    : Element(parent)
{
    name = "Knob";
    direction = flowRow;
    alignY = alignCenter;
    alignX = alignStart;

    dial = new KnobDial(this);
    dial->width = StyleValue::pixels(26.0f);
    dial->height = StyleValue::pixels(26.0f);
    // A double click on the dial resets the knob; single presses fall through resetOnDoubleClick.
    dial->on(&Element::onMouseDown, [this](Dynamic::Event& event) { resetOnDoubleClick(event); });

    textBox = new Box(this);
    textBox->marginLeft = StyleValue::pixels(4.0f);
    textBox->alignY = alignCenter;
    textBox->alignX = alignStart;

    labelText = new Text(textBox);
    labelText->printf(label.c_str());
    labelText->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.8f);
    labelText->size = 6.0f;
    labelText->marginBottom = StyleValue::pixels(2.0f);

    valueText = new Text(textBox);
    valueText->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.8f);
    valueText->size = 6.0f;

    unit = std::move(knobUnit);
    digits = knobDigits;
    min = minimum;
    max = maximum;
    power = knobPower;
    value = initialValue;
    defaultValue = initialValue;
}

void Knob::bind(float* target)
{
    if (target && std::find(targets.begin(), targets.end(), target) == targets.end())
        targets.push_back(target);
}

float Knob::usablePower() const
{
    return (power > 0.0f && std::isfinite(power)) ? power : 1.0f;
}

float Knob::positionFor(float knobValue) const
{
    const float range = max - min;
    // The negated test also catches a NaN range; a zero or non-finite range puts the dial at 0.
    if (!(range != 0.0f) || !std::isfinite(range))
        return 0.0f;
    // lo and hi allow a reversed range, while the fraction is still measured from min: with min
    // 100, max 0 and value 25, (25 - 100) / -100 gives 0.75.
    const float lo = std::min(min, max);
    const float hi = std::max(min, max);
    const float clamped = std::isnan(knobValue) ? min : std::min(hi, std::max(lo, knobValue));
    const float fraction = std::min(1.0f, std::max(0.0f, (clamped - min) / range));
    // With power 2 on 0 ... 100, the value 25 gives fraction 0.25 and position 0.5; valueAt(0.5)
    // gives 0 + 100 x 0.25 = 25 again.
    return std::pow(fraction, 1.0f / usablePower());
}

float Knob::valueAt(float dialPosition) const
{
    const float p = std::isnan(dialPosition) ? 0.0f : std::min(1.0f, std::max(0.0f, dialPosition));
    const float result = min + (max - min) * std::pow(p, usablePower());
    // An overflowing result, such as one from a range too wide for a float, falls back to min.
    if (!std::isfinite(result))
        return min;
    return std::min(std::max(min, max), std::max(std::min(min, max), result));
}

std::string Knob::formatNumber(float number, int significant)
{
    // Negative zero compares equal too, so it prints as "0.00" rather than with a sign. The text
    // is padded to digits + 1 characters, e.g. 3 digits gives "0.00".
    if (number == 0.0f)
    {
        std::string zero = "0.";
        while (static_cast<int>(zero.size()) < significant + 1)
            zero += '0';
        return zero;
    }
    const std::string wide = fixed(static_cast<double>(number), 10);
    const size_t point = wide.find('.');
    // Characters before the point in a 10-decimal rendering, the minus sign included: 12 gives
    // "12.0000000000", 2 before, so 3 digits leave 1 decimal.
    const int before = static_cast<int>(point == std::string::npos ? wide.size() : point);
    int decimals = std::max(0, significant - before);
    // For -120 with 3 digits, "-120" has 4 before, so decimals is 0, plus 1 gives "-120.0".
    if (number < 0.0f)
        decimals += 1;
    const float factor = static_cast<float>(std::pow(10.0, decimals));
    const float rounded = std::round(number * factor) / factor;
    std::string out = fixed(static_cast<double>(rounded), decimals);
    if (decimals > 0)
    {
        size_t at = out.find('.');
        // A rendering without a point, such as "inf" for an infinite number, gets one here before
        // the zeros are padded.
        if (at == std::string::npos)
        {
            out += '.';
            at = out.size() - 1;
        }
        while (static_cast<int>(out.size() - at - 1) < decimals)
            out += '0';
    }
    return out;
}

void Knob::beforeDraw(Dynamic::Event& event)
{
    // changed marks only writes made after this frame's read.
    changed = false;
    if (targets.empty())
    {
        valueText->text = "---";
        value = defaultValue;
        lastValue = defaultValue;
        dial->position = positionFor(value);
    }
    else
    {
        // A field holds value x scale: 2500 in a Hz field with scale 1000 shows as 2.5.
        value = *targets.front() / scale;
        lastValue = value;
        dial->position = positionFor(value);
        // invalidate compares the dial against this to tell a user's move from a hover.
        shownPosition = dial->position;

        const ValueLabel* nearest = nullptr;
        // Strictly closer labels win, so on a tie the earlier label stays; without labels only the
        // blank follows the unit.
        for (const ValueLabel& label : valueLabels)
            if (!nearest || std::fabs(label.value - value) < std::fabs(nearest->value - value))
                nearest = &label;
        // The number text has no '%' and the unit and label are escaped, so the composed format
        // prints literally.
        const std::string composed = formatNumber(value, digits) + escapePercent(unit) + " " +
                                     escapePercent(nearest ? nearest->text : std::string());
        valueText->printf(composed.c_str());
    }
    Element::beforeDraw(event);
}

bool Knob::inRange(float knobValue) const
{
    return std::min(min, max) <= knobValue && knobValue <= std::max(min, max);
}

void Knob::writeDialValue(bool allowed)
{
    if (targets.empty() || !allowed)
        return;
    value = valueAt(dial->position);
    // Comparing with lastValue writes each change once; an unchanged position writes nothing.
    if (value != lastValue)
    {
        changed = true;
        lastValue = value;
        for (float* target : targets)
            *target = value * scale;
    }
}

void Knob::invalidate(Dynamic::Event& event)
{
    // An out-of-range field sits at the clamped position: a hover that takes the
    // clamped value back would write an edit the user never made.
    writeDialValue(dial->position != shownPosition || inRange(lastValue));
    Element::invalidate(event);
}

void Knob::resetOnDoubleClick(Dynamic::Event& event)
{
    if (!event.isDoubleClick())
        return;
    value = defaultValue;
    // Setting the position from the default makes valueAt return the default, up to float
    // rounding.
    dial->position = positionFor(value);
    // A reset is the user's edit even where the dial stays where it was drawn.
    writeDialValue(true);
    // Element::invalidate is called directly, so the Knob's own invalidate does not run the write
    // again under its hover rule.
    Element::invalidate(event);
}

} // namespace Elements
