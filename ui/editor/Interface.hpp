#pragma once

// Tessaro::Interface: the whole editor surface below the root, the room view
// (Tessaro::World) with the control panel (Tessaro::ControlPanel) over its
// right edge, and the input guard of both.
//
// The room view's elements hold raw pointers into the Engine's record vectors,
// bound at every frame. An addition or removal of records (by this editor,
// another one or another thread) and every applied state (which replaces the
// vectors, also at the same counts) raise Engine::changeCounter; until the next
// frame has rebound the elements, the guard drops every input event and asks
// for a repaint instead. Only the end of a room-view gesture at a mouse-up
// (band, snapping, clean-up: the model, the view and World fields, no element
// pointers) runs whether the guard drops the release or not, and wherever the
// pointer is when the button comes up.
//
// UI thread: input operations under the editor's exclusive hold of the Engine
// lock, beforeDraw under the shared hold.

#include "Element.hpp"

#include <cstdint>

namespace Tessaro
{

class ControlPanel;
class World;

class Interface : public Element
{
public:
    // Builds the room view, then the control panel.
    explicit Interface(Element* parent);

    // Takes Engine::changeCounter and Engine::editGeneration for this frame,
    // then the children's beforeDraw.
    void beforeDraw(Dynamic::Event& event) override;

    // The guard: the ordinary routing while the tree is current, else nothing
    // below sees the event and a repaint is requested.
    void onMouseDown(Dynamic::Event& event) override;
    void onMouseUp(Dynamic::Event& event) override;
    void onMouseMove(Dynamic::Event& event) override;
    void onMouseDrag(Dynamic::Event& event) override;
    void onScroll(Dynamic::Event& event) override;
    void onKeyDown(Dynamic::Event& event) override;
    void onKeyUp(Dynamic::Event& event) override;

    // After a mouse-up has been routed from the root (whether or not it reached
    // this element): ends the room view's gesture if the release did not.
    void finishMouseUp(Dynamic::Event& event);

    // The elements are bound to the records as they are now: no record was
    // added or removed since the last frame.
    bool current() const;

    int32_t frameChangeCounter = -1;   // Engine::changeCounter at the last frame; -1 before the first
    int64_t frameEditGeneration = -1;  // Engine::editGeneration at the last frame; -1 before the first
    World* world;                      // first child
    ControlPanel* controlPanel;        // second child, drawn over the room view

private:
    // Drops the event: stops it here and asks for a repaint.
    void drop(Dynamic::Event& event);
    // Runs the ordinary routing while current(), else drops the event.
    template <class Route>
    void guarded(Dynamic::Event& event, Route route);
};

} // namespace Tessaro
