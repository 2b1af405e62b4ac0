#pragma once

// A headless editor on a room of its own: the real Tessaro::Editor with a
// recording stand-in for the framework, a steady clock the test moves by hand,
// and input given as DGL delivers it (buttons 1 left, 2 right, 3 middle).

#include "Editor.hpp"
#include "EditorHost.hpp"
#include "Engine.hpp"
#include "InputCodes.hpp"
#include "Interface.hpp"
#include "InterfaceWindow.hpp"
#include "Mic.hpp"
#include "Pattern.hpp"
#include "Room.hpp"
#include "Source.hpp"
#include "Wall.hpp"
#include "World.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// What the editor asked of the framework, in order per kind; its window opens
// at the framework's default size, the editor's, unless a test gives another.
struct RecordingHost : Tessaro::EditorHost
{
    void requestRedraw() override { ++redraws; }
    Tessaro::WindowSize windowSize() const override { return window; }
    void setWindowSize(uint32_t w, uint32_t h) override
    {
        windowSizes.emplace_back(w, h);
        window = Tessaro::WindowSize{w, h};
    }
    void setCanvasSize(uint32_t w, uint32_t h) override { canvasSizes.emplace_back(w, h); }
    void setCursor(DGL::MouseCursor cursor) override { cursors.push_back(cursor); }
    void editParameter(uint32_t index, bool started) override
    {
        parameterLog.push_back("edit " + std::to_string(index) + (started ? " started" : " ended"));
    }
    void setParameterValue(uint32_t index, float value) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "value %u %g", index, static_cast<double>(value));
        parameterLog.emplace_back(text);
    }

    int redraws = 0;
    Tessaro::WindowSize window{800, 600};  // the framework's window now
    std::vector<std::pair<uint32_t, uint32_t>> windowSizes;
    std::vector<std::pair<uint32_t, uint32_t>> canvasSizes;
    std::vector<DGL::MouseCursor> cursors;
    std::vector<std::string> parameterLog;  // "edit 0 started", "value 0 -1", in call order
};

namespace Mouse
{
constexpr uint32_t left = 1;    // DGL's numbers
constexpr uint32_t right = 2;
constexpr uint32_t middle = 3;
} // namespace Mouse

class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
        : editor(host, &engine)
    {
        editor.root->steadyClock = [this] { return now; };
    }

    Dynamic::Event& event() { return editor.root->event; }
    RoomModel& room() { return engine.room; }

    // A frame as the canvas runs it, without drawing calls; then time passes
    // beyond the repaint throttle and the double-click interval. The very first
    // frame places the items with the window's rectangle still empty (frames
    // place them with the last frame's layout), so the frame it asks for follows.
    void frame()
    {
        const bool first = !editor.root->sizeApplied;
        editor.drawCanvas(nullptr);
        if (first)
            editor.drawCanvas(nullptr);
        advanceMs(300);
    }
    void advanceMs(int64_t ms) { now += ms * 1000000; }

    void move(float x, float y) { editor.onMotion(x, y); }
    void press(uint32_t button = Mouse::left) { editor.onMouse(button, true); }
    void release(uint32_t button = Mouse::left) { editor.onMouse(button, false); }
    void click(float x, float y, uint32_t button = Mouse::left)
    {
        move(x, y);
        press(button);
        release(button);
    }
    // A press at (x0, y0), a drag in `steps` motions to (x1, y1), a release.
    void drag(float x0, float y0, float x1, float y1, uint32_t button = Mouse::left, int steps = 4)
    {
        move(x0, y0);
        press(button);
        for (int i = 1; i <= steps; ++i)
            move(x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(steps),
                 y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(steps));
        release(button);
    }
    void keyDown(uint32_t key) { editor.onKeyboard(key, true); }
    void keyUp(uint32_t key) { editor.onKeyboard(key, false); }
    // A printable key as DGL sends it: the key, its character, the release.
    void type(char c)
    {
        keyDown(static_cast<uint32_t>(c));
        editor.onCharacterInput(static_cast<uint32_t>(c));
        keyUp(static_cast<uint32_t>(c));
    }
    void scroll(float dx, float dy) { editor.onScroll(dx, dy); }

    // World metres to window pixels through the editor's view (after a frame).
    Pos at(float wx, float wy) { return world().view->worldToScreen(Pos{wx, wy, true}); }
    void moveTo(Pos p) { move(p.x, p.y); }
    Tessaro::World& world() { return *editor.interface->world; }
    Tessaro::Room& roomView() { return *world().room; }
    Tessaro::Wall& wallElement(size_t i) { return *static_cast<Tessaro::Wall*>(roomView().walls->children.at(i)); }
    Tessaro::Source& sourceElement(size_t i)
    {
        return *static_cast<Tessaro::Source*>(roomView().sources->children.at(i));
    }
    Tessaro::Mic& micElement(size_t i) { return *static_cast<Tessaro::Mic*>(roomView().mics->children.at(i)); }

    // An empty room; add records, then run a frame before input.
    void clearRoom()
    {
        room().walls.clear();
        room().sources.clear();
        room().mics.clear();
    }
    WallModel& addWall(float x0, float y0, float x1, float y1)
    {
        room().walls.emplace_back(VertexModel{{x0, y0, true}, 0}, VertexModel{{x1, y1, true}, 0});
        return room().walls.back();
    }
    SourceModel& addSource(float x, float y, const char* name = "Source")
    {
        SourceModel source;
        source.pos = Pos{x, y, true};
        source.name = name;
        source.pattern = omniPattern();
        room().sources.push_back(source);
        return room().sources.back();
    }
    MicModel& addMic(float x, float y)
    {
        MicModel mic;
        mic.pos = Pos{x, y, true};
        mic.pattern = omniPattern();
        room().mics.push_back(mic);
        return room().mics.back();
    }
    // A frame, then the marks cleared as the audio thread's next block and a
    // commit would.
    void ready()
    {
        frame();
        settle();
    }

    // Clears the marks an edit leaves, as the audio thread's update and a commit would.
    void settle()
    {
        room().changed = false;
        engine.needsUpdate = false;
        engine.editPending = false;
        for (WallModel& wall : room().walls)
            wall.dirty = false;
        for (SourceModel& source : room().sources)
        {
            source.dirty = false;
            source.needsImpulseResponse = false;
            source.secondsSinceCheck = 0.0f;
        }
        for (MicModel& mic : room().mics)
            mic.dirty = false;
    }

    Engine engine;
    RecordingHost host;
    Tessaro::Editor editor;
    int64_t now = 1000 * int64_t{1000000000};  // steady ns, far from 0
};
