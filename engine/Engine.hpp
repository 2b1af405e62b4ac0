#pragma once

// The one shared room of a plug-in library in a host process, and everything the
// simulation keeps for it. Every instance of the library points to the same
// Engine (Engine::instance); RoomModel::lock guards all of it.
//
// Threads and holds:
//  - audio threads (one per instance, possibly several at once): process() holds
//    the lock shared for a whole block; update() and registerOwner() take it
//    exclusively;
//  - the host's main thread: attachInstance(), removeOwner(), detachInstance(),
//    changeSampleRate() and applyControllerState() take it exclusively; the
//    state save holds it shared;
//  - the UI thread: editor events hold it exclusively, drawing holds it shared.
// The lock is not reentrant: nothing here locks it while the caller holds it.
//
// The Engine owns the room's records, the particle systems and (through the
// microphones) the convolution slots. particleSystems and every MicModel::slots
// are indexed by source position (PerSourceList); their lengths change only
// under the exclusive hold (removals and sizePerSourceLists), never while
// blocks hold it shared.

#include "Atmosphere.hpp"
#include "BlockSchedule.hpp"
#include "ParticleSystem.hpp"
#include "PerSourceList.hpp"
#include "RoomModel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <vector>

class Engine
{
public:
    // Fields as at construction, then the default room.
    Engine();
    // At unload: the particle systems and the convolution slots, then the
    // transform plans (audiofft::releasePlans).
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The process-wide engine, built by the first instance that asks for it.
    static Engine& instance();

    // Enters an owner id and returns the id actually registered (a free one when
    // the id is taken or 0). Takes the lock exclusively; the caller holds nothing.
    int32_t registerOwner(int32_t id);

    // Removes an owner with its sources, their particle systems and slots. When
    // no owner and no live instance is left, the room returns to the default
    // room (the atmosphere stays) and the transform plans are freed. Takes the
    // lock exclusively; the caller holds nothing.
    void removeOwner(int32_t id);

    // Replaces the room by the default room. The caller holds the lock
    // exclusively (or no other thread can reach the engine yet).
    void resetToDefaultRoom();

    // Counts a live plug-in instance (never the framework's dummy) and plans
    // the transforms its blocks will use, when the last instance took them
    // away. Called by the instance's constructor on the host's main thread.
    // Takes the lock exclusively; the caller holds nothing.
    void attachInstance();

    // The rest of an instance's destruction, after removeOwner: uncounts it,
    // raises changeCounter and sets needsUpdate. When no owner and no other live
    // instance is left, the room returns to the default room, also for an
    // instance that never ran a block, and the transform plans are freed.
    // Takes the lock exclusively; the caller holds nothing.
    void detachInstance();

    // The host's sample-rate change (Hz): sets sampleRate and marks everything
    // derived from it (atmosphere, walls, records and their patterns, every
    // source's responses) for the next update; every convolution slot starts
    // afresh at the new rate (ConvolutionSlot::followSampleRate), silent until
    // its source restarts, and every trace in progress ends (ParticleSystem::stop).
    // Rates that are not finite and positive, and the rate
    // already in use, change nothing. Takes the lock exclusively; the caller
    // holds nothing. Allocates: host's main thread only.
    // The change is whole: a slot that memory cannot hold at the new rate is
    // deleted, and its source's restart (due for every source now) makes it
    // again as at the source's first start. Returns how many slots went so.
    // Throws (before anything changed) only when the lock cannot be taken:
    // memory ran out for the wait.
    size_t changeSampleRate(double rate);

    // Derives what the audio path needs from the dirty records when needsUpdate
    // is set: a source for every owner without one, the atmosphere, unit
    // orientations and baked patterns of dirty sources and microphones, the
    // per-bin tables of dirty walls, and per-source lists as long as the source
    // list. Takes the lock exclusively; the caller holds nothing. Throws
    // nothing: after a failed allocation it tries again at the next call.
    void update() noexcept;

    // One audio block of one instance: renders its sources through every
    // microphone into the outputs (outputCount buffers of frames samples).
    // The caller holds nothing.
    // A block that runs out of memory (at a restart or an update) is silent
    // and counted in silencedBlocks.
    void process(const float* const* inputs, float** outputs, int32_t frames, int32_t ownerId) noexcept;

