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

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

// What the editor asked of the framework, in order per kind.
struct RecordingHost : Tessaro::EditorHost
{
    void requestRedraw() override { ++redraws; }
    void setWindowSize(uint32_t w, uint32_t h) override { windowSizes.emplace_back(w, h); }
    void setCanvasSize(uint32_t w, uint32_t h) override { canvasSizes.emplace_back(w, h); }
    void setCursor(DGL::MouseCursor cursor) override { cursors.push_back(cursor); }
    void editParameter(uint32_t index, bool started) override { edits.emplace_back(index, started); }
    void setParameterValue(uint32_t index, float value) override { values.emplace_back(index, value); }

    int redraws = 0;
    std::vector<std::pair<uint32_t, uint32_t>> windowSizes;
    std::vector<std::pair<uint32_t, uint32_t>> canvasSizes;
    std::vector<DGL::MouseCursor> cursors;
    std::vector<std::pair<uint32_t, bool>> edits;
    std::vector<std::pair<uint32_t, float>> values;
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
    // beyond the repaint throttle and the double-click interval.
    void frame()
    {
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

    Engine engine;
    RecordingHost host;
    Tessaro::Editor editor;
    int64_t now = 1000 * int64_t{1000000000};  // steady ns, far from 0
};
