/*
 * Builds the Source / Mic tab as a column of two polar plots and four rows of paired knobs, then
 * keeps them tied to the engine's room on every frame and every edit. beforeDraw empties each
 * knob's target list and refills it from the selected records through a table of pointers to their
 * float fields, and points each plot at the pattern of the last selected record. invalidate reads
 * each knob's changed flag and picks the engine mark that fits the field: a value edit, a record
 * edit with per-record flags, or only a shown mark. The two helper templates serve sources and
 * microphones alike, so both record types must expose selected, pattern, band and the bound float
 * fields.
 */
#include "SourceAndMicPanel.hpp"

#include "Box.hpp"
#include "Engine.hpp"
#include "PanelParts.hpp"
#include "PfrPlot.hpp"
#include "VerticalSpacer.hpp"

#include <initializer_list>
#include <vector>

namespace Tessaro
{

namespace
{

void spacer(Element* parent)
{
    new Elements::VerticalSpacer(parent, StyleValue::pixels(12.0f));
}

Elements::Box* knobRow(Element* parent)
{
    auto* row = new Elements::Box(parent);
    row->width = StyleValue::fraction(1.0f);
    row->direction = flowRow;
    row->alignX = alignCenter;
    return row;
}

// rotation goes to the plot unchanged, in radians; the two callers turn their plots a quarter turn
// in opposite directions (-kPi / 2 for emission, kPi / 2 for response).
PfrPlot* patternPlot(Element* parent, const char* title, StyleColor line, StyleColor fill, float rotation)
{
    auto* plot = new PfrPlot(parent);
    plot->title = title;
    setMargins(*plot, 4.0f);
    plot->width = StyleValue::pixels(180.0f);
    plot->height = StyleValue::pixels(180.0f);
    plot->borderColor = StyleColor::rgba(0.0f, 0.0f, 0.0f, 0.0f);
    plot->lineColor = line;
    plot->fillColor = fill;
    plot->rotation = rotation;
    return plot;
}

// The band knobs pass scale 1000 because their field holds Hz while the knob reads kHz. The type
// knobs pass digits 0 and one label per whole step, so each position of 0 ... 4 or 0 ... 5 shows a
// name instead of a number.
Elements::Knob* knob(Element* row, const char* label, const char* unit, float min, float max, float defaultValue,
                     float power, int digits, float scale = 1.0f,
                     std::initializer_list<ValueLabel> labels = {})
{
    auto* made = new Elements::Knob(row, label, unit, min, max, defaultValue, power, digits);
    made->width = StyleValue::fraction(0.4f);
    made->valueText->size = 5.0f;
    made->scale = scale;
    made->valueLabels = labels;
    return made;
}

// A knob and the field of a record it edits.
template <class Record>
struct Binding
{
    // field is a pointer to member, so one binding table serves every record: record.*field is
    // that record's own float, which also means type and channel must be float fields.
    Elements::Knob* knob;
    float Record::*field;
};

// Each knob bound anew to its field of every selected record, in room order.
template <class Record>
void bindSelected(std::vector<Record>& records, std::initializer_list<Binding<Record>> bindings)
{
    // Targets are rebuilt from scratch every frame; without the clear they would pile up frame
    // after frame and a deselected record would stay bound. With sources 0 and 2 selected,
    // sourceGain ends with two targets, sources[0].gain then sources[2].gain.
    for (const Binding<Record>& binding : bindings)
        binding.knob->targets.clear();
    for (Record& record : records)
    {
        if (record.selected == 0)
            continue;
        for (const Binding<Record>& binding : bindings)
            binding.knob->bind(&(record.*binding.field));
    }
}

// The pattern and band of the last selected record; no pattern without one
// (the band keeps its last value).
template <class Record>
void showLastSelected(PfrPlot& plot, std::vector<Record>& records)
{
    // The loop overwrites pattern and band at every selected record, so the last one in room order
    // wins; the reset to null is what blanks the plot when nothing of this kind is selected.
    plot.pattern = nullptr;
    for (Record& record : records)
    {
        if (record.selected == 0)
            continue;
        plot.pattern = record.pattern;
        plot.band = record.band;
    }
}

} // namespace

SourceAndMicPanel::SourceAndMicPanel(Element* parent)
    : Element(parent)
{
    name = "SourceAndMicPanel";
    width = StyleValue::fraction(1.0f);
    height = StyleValue::fraction(1.0f);
    alignY = alignStart;
    alignX = alignCenter;

    spacer(this);
    emissionPlot = patternPlot(this, "Emission Pattern (dB, deg)", StyleColor::rgba(0.0f, 1.0f, 1.0f, 1.0f),
                               StyleColor::rgba(0.0f, 1.0f, 1.0f, 0.1f), -kPi / 2.0f);
    spacer(this);
    Elements::Box* row = knobRow(this);
    sourceGain = knob(row, "Gain", " dB", -120.0f, 12.0f, 0.0f, 1.0f, 3);
    sourceDistance = knob(row, "Distance", " m", 0.1f, 10.0f, 1.0f, 1.0f, 3);
    spacer(this);
    row = knobRow(this);
    sourceBand = knob(row, "Band", " kHz", 0.0f, 20.0f, 1.0f, 2.0f, 3, 1000.0f);
    sourceType = knob(row, "Type", "", 0.0f, 4.0f, 1.0f, 1.0f, 0, 1.0f,
                      {{0.0f, "Omni"}, {1.0f, "Voice"}, {2.0f, "Brass"}, {3.0f, "Winds"}, {4.0f, "Strings"}});
    spacer(this);
    responsePlot = patternPlot(this, "Frequency Response (dB, deg)", StyleColor::rgba(1.0f, 0.0f, 0.0f, 1.0f),
                               StyleColor::rgba(1.0f, 0.0f, 0.0f, 0.1f), kPi / 2.0f);
    spacer(this);
    row = knobRow(this);
    micGain = knob(row, "Gain", " dB", -120.0f, 12.0f, 0.0f, 1.0f, 3);
    micChannel = knob(row, "Channel", "", 1.0f, 8.0f, 1.0f, 1.0f, 0);
    spacer(this);
    row = knobRow(this);
    micBand = knob(row, "Band", " kHz", 0.0f, 20.0f, 1.0f, 2.0f, 3, 1000.0f);
    micType = knob(row, "Type", "", 0.0f, 5.0f, 1.0f, 1.0f, 0, 1.0f,
                   {{0.0f, "Omni"},
                    {1.0f, "SM-57 (Cardi.)"},
                    {2.0f, "SM-58 (Super.)"},
                    {3.0f, "NT2A (Bidir.)"},
                    {4.0f, "Ear (Left)"},
                    {5.0f, "Ear (Right)"}});
}

void SourceAndMicPanel::beforeDraw(Dynamic::Event& event)
{
    RoomModel& room = engine->room;
    // Runs before Element::beforeDraw so the knobs already hold this frame's targets when they
    // draw.
    bindSelected(room.sources, {{sourceGain, &SourceModel::gain},
                                {sourceDistance, &SourceModel::ogDist},
                                {sourceType, &SourceModel::type},
                                {sourceBand, &SourceModel::band}});
    bindSelected(room.mics, {{micGain, &MicModel::gain},
                             {micChannel, &MicModel::channel},
                             {micType, &MicModel::type},
                             {micBand, &MicModel::band}});
    showLastSelected(*emissionPlot, room.sources);
    showLastSelected(*responsePlot, room.mics);
    Element::beforeDraw(event);
}

void SourceAndMicPanel::invalidate(Dynamic::Event& event)
{
    RoomModel& room = engine->room;

    // These four fields need no per-record flag or restart, so only the value-edit mark is raised,
    // once however many of them changed.
    if (sourceGain->changed || sourceDistance->changed || micGain->changed || micChannel->changed)
        engine->markValueEdit();

    if (sourceType->changed)
    {
        // Every selected source gets its own edited flag, because Restart::none restarts nothing
        // by itself.
        for (SourceModel& source : room.sources)
            if (source.selected != 0)
                source.markEdited();
        engine->markRecordEdit(RoomModel::Restart::none);  // the selected sources, flagged above
    }

    if (micType->changed)
    {
        // Microphones take the dirty flag instead of markEdited, and their record edit asks for a
        // restart at the next check.
        for (MicModel& mic : room.mics)
            if (mic.selected != 0)
                mic.dirty = true;
        engine->markRecordEdit(RoomModel::Restart::atNextCheck);
    }

    // The lobes' display bands are neither saved nor committed, but every
    // editor shows them.
    if (sourceBand->changed || micBand->changed)
        engine->markShown();

    // The marks are raised before the base invalidate, which runs whether or not any knob changed.
    Element::invalidate(event);
}

} // namespace Tessaro
