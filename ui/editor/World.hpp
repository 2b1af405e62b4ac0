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
#include "WorldView.hpp"

#include <vector>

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

    // Moves the selection by the pointer's last motion (pixels through the view
    // scale) and marks the edit. Used by every drag that moves.
    void moveSelection(Dynamic::Event& event);

    // A double click's new wall: clears the selection, appends a wall from
    // `start` (id 0) to the pointer (id 1, so the drag that follows pulls that
    // end), marks the structural change and stops the press. Wall records may
    // move: the caller reads none afterwards.
    void startWall(Dynamic::Event& event, Pos start);

    Elements::Grid* grid;                                          // first child
    Room* room;                                                    // second child
    StyleColor bandColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f); // rubber-band fill
    Pos bandStart;                                                 // band corner where it began, m
    Pos bandEnd;                                                   // band corner under the pointer, m
    bool selecting = false;                                        // a rubber band is open
    std::vector<bool> wholeBeforeBand;                             // per wall: whole-selected when the band began
    Elements::Svg* logo;                                           // third child
    bool releaseReached = false;                                   // the mouse-up being routed has ended the gesture

private:
    // The band's items: inside the open rectangle they take the press id (when
    // not selected by an earlier press), outside they lose it.
    void selectInBand(int32_t pressId);
    // Selected wall ends closer than 5 px to an end of another wall move onto
    // it; true when an end ended up elsewhere (its wall is then marked dirty).
    bool snapSelectedEnds();
    // Removes walls shorter than 0.05 m and both walls of a pair that coincide;
    // true when any went.
    bool removeDegenerateWalls();
};

// The World of an element of the room view (the owner of its view record).
inline World& worldOf(const Element& element)
{
    return *static_cast<World*>(element.view->owner);
}

} // namespace Tessaro
