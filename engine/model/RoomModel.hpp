#pragma once

// The records of the one shared room. Plain structures edited in place under
// RoomModel::lock: read under a shared or exclusive hold, written only under
// the exclusive hold. A pointer to a record is valid only until its vector next
// changes. Units: metres, seconds and Hz; gains in dB; orientations are unit
// vectors counted counter-clockwise from +x.

#include "ConvolutionSlot.hpp"
#include "FrequencyCurve.hpp"
#include "PerSourceList.hpp"
#include "Pos.hpp"
#include "ReadWriteQueue.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct Pattern;

// One end of a wall.
struct VertexModel
{
    Pos pos;               // metres
    int32_t selected = 0;  // selection id: 0 = not selected, else the selecting press id
};

// A straight wall from start to end.
struct WallModel
{
    WallModel() = default;                        // as appended by a state load: 16-point curves
    WallModel(const VertexModel& start, const VertexModel& end); // default curves, resampled to 100 points

    VertexModel start;                     // first end
    VertexModel end;                       // second end
    Pos direction;                         // unit vector start -> end (Engine::update)
    Pos normal;                            // direction turned +90 deg (Engine::update)
    FrequencyCurve reflectivity;           // fraction of energy reflected, over Hz
    FrequencyCurve diffusivity;            // 0 (mirror) .. 1 (diffuse), over Hz
    std::vector<float> reflectivityPerBin; // binCount entries, at most 0.99
    std::vector<float> scatteringPerBin;   // binCount entries, tan(d pi/2)
    int32_t selected = 0;                  // selection id of the whole wall
    bool dirty = true;                     // Engine::update must derive it again
    bool deleted = false;                  // goes at the next removal
};

// One sound source; an instance owns the sources whose owner equals its id.
struct SourceModel
{
    bool needsImpulseResponse = true;  // restart the responses at the next check
    int32_t owner = 0;                 // owner id of the plug-in instance
    float secondsSinceCheck = 100.0f;  // audio seconds since the last check; 100 forces one
    Pos pos{0.0f, 0.0f, true};         // metres
    Pos orientation{0.0f, 1.0f, true}; // facing direction
    std::string name = "Source";       // display name
    float gain = 0.0f;                 // dB
    float ogDist = 1.0f;               // distance factor, m; input scaled by its square
    float type = 0.0f;                 // emission pattern type (nearest integer)
    float band = 1000.0f;              // Hz at which the editor draws the lobe; not saved
    float channel = 1.0f;              // only saved and restored
    int32_t selected = 0;              // selection id
    Pattern* pattern = nullptr;        // emission pattern in use, not owned
    bool dirty = true;                 // Engine::update must normalise and select the pattern
    bool deleted = false;              // goes at the next removal
    Pos lastUnitOrientation;           // last unit orientation Engine::update derived (fallback for a
                                       // zero or non-finite one); not valid before the first; not saved

    // Flags the source for a restart of its responses in the very next audio
    // block: the quarter-second check comes at once. (A restart flagged by
    // needsImpulseResponse alone waits for the source's next regular check.)
    void flagForRestart()
    {
        needsImpulseResponse = true;
        secondsSinceCheck = 100.0f;
    }

    // The source itself was edited (moved, turned, another type): the next
    // update derives it again and its responses restart at its next check.
    void markEdited()
    {
        dirty = true;
        needsImpulseResponse = true;
    }
};

// One microphone; it feeds one of the eight outputs.
struct MicModel
{
    Pos pos{0.0f, 0.0f, true};            // metres
    Pos orientation{0.0f, 1.0f, true};    // facing direction
    PerSourceList<ConvolutionSlot> slots; // one per source position; null until created
    float gain = 0.0f;                    // dB
    float type = 0.0f;                    // polar pattern type (nearest integer)
    float band = 1000.0f;                 // Hz at which the editor draws the lobe; not saved
    float channel = 1.0f;                 // output channel 1..8 (nearest integer, clamped at use)
    int32_t selected = 0;                 // selection id
    Pattern* pattern = nullptr;           // polar pattern in use, not owned
    bool dirty = true;                    // as for sources
    bool deleted = false;                 // goes, with its slots, at the next removal
    Pos lastUnitOrientation;              // as for sources; not saved
};

// The editor's view of the room, saved with it.
struct ViewTransform
{
    Pos center;  // world point at the centre of the view, metres
    Pos scale;   // pixels per metre; y negative (world y-up, screen y-down)
};

// The walls, sources and microphones of the room, and the lock that guards the
// whole Engine.
struct RoomModel
{
    std::vector<WallModel> walls;
    std::vector<SourceModel> sources;  // a source's index is its position everywhere
    std::vector<MicModel> mics;
    ReadWriteQueue lock;               // guards the whole Engine
    bool changed = true;               // records were added, removed or edited

    // Which sources an edit restarts. Edits that restart only some sources
    // (the selected ones) flag those themselves and say none here.
    enum class Restart
    {
        none,         // no source
        atNextCheck,  // every source, at its next quarter-second check
        now,          // every source, in the very next audio block
    };

    // An edit of the records: raises changed, so that the next update derives
    // the records marked dirty, and flags every source as restart says. The
    // caller holds the lock exclusively.
    void markEdited(Restart restart);

    // Flags every source for a restart in the very next audio block
    // (SourceModel::flagForRestart).
    void flagEverySourceForRestart();
    // Flags every source for a restart at its next regular check.
    void flagEverySourceAtNextCheck();

    // Removes walls marked deleted; when any went, flags every source for a restart.
    void removeDeletedWalls();

    // Removes sources marked deleted with their entries in every microphone's
    // slots and in the engine's per-source list (Engine::particleSystems),
    // keeping position k the same source in all of them.
    template <typename Entry>
    void removeDeletedSources(PerSourceList<Entry>& perSource)
    {
        // The engine's entries first, while the flags still name the positions.
        erasePositions(perSource, [this](size_t k) { return k < sources.size() && sources[k].deleted; });
        removeDeletedSourceRecords();
    }

    // Removes deleted walls, then sources (as above), then microphones with
    // their slots.
    template <typename Entry>
    void removeDeleted(PerSourceList<Entry>& perSource)
    {
        removeDeletedWalls();
        removeDeletedSources(perSource);
        removeDeletedMics();
    }

    // Selection (RoomSelection.cpp). Selection ids are 0 (not selected) or the
    // editor press that selected the item.

    // Clears every selection id (whole walls, wall ends, sources,
    // microphones) that differs from id; keepSelection(-1) clears all. True
    // when any was cleared.
    bool keepSelection(int32_t id);

    // Moves the selection by delta (metres): whole-selected walls with the
    // unselected ends of other walls that touch theirs (within 0.001 m), the
    // selected ends of other walls, selected sources and microphones. Marks
    // what moved dirty, flags the sources for a restart where the geometry
    // changed, and raises changed when anything moved; true then.
    bool moveSelection(Pos delta);

    // A wall whose two ends are selected becomes whole-selected (id 1). True
    // when any became so.
    bool selectWholeWalls();

private:
    // The sources marked deleted with their slots; raises changed when any went.
    void removeDeletedSourceRecords();
    // The microphones marked deleted with their slots; raises changed when any went.
    void removeDeletedMics();
};
