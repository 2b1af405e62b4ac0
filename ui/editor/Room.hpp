#pragma once

// The room in the room view: Tessaro::Room and its three containers, one
// element per record of the Engine's walls, sources and microphones.
//
// The elements hold raw pointers into the Engine's record vectors and are bound
// again at every frame (beforeDraw): a container creates elements while the
// records outnumber them, destroys the surplus at its end, binds child i to
// record i and hides the elements of records marked deleted. Between an
// addition, removal or restore of records and the next frame the pointers may be stale;
// the Interface's input guard keeps input away from them, and within one event
// the handlers touch no record after a structural change (World::recordsCurrent).
//
// Children of the room, first drawn first: microphones, sources, walls; a press
// is offered to the walls first. A press that reaches an item never reaches the
// ground behind it (the room stops it). UI thread: input under the editor's
// exclusive hold of the Engine lock, beforeDraw and draw under the shared hold.

#include "Element.hpp"

#include <vector>

struct MicModel;
struct RoomModel;
struct SourceModel;
struct WallModel;

namespace Tessaro
{

class Mic;
class Mics;
class Source;
class Sources;
class Wall;
class Walls;

class Room : public Element
{
public:
    explicit Room(Element* parent);

    // Binds the containers to the room's three vectors (once the room is set).
    void beforeDraw(Dynamic::Event& event) override;
    // Any visible item contains the point.
    bool contains(Pos point) override;
    // The ordinary routing to the items, then the press stops here, whatever the button.
    void onMouseDown(Dynamic::Event& event) override;

    RoomModel* record = nullptr;  // the Engine's room; null until the first frame
    Walls* walls;                 // third child
    Sources* sources;             // second child
    Mics* mics;                   // first child
};

// True when a visible child of the element contains the point.
bool anyVisibleChildContains(Element& element, Pos point);

// One item element per record of one of the room's vectors, child i bound to
// record i and hidden while the record is marked deleted.
template <class Item, class Record>
class ItemList : public Element
{
public:
    ItemList(Element* parent, const char* elementName);

    // Creates, removes and binds the item elements, then their beforeDraw.
    void beforeDraw(Dynamic::Event& event) override;
    // Any visible item contains the point.
    bool contains(Pos point) override;

    std::vector<Record>* records = nullptr;  // the room's vector; null until the first frame
};

class Walls : public ItemList<Wall, WallModel>
{
public:
    explicit Walls(Element* parent);

    // The ordinary routing (the wall created last first), then the press stops
    // here: sources and microphones under a wall's hit area do not get it.
    void onMouseDown(Dynamic::Event& event) override;
};

class Sources : public ItemList<Source, SourceModel>
{
public:
    explicit Sources(Element* parent);
};

class Mics : public ItemList<Mic, MicModel>
{
public:
    explicit Mics(Element* parent);

    // No listeners of its own; two passes over the microphones in list order,
    // first the handles, then the lobes, each until one stops the press: a
    // handle is found even under another microphone's lobe, and the first
    // microphone in the list wins among overlapping ones.
    void onMouseDown(Dynamic::Event& event) override;
};

} // namespace Tessaro
