#pragma once

// A wall in the room view: Tessaro::Wall draws the line between its two end
// handles (Tessaro::Vertex, its children) and is hit within hitDistance pixels
// of it. A press on the line selects the wall; a press on an end selects the
// end with every end that meets it, and a double click on an end starts a new
// wall from there. Dragging an end moves the whole selection.
//
// Both bind to the records in beforeDraw (the frame, shared hold) and only read
// them there; input handlers (exclusive hold) write selection ids and move the
// selection, and touch no record after a structural change in the same event.

#include "Circle.hpp"
#include "Element.hpp"

struct VertexModel;
struct WallModel;

namespace Tessaro
{

class Vertex;

class Wall : public Element
{
public:
    explicit Wall(Element* parent);

    // Binds the two handles to the wall's ends.
    void beforeDraw(Dynamic::Event& event) override;
    // The line in the selected, hovered or normal look (chosen from the
    // selection and the pointer, and kept in color and strokeWidth).
    void draw(Dynamic::Event& event) override;
    // Within hitDistance of the line, or on a visible handle.
    bool contains(Pos point) override;
    // Entering or leaving the hit area repaints.
    void onMouseEnter(Dynamic::Event& event) override;
    void onMouseLeave(Dynamic::Event& event) override;
    // The handles first (end handle first); a press on the line, not on a
    // handle, selects a wall that is not selected yet (any button; Shift keeps
    // the rest of the selection).
    void onMouseDown(Dynamic::Event& event) override;

    // Pixels from a window point to the segment between the handles' centres
    // (to the start's centre when the segment has no length).
    float segmentDistance(Pos point) const;

    float strokeWidth = 1.0f;                                         // line width of the last draw, px
    StyleColor color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.75f);         // line colour of the last draw
    StyleColor normalColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.75f);   // neither hovered nor selected
    StyleColor hoverColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 1.0f);     // pointer within hitDistance
    StyleColor selectedColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 1.0f);  // wall or both ends selected
    float hitDistance = 10.0f;                                        // px from the line that hit it
    WallModel* record = nullptr;                                      // the bound wall
    Vertex* startHandle;                                              // first child, WallModel::start
    Vertex* endHandle;                                                // second child, WallModel::end
};

class Vertex : public Elements::Circle
{
public:
    explicit Vertex(Element* parent);

    // Centred on the end's position; opaque while the end is selected.
    void beforeDraw(Dynamic::Event& event) override;
    // Grows from 6 to 10 px while hovered.
    void onMouseEnter(Dynamic::Event& event) override;
    void onMouseLeave(Dynamic::Event& event) override;
    // Left button only: a double click starts a new wall from this end; a press
    // on an unselected end selects it and every wall end within 0.1 m of it.
    void onMouseDown(Dynamic::Event& event) override;
    // Any drag that reaches it (left or middle) moves the whole selection.
    void onMouseDrag(Dynamic::Event& event) override;

    VertexModel* record = nullptr;  // the bound wall end
};

} // namespace Tessaro
