/*
 * Builds the walls-and-air tab: an absorption plot computed from the engine's Atmosphere, three
 * knobs for the air, and two frequency-curve editors for the walls. Every frame beforeDraw binds
 * the knobs to the one Atmosphere, binds the curve editors to the reflectivity and diffusivity of
 * every selected wall, and refills the absorption curve from the current air. invalidate reads the
 * knobs' and editors' changed flags. An air change recomputes the Atmosphere for the engine's bin
 * count and sample rate; a curve change flags each selected wall dirty. Either way the engine gets
 * a record edit that restarts at the next check.
 */
#include "WallsAndAtmospherePanel.hpp"

#include "Box.hpp"
#include "Engine.hpp"
#include "FunctionEditor.hpp"
#include "VerticalSpacer.hpp"

#include <algorithm>

namespace Tessaro
{

namespace
{

// Vertical grid lines in Hz, shared by all three curve editors, whose x axis runs 0 ... 24000 Hz.
const std::vector<float> kFrequencyGrid = {200.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f};

FunctionEditor* curveEditor(Element* parent, const char* title, float yMin, float yMax, float yExponent)
{
    auto* editor = new FunctionEditor(parent);
    editor->title = title;
    Elements::Plot& plot = *editor->plot;
    plot.xMin = 0.0f;
    plot.xMax = 24000.0f;
    plot.xExponent = 0.5f;
    plot.yMin = yMin;
    plot.yMax = yMax;
    plot.yExponent = yExponent;
    plot.lineColor = StyleColor::rgba(0.0f, 1.0f, 0.0f, 1.0f);
    plot.fillColor = StyleColor::rgba(0.0f, 1.0f, 0.0f, 0.1f);
    plot.xGrid = kFrequencyGrid;
    return editor;
}

// The wall editors' axes: 0 ... 1 over frequency.
FunctionEditor* wallEditor(Element* parent, const char* title, float yExponent)
{
    // The two wall editors differ only in title and yExponent: 2 for reflectivity, 0.5 for
    // diffusivity.
    FunctionEditor* editor = curveEditor(parent, title, 0.0f, 1.0f, yExponent);
    Elements::Plot& plot = *editor->plot;
    plot.yGrid = {0.2f, 0.4f, 0.6f, 0.8f};
    plot.xLabels = {{200.0f, "200 hz"}, {2000.0f, "2 kHz"}, {8000.0f, "8 kHz"}, {16000.0f, "16 kHz"}};
    plot.yLabels = {{0.8f, "0.8"}, {0.6f, "0.6"}, {0.4f, "0.4"}, {0.2f, "0.2"}};
    return editor;
}

Elements::Knob* atmosphereKnob(Element* row, const char* label, const char* unit, float min, float max,
                               float defaultValue, float power)
{
    auto* knob = new Elements::Knob(row, label, unit, min, max, defaultValue, power, 3);
    knob->marginRight = StyleValue::pixels(4.0f);
    knob->valueText->size = 5.0f;
    return knob;
}

// The same rule Wall::draw uses for its selected look, so the curves edit exactly the walls drawn
// as selected, including walls selected only through both of their ends.
bool wallSelected(const WallModel& wall)
{
    return wall.selected != 0 || (wall.start.selected != 0 && wall.end.selected != 0);
}

// A linear search keeps each curve in the list at most once.
void bindOnce(std::vector<FrequencyCurve*>& targets, FrequencyCurve* curve)
{
    if (std::find(targets.begin(), targets.end(), curve) == targets.end())
        targets.push_back(curve);
}

} // namespace

WallsAndAtmospherePanel::WallsAndAtmospherePanel(Element* parent)
    : Element(parent)
{
    name = "WallsAndAtmospherePanel";
    width = StyleValue::fraction(1.0f);
    height = StyleValue::fraction(1.0f);
    alignY = alignStart;
    alignX = alignStart;

    new Elements::VerticalSpacer(this, StyleValue::pixels(20.0f));
    absorptionEditor = curveEditor(this, "Atmosph. Absorbtion (dB / km / kHz)", -100.0f, 0.0f, 1.0f);
    absorptionEditor->plot->yGrid = {-20.0f, -40.0f, -60.0f, -80.0f};
    absorptionEditor->plot->xLabels = {
        {200.0f, "200 Hz"}, {2000.0f, "2 kHz"}, {8000.0f, "8 kHz"}, {16000.0f, "16 kHz"}};
    absorptionEditor->plot->yLabels = {
        {-20.0f, "-20 dB"}, {-40.0f, "-40 dB"}, {-60.0f, "-60 dB"}, {-80.0f, "-80 dB"}};

    new Elements::VerticalSpacer(this, StyleValue::pixels(12.0f));
    auto* row = new Elements::Box(this);
    row->width = StyleValue::fraction(1.0f);
    row->direction = flowRow;
    row->alignX = alignCenter;
    altitudeKnob = atmosphereKnob(row, "Alt.", " km", 0.0f, 100.0f, 0.0f, 4.0f);
    temperatureKnob = atmosphereKnob(row, "Temp. ", " c", -100.0f, 100.0f, 22.0f, 1.0f);
    humidityKnob = atmosphereKnob(row, "Hum.", "%", 0.0f, 100.0f, 65.0f, 1.0f);

    new Elements::VerticalSpacer(this, StyleValue::pixels(30.0f));
    reflectivityEditor = wallEditor(this, "Surface Reflectivity (Alpha / kHz)", 2.0f);
    new Elements::VerticalSpacer(this, StyleValue::pixels(8.0f));
    diffusivityEditor = wallEditor(this, "Surface Diffusivity (Sigma / kHz)", 0.5f);
}

void WallsAndAtmospherePanel::beforeDraw(Dynamic::Event& event)
{
    // Rebuilt every frame, so a wall that was deselected since the last frame is no longer edited.
    reflectivityEditor->targets.clear();
    diffusivityEditor->targets.clear();
    for (Elements::Knob* knob : {altitudeKnob, temperatureKnob, humidityKnob})
        knob->targets.clear();

    Atmosphere& atmosphere = engine->atmosphere;
    // The air knobs do not depend on the selection: they always edit the engine's single
    // Atmosphere.
    altitudeKnob->bind(&atmosphere.altitude);
    temperatureKnob->bind(&atmosphere.temperature);
    humidityKnob->bind(&atmosphere.humidityPct);

    for (WallModel& wall : engine->room.walls)
    {
        if (!wallSelected(wall))
            continue;
        bindOnce(reflectivityEditor->targets, &wall.reflectivity);
        bindOnce(diffusivityEditor->targets, &wall.diffusivity);
    }

    Elements::Plot& plot = *absorptionEditor->plot;
    FrequencyCurve& curve = plot.ownCurve;
    if (!absorptionCurveReady)
    {
        // Counted from 0 Hz, not from xMin: the last point lies one step below xMax.
        const size_t count = curve.sampleCount;
        curve.points.assign(count, Pos{0.0f, 0.0f, true});
        for (size_t i = 0; i < count; ++i)
            curve.points[i].x = static_cast<float>(i) * (plot.xMax - plot.xMin) / static_cast<float>(count);
        plot.showOwnCurve = true;
        absorptionCurveReady = true;
    }
    // y is recomputed every frame because the air knobs may have changed the Atmosphere. The
    // factor -1000 turns dB per metre into dB per km with the sign flipped, so 0.02 dB/m draws at
    // -20 on the -100 ... 0 axis.
    for (Pos& point : curve.points)
        point.y = -1000.0f * atmosphere.absorptionDbPerMetre(point.x);

    Element::beforeDraw(event);
}

void WallsAndAtmospherePanel::invalidate(Dynamic::Event& event)
{
    // Both flags are overwritten on every invalidate, so they only describe the current call.
    atmosphereChanged = altitudeKnob->changed || temperatureKnob->changed || humidityKnob->changed;
    curvesChanged = reflectivityEditor->changed || diffusivityEditor->changed;

    // Both the air and the walls' curves shape every source's responses.
    if (atmosphereChanged)
    {
        // The Atmosphere is recomputed here during the input event, before the record edit is
        // marked.
        engine->atmosphere.dirty = true;
        engine->atmosphere.update(engine->binCount, engine->sampleRate);
        engine->markRecordEdit(RoomModel::Restart::atNextCheck);
    }

    if (curvesChanged)
    {
        // The record edit is raised only when at least one selected wall took the dirty flag.
        bool marked = false;
        for (WallModel& wall : engine->room.walls)
        {
            if (!wallSelected(wall))
                continue;
            wall.dirty = true;
            marked = true;
        }
        if (marked)
            engine->markRecordEdit(RoomModel::Restart::atNextCheck);
    }

    Element::invalidate(event);
}

} // namespace Tessaro
