#pragma once

// Tessaro::WallsAndAtmospherePanel: the panel of the "Walls / Atmosphere" tab.
// The air absorption of the room's Atmosphere over frequency (dB per km), the
// altitude, temperature and humidity knobs, and the reflectivity and
// diffusivity editors of the selected walls (a wall selected as a whole or by
// both ends).
//
// A knob turn recomputes the Atmosphere at once (the plot follows at the next
// frame); painting a curve marks the selected walls for recomputation. Either
// flags every source for a restart of its responses and awaits the commit at
// the release.
//
// UI thread: beforeDraw under the editor's shared hold of the Engine lock
// (reads the atmosphere and the walls, writes only the absorption plot's own
// curve); invalidate during input under the exclusive hold.

#include "Element.hpp"
#include "Knob.hpp"

namespace Tessaro
{

class FunctionEditor;

class WallsAndAtmospherePanel : public Element
{
public:
    // Absorption plot, the three knobs in a row, the two wall editors.
    explicit WallsAndAtmospherePanel(Element* parent);

    // Binds the knobs to the atmosphere and the editors to the selected walls;
    // computes the absorption curve.
    void beforeDraw(Dynamic::Event& event) override;

    // Raises the marks of a changed atmosphere or painted curve, then the
    // ordinary invalidate.
    void invalidate(Dynamic::Event& event) override;

    Elements::Knob* altitudeKnob;          // Atmosphere::altitude, km
    Elements::Knob* temperatureKnob;       // Atmosphere::temperature, deg C
    Elements::Knob* humidityKnob;          // Atmosphere::humidityPct, %
    FunctionEditor* absorptionEditor;      // air absorption, shown only
    FunctionEditor* reflectivityEditor;    // WallModel::reflectivity of the selected walls
    FunctionEditor* diffusivityEditor;     // WallModel::diffusivity of the selected walls
    bool atmosphereChanged = false;        // last invalidate: an atmosphere knob changed
    bool curvesChanged = false;            // last invalidate: a wall curve was edited

private:
    bool absorptionCurveReady = false;     // the own curve's x values are set
};

} // namespace Tessaro
