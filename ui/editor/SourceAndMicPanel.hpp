#pragma once

// Tessaro::SourceAndMicPanel: the panel of the "Source / Mic" tab. For the
// sources an emission plot and the gain, distance, band and type knobs; for
// the microphones a response plot and the gain, channel, band and type knobs.
//
// Every frame each knob is bound to its field of every selected record of its
// kind (in room order: the first one's value is shown, a turn writes all), and
// each plot shows the pattern of the last selected record of its kind at that
// record's band. Knobs write through during the input event; the panel's
// invalidate then raises the marks of the edit: gain, distance and channel are
// read by the audio path at every block and only await the commit, a type
// change restarts the responses that use the pattern, and the bands (what the
// editor shows, not saved) raise nothing.
//
// UI thread: beforeDraw under the editor's shared hold of the Engine lock
// (reads the records), invalidate during input under the exclusive hold.

#include "Element.hpp"
#include "Knob.hpp"

namespace Tessaro
{

class PfrPlot;

class SourceAndMicPanel : public Element
{
public:
    // Plots and knobs in a column, each pair of knobs in a row.
    explicit SourceAndMicPanel(Element* parent);

    // Binds the knobs and the plots to the selected sources and microphones.
    void beforeDraw(Dynamic::Event& event) override;

    // Raises the marks of the knobs that changed, then the ordinary invalidate.
    void invalidate(Dynamic::Event& event) override;

    PfrPlot* emissionPlot;          // pattern of the last selected source
    PfrPlot* responsePlot;          // pattern of the last selected microphone
    Elements::Knob* sourceGain;     // SourceModel::gain, dB
    Elements::Knob* sourceDistance; // SourceModel::ogDist, m
    Elements::Knob* sourceBand;     // SourceModel::band, kHz on the knob, Hz in the field
    Elements::Knob* sourceType;     // SourceModel::type
    Elements::Knob* micGain;        // MicModel::gain, dB
    Elements::Knob* micChannel;     // MicModel::channel
    Elements::Knob* micBand;        // MicModel::band, kHz on the knob, Hz in the field
    Elements::Knob* micType;        // MicModel::type
};

} // namespace Tessaro
