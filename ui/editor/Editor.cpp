#include "Editor.hpp"

#include "EditorHost.hpp"
#include "Engine.hpp"
#include "Input.hpp"
#include "InputCodes.hpp"
#include "Interface.hpp"
#include "InterfaceWindow.hpp"

#include <chrono>
#include <cstring>

namespace Tessaro
{

namespace
{

int64_t wallClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

Editor::Editor(EditorHost& editorHost, Engine* sharedEngine)
    : root(new InterfaceWindow(sharedEngine)),
      interface(nullptr),
      engine(sharedEngine),
      host(editorHost),
      openingSize(editorHost.windowSize())
{
    // DGL's key events carry the unshifted key: typed text comes from its
    // character input, with capitals and punctuation.
    root->event.charactersFromInput = true;
    root->on(&Element::invalidate, [this](Dynamic::Event& event) { onRootInvalidate(event); });
    interface = new Interface(root);
}

Editor::~Editor()
{
    delete root;
    root = nullptr;
    interface = nullptr;
}

template <class Route>
void Editor::routeInput(Route route)
{
    if (!engine)
        return;
    ExclusiveHold hold(engine->room.lock);
    route(root->event);
    // The whole-wall selection follows the ends here, under the exclusive hold,
    // rather than in a frame, which only reads the records.
    if (engine->room.selectWholeWalls())
        engine->markShown();
}

bool Editor::onMouse(uint32_t button, bool press)
{
    routeInput([&](Dynamic::Event& event) {
        Dynamic::routeButton(*root, event, ButtonCode::fromFramework(button), press, root->steadyClock());
        if (press)
            return;
        interface->finishMouseUp(event);
        commitEdit(event);
    });
    applyCursor();
    return true;
}

bool Editor::onMotion(double x, double y)
{
    routeInput([&](Dynamic::Event& event) {
        Dynamic::routeMotion(*root, event, static_cast<float>(x), static_cast<float>(y));
    });
    applyCursor();
    return true;
}

bool Editor::onScroll(double dx, double dy)
{
    routeInput([&](Dynamic::Event& event) {
        Dynamic::routeScroll(*root, event, static_cast<float>(dx), static_cast<float>(dy));
    });
    applyCursor();
    return true;
}

bool Editor::onKeyboard(uint32_t key, bool press)
{
    routeInput([&](Dynamic::Event& event) {
        Dynamic::routeKey(*root, event, key, press, root->steadyClock());
        if (!press)
            commitEdit(event);
    });
    return true;
}

bool Editor::onCharacterInput(uint32_t character)
{
    routeInput([&](Dynamic::Event& event) { Dynamic::routeCharacter(*root, event, character); });
    return true;
}

void Editor::onPointerLeave()
{
    routeInput([&](Dynamic::Event& event) { Dynamic::routeLeave(*root, event); });
}

void Editor::onResize(uint32_t width, uint32_t height)
{
    host.setCanvasSize(width, height);
    applyCursor();
    const auto resize = [&](Dynamic::Event& event) {
        root->width = StyleValue::pixels(static_cast<float>(width));
        root->height = StyleValue::pixels(static_cast<float>(height));
        root->invalidate(event);
    };
    if (!engine)
    {
        resize(root->event);
        return;
    }
    ExclusiveHold hold(engine->room.lock);
    resize(root->event);
}

void Editor::stateChanged(const char* key)
{
    if (key != nullptr && std::strcmp(key, "ControllerState") == 0)
        host.requestRedraw();
}

void Editor::idle()
{
    if (!engine)
        return;
    bool stale;
    {
        SharedHold hold(engine->room.lock);
        stale = engine->changeCounter != interface->frameChangeCounter ||
                engine->editGeneration != interface->frameEditGeneration;
    }
    // Records added, removed or replaced since the last frame (a new source
    // from the audio thread, a restored state: input waits for a frame), or an
    // edit that this editor has not shown yet (another editor's): ask for a frame.
    if (stale)
        host.requestRedraw();
    else
        root->flushRepaint(root->event);
}

void Editor::drawCanvas(DGL::NanoVG* context)
{
    Dynamic::Event& event = root->event;
    // Whatever was asked for so far is shown by this frame.
    root->repaintPending = false;
    if (!root->sizeApplied)
        settleSize(event);
    if (!engine)
        return;
    SharedHold hold(engine->room.lock);
    event.context = context;
    root->beforeDraw(event);
    root->layoutTree();
    root->drawTree(event);
}

void Editor::settleSize(Dynamic::Event& event)
{
    const WindowSize window = host.windowSize();
    WindowSize size = window;
    if (window == openingSize)
        size = WindowSize{static_cast<uint32_t>(root->requestedSize.width),
                          static_cast<uint32_t>(root->requestedSize.height)};
    // A request for the size the window has already would still reach the
    // host, which may then wait for a resize that never comes.
    if (size != window)
        host.setWindowSize(size.width, size.height);
    host.setCanvasSize(size.width, size.height);
    root->sizeApplied = true;
    root->width = StyleValue::pixels(static_cast<float>(size.width));
    root->height = StyleValue::pixels(static_cast<float>(size.height));
    root->invalidate(event);
    // The room view places its items by its own size, which a layout gives
    // it: without one, the first frame shows them at the corner.
    root->layoutTree();
}

void Editor::commitEdit(Dynamic::Event&)
{
    if (!engine)
        return;
    engine->room.lock.expectExclusive("Editor::commitEdit");
    if (!engine->editPending)
        return;
    engine->editPending = false;
    engine->stateId = wallClockMs();
    host.editParameter(0, true);
    commitValue = -commitValue;
    host.setParameterValue(0, static_cast<float>(commitValue));
}

void Editor::onRootInvalidate(Dynamic::Event&)
{
    host.requestRedraw();
}

void Editor::applyCursor()
{
    host.setCursor(CursorCode::toFramework(root->event.cursor));
}

} // namespace Tessaro
