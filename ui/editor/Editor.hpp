#pragma once

// Tessaro::Editor: the room editor behind DISTRHO::TessaroUI. It owns the
// element tree (root Tessaro::InterfaceWindow, below it Tessaro::Interface with
// the room view and the control panel), feeds every framework callback into the
// tree, draws frames and commits edits to the host. It reaches the framework
// only through an EditorHost, so the plug-in's editor and the headless tests
// run the same code.
//
// Threads and holds: UI thread only. Every input callback and the resize hold
// the Engine lock exclusively for their whole run (routing, the both-ends rule,
// the commit); a frame holds it shared from before the first beforeDraw to
// after the last draw; idle holds it shared for one comparison. No hold spans
// two callbacks. An editor without an Engine (a plug-in object without one)
// draws nothing and takes no input.

#include "EditorHost.hpp"

#include <cstdint>

class Engine;

namespace DGL { class NanoVG; }
namespace Dynamic { struct Event; }

namespace Tessaro
{

class Interface;
class InterfaceWindow;

class Editor
{
public:
    // Builds the whole tree. Draws nothing and takes no lock: the framework may
    // build an editor only to learn its size.
    Editor(EditorHost& host, Engine* engine);
    // Frees the tree (with the logo's image: the canvas's context must be current).
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Input callbacks with the framework's values. Mouse buttons as DGL numbers
    // them (1 left, 2 right, 3 middle); positions in window pixels. A button or
    // key release commits the edit it ends. All return true: the editor always
    // takes the event.
    bool onMouse(uint32_t button, bool press);
    bool onMotion(double x, double y);
    bool onScroll(double dx, double dy);
    bool onKeyboard(uint32_t key, bool press);
    // The character a key typed (Shift and layout applied), for text fields.
    bool onCharacterInput(uint32_t character);

    // The pointer left the window: hovered elements draw normal again (after a
    // held button's release, when the pointer is still out).
    void onPointerLeave();

    // The window's new size: the canvas follows, the tree is laid out anew.
    void onResize(uint32_t width, uint32_t height);

    // A restored state: "ControllerState" repaints (the plug-in has applied it).
    void stateChanged(const char* key);

    // The framework's idle: a frame when the room changed since the last one
    // (Engine::changeCounter or Engine::editGeneration moved: records added,
    // removed or restored, an edit in any editor), else a remembered repaint
    // request once the throttle allows it; nothing when nothing is new.
    void idle();

    // One frame through the canvas's context (null: everything but the drawing
    // calls, as the headless tests run it). The first frame settles the
    // window's size: the one the host gave it when the host resized it since
    // it opened (a CLAP host restoring a saved size), else the root's
    // requestedSize, whatever the framework's scale made of the opening size.
    // It asks the host for a resize only when the window has another size.
    void drawCanvas(DGL::NanoVG* context);

    // The commit at the end of a release: when an edit is pending, a new state
    // id (wall-clock ms) and parameter 0 flipped to -1, +1, -1 ... with an edit
    // notice. The caller holds the lock exclusively.
    void commitEdit(Dynamic::Event& event);

    // The root's invalidate listener: the framework's redraw request.
    void onRootInvalidate(Dynamic::Event& event);

    InterfaceWindow* root;          // owned; the whole tree
    Interface* interface;           // the root's child holding room view and panel; owned by the tree
    Engine* engine;                 // the shared engine; not owned; may be null
    int32_t commitValue = 1;        // sign flips at every commit; sent as parameter 0

private:
    // Routes one input event under the exclusive hold (nothing without an engine).
    template <class Route>
    void routeInput(Route route);
    void applyCursor();
    void settleSize(Dynamic::Event& event);

    EditorHost& host;
    WindowSize openingSize;         // the window's size when the editor was built
};

} // namespace Tessaro