    // The blocks silenced since the last call, for the host's main thread to
    // report (the audio thread only counts them, it never prints).
    uint64_t takeSilencedBlocks() noexcept;

    // Reads a "ControllerState" object into the engine once per state id; an
    // applied state raises changeCounter, since it may replace every record at
    // the same counts. Takes the lock exclusively; the caller holds nothing.
    void applyControllerState(const nlohmann::json& state, int64_t id);

    // Sizes particleSystems and every microphone's slots to the source count:
    // entries cut from the end are freed, new ones are null. The caller holds
    // the lock exclusively. Allocates only past the lists' capacity.
    void sizePerSourceLists();

    // Edits by an editor, one call per edit, under the exclusive hold (checked
    // in debug builds). Each raises editGeneration, so that every open editor
    // shows the edit at its next idle; all but markShown leave the edit for the
    // commit at the end of the gesture (editPending).

    // Saved values that nothing is derived from (gains, distances, channels,
    // names): nothing for the audio thread to do.
    void markValueEdit();
    // Records marked dirty in place (positions, orientations, types, curves,
    // the air): the next block derives them (needsUpdate, RoomModel::markEdited),
    // and every source restarts as `restart` says.
    void markRecordEdit(RoomModel::Restart restart);
    // Records added or removed: a record edit, and changeCounter moves, so that
    // every editor's elements count as stale until its next frame.
    void markStructuralChange(RoomModel::Restart restart);
    // Something every editor shows but nobody saves or commits (a lobe's
    // display band, the selection): only editGeneration moves.
    void markShown();

    bool editPending = false;                      // an editor edit awaits its commit
    ViewTransform view;                            // the editor's view (the default room sets it)
    Atmosphere atmosphere;                         // the air of the room
    RoomModel room;                                // walls, sources, microphones and the lock
    // Tracers whose trace runs, over every instance (each tracer counts itself:
    // ParticleSystem.hpp); declared before the tracers, which lower it as they go.
    std::atomic<int32_t> runningTracers{0};
    PerSourceList<ParticleSystem> particleSystems; // one per source position; null until created
    std::vector<int32_t> ownerIds;                 // registered instances, in order
    std::atomic<int64_t> stateId{0};               // state of the room: -1 default room, commit ms, applied id
    // Saved texts name a room by stateId, but instances coming and going add and
    // remove their sources without a new id. roomRevision counts those changes
    // (and returns to the default room); stateRevision is its value when stateId
    // last took a value through applyControllerState or the default room. A
    // restored text still describes the room while both pairs match. Written
    // under the exclusive hold.
    std::atomic<int64_t> roomRevision{0};          // changes of the saved room that keep stateId
    std::atomic<int64_t> stateRevision{0};         // roomRevision when stateId was last set
    std::atomic<bool> needsUpdate{true};           // the next block runs update()
    int32_t changeCounter = 0;                     // raised by every addition or removal of records
                                                   // and by every applied state
    int64_t editGeneration = 0;                    // raised by every edit an editor shows (mark* above)
    static constexpr int32_t binCount = 128;       // frequency bins of every per-bin table
    static constexpr int32_t angleCount = 100;     // angle rows of baked pattern grids
    float sampleRate = 48000.0f;                   // Hz, set by the host
    static constexpr uint64_t outputCount = 8;     // output buffers written per block
    // When the audio path restarts, traces and finishes its long blocks
    // (BlockSchedule.hpp), for all instances.
    BlockSchedule schedule;
    int32_t liveInstances = 0;                     // plug-in instances alive (attach/detach), dummy excluded
    std::atomic<uint64_t> silencedBlocks{0};       // blocks process() silenced for lack of memory, in all
    std::atomic<uint64_t> reportedSilencedBlocks{0}; // of them, those takeSilencedBlocks() has handed out

private:
    // Appends a source for every registered owner that has none.
    void addOwnerSources();
    // Returns to the default room (freeing every particle system) and frees the
    // transform plans when no owner and no live instance is left. The caller
    // holds the lock exclusively.
    void resetWhenUnused();
};
