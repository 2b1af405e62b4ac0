#include "TessaroUI.hpp"

#include "Editor.hpp"
#include "TessaroPlugin.hpp"

#include <GL/gl.h>

START_NAMESPACE_DISTRHO

TessaroUI::TessaroUI()
    : UI(0, 0, true),
      canvas(nullptr),
      plugin(static_cast<TessaroPlugin*>(getPluginInstancePointer())),
      engine(plugin != nullptr ? plugin->engine : nullptr),
      editor(nullptr)
{
    setGeometryConstraints(TESSARO_UI_MINIMUM_WIDTH, TESSARO_UI_MINIMUM_HEIGHT, false, false, false);
    canvas = new MyCanvas(this);
    // The window already has the editor's size: so has the canvas, from the first frame on.
    canvas->setSize(getWidth(), getHeight());
    editor = new Tessaro::Editor(*this, engine);
    canvas->drawCallback = [this](DGL::NanoVG& context) { editor->drawCanvas(&context); };
}

TessaroUI::~TessaroUI()
{
    canvas->drawCallback = nullptr;
    delete editor;
    editor = nullptr;
    delete canvas;
    canvas = nullptr;
}

void TessaroUI::onDisplay()
{
    if (displayed)
        return;
    displayed = true;
    // Mesa's software renderer keeps the buffer size it found when the context
    // was first made current (the window's opening size) until the first
    // buffer swap, so a host's set_size before the first frame would have that
    // frame drawn cut off at the old size. Binding another draw buffer makes it
    // look at the window again.
    glDrawBuffer(GL_FRONT);
    glDrawBuffer(GL_BACK);
}

bool TessaroUI::onKeyboard(const KeyboardEvent& ev)
{
    return editor->onKeyboard(ev.key, ev.press);
}

bool TessaroUI::onCharacterInput(const CharacterInputEvent& ev)
{
    return editor->onCharacterInput(ev.character);
}

bool TessaroUI::onMouse(const MouseEvent& ev)
{
    return editor->onMouse(ev.button, ev.press);
}

bool TessaroUI::onMotion(const MotionEvent& ev)
{
    return editor->onMotion(ev.pos.getX(), ev.pos.getY());
}

bool TessaroUI::onScroll(const ScrollEvent& ev)
{
    return editor->onScroll(ev.delta.getX(), ev.delta.getY());
}

void TessaroUI::onPointerLeave()
{
    editor->onPointerLeave();
}

void TessaroUI::onResize(const ResizeEvent& ev)
{
    // The framework's part tells the host of the new size.
    UI::onResize(ev);
    if (editor != nullptr)
        editor->onResize(ev.size.getWidth(), ev.size.getHeight());
}

void TessaroUI::stateChanged(const char* key, const char*)
{
    editor->stateChanged(key);
}

void TessaroUI::uiIdle()
{
    editor->idle();
}

void TessaroUI::requestRedraw()
{
    repaint();
}

Tessaro::WindowSize TessaroUI::windowSize() const
{
    const Window& window = getWindow();
    return Tessaro::WindowSize{window.getWidth(), window.getHeight()};
}

void TessaroUI::setWindowSize(uint32_t width, uint32_t height)
{
    setSize(width, height);
}

void TessaroUI::setCanvasSize(uint32_t width, uint32_t height)
{
    canvas->setSize(width, height);
}

void TessaroUI::setCursor(DGL::MouseCursor cursor)
{
    getWindow().setCursor(cursor);
}

void TessaroUI::editParameter(uint32_t index, bool started)
{
    UI::editParameter(index, started);
}

void TessaroUI::setParameterValue(uint32_t index, float value)
{
    UI::setParameterValue(index, value);
}

UI* createUI()
{
    return new TessaroUI();
}

END_NAMESPACE_DISTRHO
