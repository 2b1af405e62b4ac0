#pragma once

// Element: one node of the editor's retained tree.
//
// An element carries layout style, a rectangle in window pixels (recomputed at
// every frame), the children it owns, a listener table and 22 virtual
// operations: destruction, nine input events, three hit tests, six layout
// passes, beforeDraw, draw and invalidate. Widgets (namespace Elements) and the
// room editor derive from it; an override does its own work and then calls the
// Element operation it overrides.
//
// Frame: beforeDraw over the tree (bind to records, set style), then the six
// layout passes from the root (layoutTree), then drawing (drawTree), each from
// the root; renderFrame runs the three. Input: Dynamic::Event through the root's
// event operations (see Input.hpp to feed and route framework callbacks).
//
// Threads and locks: only the host's UI thread builds, lays out, draws and
// routes; the editor holds the Engine lock around every call into the tree
// (shared for a frame, exclusive for input) and elements take no locks.
//
// Ownership: an element owns its children (deleted with it, first to last) and
// its listener functions. A WorldView adopted with adoptView is owned and freed
// after the children are gone; view pointers copied from a parent are not.

#include "Event.hpp"
#include "Style.hpp"

#include <functional>
#include <string>
#include <vector>

class Element;
class Engine;
struct WorldView;

namespace Dynamic { struct Event; }

// The handlers that key the listener table.
using ElementHandler = void (Element::*)(Dynamic::Event&);
using Listener = std::function<void(Dynamic::Event&)>;

// One row of the listener table: the functions of one handler in registration order.
struct ListenerEntry
{
    std::vector<Listener> functions;
    ElementHandler handler = nullptr;
};

class Element
{
public:
    // Appends the new element to the parent's children (when there is one) and
    // copies the parent's root, engine and debugHover; a root points to itself.
    explicit Element(Element* parent);
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Deletes the children first to last, then an adopted view record.
    virtual ~Element();

    // Input events (Dynamic::Event). Each default runs this element's listeners
    // of the same handler, then, while the event propagates, offers it to the
    // visible children from the last (drawn on top) to the first:
    //  - down: hit children, which take the event's press id;
    //  - up, scroll: hit children;
    //  - key down and up: children holding the current press id (focus);
    //  - drag: children holding the current press id, hit or not (capture);
    //  - move: captured children get a drag, others enter/move/leave by hit test;
    //  - enter, leave: hit (resp. no longer hit) children change hover state;
    //    while the pointer is off the window (event.mouse not valid), every
    //    hovered child is no longer hit.
    // Move and drag first put the element's cursor code into the event.
    virtual void onMouseDown(Dynamic::Event& event);
    virtual void onMouseUp(Dynamic::Event& event);
    virtual void onMouseMove(Dynamic::Event& event);
    virtual void onMouseDrag(Dynamic::Event& event);
    virtual void onScroll(Dynamic::Event& event);
    virtual void onKeyDown(Dynamic::Event& event);
    virtual void onKeyUp(Dynamic::Event& event);
    virtual void onMouseEnter(Dynamic::Event& event);
    virtual void onMouseLeave(Dynamic::Event& event);

    // Hit tests. contains: the rectangle, edges included. intersects: overlap
    // with a rectangle, edges included. parentRect: the parent's rectangle, or
    // all zero for the root (a root window overrides it with its own).
    virtual bool contains(Pos point);
    virtual bool intersects(float rx, float ry, float rw, float rh);
    virtual Rect parentRect();

    // Layout passes (ElementLayout.cpp), run in this order by layoutTree:
    //  measure: bottom-up content size (children flowed in a row or column,
    //    margins added; a pixel width or height wins); stored in w, h.
    //  resolveSize: top-down sizes against the parent (relative sizes, limits,
    //    a 100 % size shrunk by its set margins).
    //  positionChildren: flow children (wrapping when overflow is 3), then anchors.
    //  align: per flow line, alignX and alignY against this rectangle, then anchors.
    //  applyScroll: adds offset + scrollY to the children's y.
    //  computeContentBounds: union of the children's margin boxes.
    virtual Rect measure();
    virtual Rect resolveSize();
    virtual void positionChildren();
    virtual void align();
    virtual void computeContentBounds();
    virtual void applyScroll(float offset);

