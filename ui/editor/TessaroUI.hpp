#pragma once

// DISTRHO::TessaroUI: the plug-in's editor window, created by the framework
// (createUI) for every editor the host opens, on the host's UI thread. Several
// may be open on the same shared room at once, one per plug-in instance.
//
// It reaches the process-wide Engine through its plug-in object (the
// framework's direct access), draws through its canvas, a NanoVG sub-widget,
// and hands every framework callback to its Tessaro::Editor, which owns the
// element tree; for the editor it is the EditorHost that turns requests into
// DPF's window, cursor and parameter calls.
//
// Closing the editor destroys it: the element tree first (its logo image lives
// in the canvas's context, which the framework makes current for the
// deletion), then the canvas with its context.

#include "DistrhoUI.hpp"

#include "Canvas.hpp"
#include "EditorHost.hpp"

class Engine;

namespace Tessaro { class Editor; }

START_NAMESPACE_DISTRHO

class TessaroPlugin;

class TessaroUI : public UI, private Tessaro::EditorHost
{
public:
    // The drawing surface: a NanoVG sub-widget that calls its draw callback
    // (TessaroUI's frame) with its own context.
    class MyCanvas : public Elements::Canvas
    {
    public:
        using Elements::Canvas::Canvas;
    };

    // The window opens at the framework's default size, the editor's 800 x 600
    // (DistrhoPluginInfo.h), and the canvas fills it; a host that resizes it
    // keeps to the minimum size given there.
    TessaroUI();
    ~TessaroUI() override;

protected:
    // Drawing goes through the canvas; the first display only makes sure the
    // frame's buffer has the window's size.
    void onDisplay() override;

    bool onKeyboard(const KeyboardEvent& ev) override;
    bool onCharacterInput(const CharacterInputEvent& ev) override;
    bool onMouse(const MouseEvent& ev) override;
    bool onMotion(const MotionEvent& ev) override;
    bool onScroll(const ScrollEvent& ev) override;
    void onResize(const ResizeEvent& ev) override;
    void onPointerLeave() override;

    // Parameter 0 is only the commit's signal: nothing to show.
    void parameterChanged(uint32_t, float) override {}
    // A restored "ControllerState" repaints.
    void stateChanged(const char* key, const char* value) override;
    void uiIdle() override;

private:
    void requestRedraw() override;
    Tessaro::WindowSize windowSize() const override;
    void setWindowSize(uint32_t width, uint32_t height) override;
    void setCanvasSize(uint32_t width, uint32_t height) override;
    void setCursor(DGL::MouseCursor cursor) override;
    void editParameter(uint32_t index, bool started) override;
    void setParameterValue(uint32_t index, float value) override;

public:
    MyCanvas* canvas;            // owned; deleted after the editor's tree
    TessaroPlugin* plugin;       // this editor's plug-in object; not owned
    Engine* engine;              // the plug-in's shared engine; not owned; null without a plug-in
    Tessaro::Editor* editor;     // owned; the element tree and the callbacks' bodies
    bool displayed = false;      // the window has been displayed once

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessaroUI)
};

END_NAMESPACE_DISTRHO
