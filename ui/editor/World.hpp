#pragma once

// Tessaro::World: the room view. It fills the editor window behind the control
// panel and owns the WorldView, the mapping between world metres and window
// pixels that every element of the view draws and hit-tests through. Children,
// first drawn first: the background grid (one line per metre), the room
// (walls, sources, microphones; Tessaro::Room) and the logo.
//
// The view's center and scale live in Engine::view: read at every frame,
// written back by every invalidate of the World, so every editor on the room
// shows the same view and the view is saved with the room. Navigation: a
// middle drag on empty ground pans; the wheel pans (Shift: sideways), with
// Control or Super it zooms about the pointer.
//
// Editing (WorldGestures.cpp): presses select and start rubber bands, left
// drags move the selection, double clicks draw walls, the release snaps wall
// ends and removes degenerate walls, Delete removes the selection and "m"
// adds a microphone at the pointer.
//
// UI thread: input operations under the editor's exclusive hold of the Engine
// lock, beforeDraw and draw under the shared hold.

#include "Element.hpp"
#include "Grid.hpp"
#include "Svg.hpp"

namespace Tessaro
{

class Room;

class World : public Element
{
public:
    // Builds the view record, the grid, the room and the logo.
    explicit World(Element* parent);

    // Takes the view from the Engine, sets the grid to it, binds the room.
    void beforeDraw(Dynamic::Event& event) override;

    // The rubber band, under the children.
    void draw(Dynamic::Event& event) override;

    // Writes the view back into the Engine, then the ordinary invalidate.
    void invalidate(Dynamic::Event& event) override;

    // Gestures (WorldGestures.cpp).
    void onMouseDown(Dynamic::Event& event) override;
    void onMouseDrag(Dynamic::Event& event) override;
    void onMouseUp(Dynamic::Event& event) override;
    void onKeyDown(Dynamic::Event& event) override;

    // The grid's listeners: a middle drag pans; the wheel pans or zooms.
    void onGridDrag(Dynamic::Event& event);
    void onGridScroll(Dynamic::Event& event);

    // The end of a gesture at a mouse-up: the band's last corner, snapping of
    // the selected wall ends, removal of degenerate and doubled walls, and the
    // change marks. Uses the model, the view and this element's fields only.
    void endGesture(Dynamic::Event& event);

    // For a mouse-up that did not reach the World (dropped by the input guard,
    // over the control panel, outside the window): ends the gesture when the
    // press that began it reached the World or a band is open.
    void endGestureElsewhere(Dynamic::Event& event);

    // The room's elements are bound to the records as they are now (no record
    // added or removed since the last frame, in this event included); handlers
    // touch no record pointer otherwise.
    bool recordsCurrent() const;

    Elements::Grid* grid;                                          // first child
    Room* room;                                                    // second child
    StyleColor bandColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f); // rubber-band fill
    Pos bandStart;                                                 // band corner where it began, m
    Pos bandEnd;                                                   // band corner under the pointer, m
    bool selecting = false;                                        // a rubber band is open
    Elements::Svg* logo;                                           // third child
    bool releaseReached = false;                                   // the current mouse-up has ended the gesture
};

} // namespace Tessaro