    // Frame preparation: hands the event's drawing context to each visible child
    // and calls its beforeDraw. Overrides bind to records and set style here.
    virtual void beforeDraw(Dynamic::Event& event);

    // Draws this element's own content; the default fills the background.
    // Widgets draw their content, then call this, so the background lies on top.
    virtual void draw(Dynamic::Event& event);

    // Marks the element dirty and passes the request up to the root, whose
    // override turns it into a repaint.
    virtual void invalidate(Dynamic::Event& event);

    // Appends a listener to the handler's entry (a new entry at the end of the
    // table for a handler that has none). Listeners are never removed.
    void on(ElementHandler handler, Listener function);

    // Calls the handler's listeners in registration order; nothing without an entry.
    void dispatch(ElementHandler handler, Dynamic::Event& event);

    // The six layout passes from this element, as a frame runs them from the root.
    void layoutTree();

    // Draws this element when outlined, its content, then its visible children
    // in order (first at the bottom); clears dirty.
    void drawTree(Dynamic::Event& event);

    // One frame from this root: the context into the event, beforeDraw, the
    // layout passes, this element's own drawing and drawTree of each visible child.
    void renderFrame(Dynamic::Event& event, DGL::NanoVG& context);

    // Dashed strokes in this element's context (the caller's stroke width for lines).
    void strokeDashedLine(StyleColor color, float x0, float y0, float x1, float y1, float dash, float gap);
    void strokeDashedRect(StyleColor color, float rx, float ry, float rw, float rh, float strokeWidth,
                          float dash, float gap);

    // Takes ownership of a view record: it becomes this element's view with this
    // element as its owner, and is freed after this element's children.
    void adoptView(WorldView* record);

    StyleValue left, right, top, bottom;         // anchors from the parent's edges
    StyleValue width, height;                    // size; relative: of the parent's size
    StyleValue minWidth, minHeight;              // lower limits
    StyleValue maxWidth, maxHeight;              // upper limits
    StyleValue marginLeft, marginRight;          // relative: of the element's own width
    StyleValue marginTop, marginBottom;          // relative: of the element's own height
    StyleColor borderColor;                      // when set: all four sides
    StyleValue borderWidth;                      // when set: all four sides
    BorderSide borderLeft, borderRight, borderTop, borderBottom; // per side, 1 px wide
    StyleColor background;                       // drawn over the element's content
    int32_t overflow = overflowVisible;          // an Overflow
    int32_t alignY = alignStart;                 // an Align, vertical
    int32_t alignX = alignStart;                 // an Align, horizontal
    int32_t direction = flowColumn;              // a FlowDirection
    int32_t cursor = 0;                          // cursor code while the pointer moves over it; 0 none
    std::string name = "Element";                // class name
    std::vector<ListenerEntry> listeners;        // listener table
    Element* root = nullptr;                     // root of the tree; the root points to itself
    Element* parent = nullptr;                   // null for the root
    Engine* engine = nullptr;                    // the shared Engine, copied from the parent
    WorldView* view = nullptr;                   // room view record, copied by room classes
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f; // rectangle, window px, recomputed every frame
    Rect contentBounds;                          // union of the children's margin boxes
    bool visible = true;                         // invisible subtrees are skipped
    float scrollY = 0.0f;                        // offset added to the children's y
    int32_t line = 0;                            // flow line the parent placed it on
    int32_t pressId = -1;                        // last press that reached it: focus and capture
    DGL::NanoVG* context = nullptr;              // drawing context, handed down by beforeDraw
    bool dirty = true;                           // set by invalidate, cleared once drawn
    bool debugHover = false;                     // entering and leaving toggle the outline
    bool outlined = false;                       // draw a dashed outline
    bool hovered = false;                        // the pointer was inside at the last motion
    std::vector<Element*> children;              // owned, in insertion order

private:
    bool ownsView = false;                       // view was adopted and goes with this element
};
