// The room editor on the UI thread: one frame (beforeDraw, layout, draw) and
// one input callback (the time it holds the Engine lock exclusively, which an
// audio block may wait for), for the default room and for a room of 100 walls,
// 8 sources and 8 microphones, each with its pattern.
//
// With a display (run it under xvfb-run), frames draw through a real NanoVG
// context in a hidden window; without one, frames run everything but the
// drawing calls. Only our frame is timed, not NanoVG's GL submission.

#include "Editor.hpp"
#include "EditorHost.hpp"
#include "Engine.hpp"
#include "InterfaceWindow.hpp"

#include "Application.hpp"
#include "NanoVG.hpp"
#include "Window.hpp"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{

struct NullHost : Tessaro::EditorHost
{
    void requestRedraw() override {}
    Tessaro::WindowSize windowSize() const override { return Tessaro::WindowSize{800, 600}; }
    void setWindowSize(uint32_t, uint32_t) override {}
    void setCanvasSize(uint32_t, uint32_t) override {}
    void setCursor(DGL::MouseCursor) override {}
    void editParameter(uint32_t, bool) override {}
    void setParameterValue(uint32_t, float) override {}
};

// A hidden window's GL context with a NanoVG context in it, when there is a display.
struct Surface
{
    Surface()
        : window(app, 0, 800, 600, 1.0, false),
          scope(window),
          vg(DGL::NanoVG::CREATE_ANTIALIAS)
    {
    }
    DGL::Application app;
    DGL::Window window;
    DGL::Window::ScopedGraphicsContext scope;
    DGL::NanoVG vg;
};

Surface* surface()
{
    static std::unique_ptr<Surface> made(std::getenv("DISPLAY") != nullptr ? new Surface() : nullptr);
    return made.get();
}

enum RoomKind : int64_t { defaultRoom = 0, busyRoom = 1 };

// 100 walls in a 10 x 10 lattice, 8 sources and 8 microphones with tabulated patterns.
void fillBusyRoom(Engine& engine)
{
    RoomModel& room = engine.room;
    room.walls.clear();
    room.mics.clear();
    for (int i = 0; i < 100; ++i)
    {
        const float x = -10.0f + 2.0f * static_cast<float>(i % 10);
        const float y = -10.0f + 2.0f * static_cast<float>(i / 10);
        room.walls.emplace_back(VertexModel{{x, y, true}, 0}, VertexModel{{x + 1.5f, y + 0.5f, true}, 0});
    }
    for (int i = 0; i < 8; ++i)
    {
        SourceModel source;
        source.pos = Pos{-8.0f + 2.0f * static_cast<float>(i), 3.0f, true};
        source.type = static_cast<float>(i % 5);
        source.name = "Source (" + std::to_string(i) + ")";
        room.sources.push_back(source);
        MicModel mic;
        mic.pos = Pos{-8.0f + 2.0f * static_cast<float>(i), -3.0f, true};
        mic.type = static_cast<float>(i % 6);
        mic.channel = static_cast<float>(i + 1);
        room.mics.push_back(mic);
    }
    room.changed = true;
    engine.needsUpdate = true;
    engine.update();  // selects every record's pattern
}

struct Bench
{
    explicit Bench(RoomKind kind)
        : editor(host, &engine)
    {
        if (kind == busyRoom)
            fillBusyRoom(engine);
        else
            engine.update();
        editor.root->steadyClock = [this] { return now; };
        frame();
        frame();
    }

    // A frame, drawn when there is a display and `draw` asks for it.
    void frame(bool draw = true)
    {
        Surface* s = draw ? surface() : nullptr;
        if (s)
            s->vg.beginFrame(800, 600);
        editor.drawCanvas(s ? &s->vg : nullptr);
        if (s)
        {
            s->vg.endFrame();
            glFinish();
        }
        // Beyond the double-click interval, and no stale tree for the next event.
        now += 300 * int64_t{1000000};
        engine.room.changed = false;
    }

    // Every record selected, as after a rubber band over the whole room.
    void selectAll()
    {
        for (WallModel& wall : engine.room.walls)
            wall.selected = wall.start.selected = wall.end.selected = 1;
        for (SourceModel& source : engine.room.sources)
            source.selected = 1;
        for (MicModel& mic : engine.room.mics)
            mic.selected = 1;
    }

    NullHost host;
    Engine engine;
    Tessaro::Editor editor;
    int64_t now = 1000 * int64_t{1000000000};
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

template <class Step>
double timed(Step step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return seconds(std::chrono::steady_clock::now() - start);
}

void label(benchmark::State& state)
{
    std::string text = state.range(0) == busyRoom ? "100 walls, 8 sources, 8 mics" : "default room";
    if (!surface())
        text += " (no display: no drawing calls)";
    state.SetLabel(text);
}

void BM_Frame(benchmark::State& state)
{
    Bench bench(static_cast<RoomKind>(state.range(0)));
    Surface* s = surface();
    for (auto _ : state)
    {
        if (s)
            s->vg.beginFrame(800, 600);
        state.SetIterationTime(timed([&] { bench.editor.drawCanvas(s ? &s->vg : nullptr); }));
        if (s)
        {
            s->vg.endFrame();
            glFinish();  // the software renderer keeps up; nothing piles up between frames
        }
    }
    label(state);
}

// A pointer motion over the room (hover hit tests of every item).
void BM_MotionCallback(benchmark::State& state)
{
    Bench bench(static_cast<RoomKind>(state.range(0)));
    bool flip = false;
    for (auto _ : state)
    {
        flip = !flip;
        state.SetIterationTime(timed([&] { bench.editor.onMotion(flip ? 300.0 : 310.0, 250.0); }));
    }
    label(state);
}

// One drag step moving the whole room's selection.
void BM_DragCallback(benchmark::State& state)
{
    Bench bench(static_cast<RoomKind>(state.range(0)));
    bench.selectAll();
    const Pos p{400.0f, 300.0f, true};
    bench.editor.onMotion(p.x, p.y);
    bench.editor.onMouse(1, true);  // a press on the ground clears the selection: select again
    bench.selectAll();
    bool flip = false;
    for (auto _ : state)
    {
        flip = !flip;
        state.SetIterationTime(timed([&] { bench.editor.onMotion(p.x + (flip ? 1.0 : 0.0), p.y); }));
    }
    bench.editor.onMouse(1, false);
    label(state);
}

// The release that ends a move of the whole selection: snapping of every
// selected end, the clean-up of every wall pair and the commit.
void BM_ReleaseCallback(benchmark::State& state)
{
    Bench bench(static_cast<RoomKind>(state.range(0)));
    for (auto _ : state)
    {
        bench.frame(false);  // binds the elements again; the drawing is not what is measured
        bench.selectAll();
        bench.editor.onMotion(400.0, 300.0);
        bench.editor.onMouse(1, true);
        bench.selectAll();
        state.SetIterationTime(timed([&] { bench.editor.onMouse(1, false); }));
    }
    label(state);
}

} // namespace

BENCHMARK(BM_Frame)->Arg(defaultRoom)->Arg(busyRoom)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionCallback)->Arg(defaultRoom)->Arg(busyRoom)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragCallback)->Arg(defaultRoom)->Arg(busyRoom)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReleaseCallback)->Arg(defaultRoom)->Arg(busyRoom)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
