#pragma once

// Tessaro::RoomItem: what a sound source (Tessaro::Source) and a microphone
// (Tessaro::Mic) have in common in the room view. An item element sits at the
// item's point with no size of its own; its children, in order: the
// directivity lobe (Elements::PfrPattern, centred on the point), the coloured
// handle (Elements::Circle, centred by the layout) and a text below it, which
// the derived class adds.
//
// A press on the handle or the lobe selects the item (Shift keeps the rest of
// the selection) and stops there, also when the item is already selected; a
// drag on the handle moves the whole selection, a drag on the lobe turns every
// selected item of its kind toward the pointer. Listeners are registered by
// the constructor. Frame (beforeDraw): reads the record under the shared hold;
// input: writes under the exclusive hold, never after a structural change in
// the same event.

#include "Circle.hpp"
#include "Element.hpp"
#include "PfrPattern.hpp"
#include "RoomModel.hpp"

struct Pattern;

namespace Tessaro
{

// orientation := the unit vector from position toward target (valid). A target
// on the position gives no direction: the orientation stays and it returns false.
bool turnToward(Pos& orientation, Pos position, Pos target);

class RoomItem : public Element
{
public:
    // The item's fields for the record's point (window px), its orientation,
    // pattern, display band and selection id: called by the derived beforeDraw.
    void placeItem(Pos position, Pos orientation, Pattern* pattern, float band, int32_t selected);

    // Any visible child contains the point.
    bool contains(Pos point) override;

    // Listeners of the lobe and the handle.
    void onLobeEnter(Dynamic::Event& event);
    void onLobeLeave(Dynamic::Event& event);
    void onHandleEnter(Dynamic::Event& event);
    void onHandleLeave(Dynamic::Event& event);
    void onLobeDown(Dynamic::Event& event);
    void onHandleDown(Dynamic::Event& event);
    void onLobeDrag(Dynamic::Event& event);
    void onHandleDrag(Dynamic::Event& event);

    bool colorsChanged = true;                                      // derive the lobe colours at the next frame
    StyleColor color;                                               // the item's colour
    StyleColor strokeTint = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.5f);  // times color: lobe outline
    StyleColor fillTint = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.05f);   // times color: lobe fill
    Elements::Circle* handle;                                       // second child
    Elements::PfrPattern* lobe;                                     // first child

protected:
    RoomItem(Element* parent, const char* elementName, StyleColor itemColor);

    // The bound record's selection id, or null while unbound.
    virtual int32_t* selectedId() = 0;
    // Turns every selected item of this kind toward a world point and marks
    // what turned dirty; true when any turned.
    virtual bool turnSelectionToward(Pos target) = 0;
    // The sources that a turn restarts, besides those it flagged itself.
    virtual RoomModel::Restart restartOnTurn() const = 0;
};

} // namespace Tessaro
