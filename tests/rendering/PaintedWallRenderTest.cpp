// The walls and atmosphere panel's brush heard through the plug-in: painting
// every wall's reflectivity down in a headless editor on the shared room, and
// committing it at the release, shortens the room's decay in the next render.

#include "ControlPanel.hpp"
#include "EditorFixture.hpp"
#include "FunctionEditor.hpp"
#include "HostedRoom.hpp"
#include "WallsAndAtmospherePanel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Rendering;

namespace
{

// Energy of the output 0.1 to 0.4 s after the impulse, over that of its first
// 0.1 s (the direct sound and the early reflections).
double lateToEarlyEnergy(const std::vector<float>& out, size_t impulseAt)
{
    auto energy = [&](size_t from, size_t to) {
        double sum = 0.0;
        for (size_t k = from; k < std::min(to, out.size()); ++k)
            sum += double(out[k]) * double(out[k]);
        return sum;
    };
    return energy(impulseAt + 4800, impulseAt + 19200) / energy(impulseAt, impulseAt + 4800);
}

// The impulse after any restart has been checked for (every 0.25 s) and its new
// response faded in, and 0.5 s of what follows on output 1.
std::vector<float> renderImpulse(HostedInstance& instance)
{
    instance.render(std::vector<float>(2 * kAfterFade, 0.0f), 512);
    return instance.render(impulse(0.5f), 512)[0];
}

void pointAt(const Element& element, Tessaro::Editor& editor)
{
    editor.onMotion(element.x + element.w / 2.0f, element.y + element.h / 2.0f);
}

} // namespace

TEST(PaintedWallRender, ReflectivityPaintedDownInTheEditorShortensTheDecay)
{
    TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
    HostedInstance instance(module);
    setRoom(instance, {0.0f, 0.0f, true}, {{{2.0f, 1.0f, true}, 1.0f}}, 22.0f, true);
    const double before = lateToEarlyEnergy(renderImpulse(instance), 0);

    Engine& engine = Engine::instance();
    {
        ExclusiveHold hold(engine.room.lock);
        engine.view = ViewTransform{{5.0f, 0.0f, true}, {10.0f, -10.0f, true}};  // the whole room left of the panel
    }
    RecordingHost host;
    Tessaro::Editor editor(host, &engine);
    editor.drawCanvas(nullptr);
    editor.drawCanvas(nullptr);

    // Every wall of the default room, by a click on its middle (Shift adds).
    const Pos middles[] = {{0.0f, 10.0f, true}, {12.5f, 0.0f, true}, {0.0f, -10.0f, true}, {-12.5f, 0.0f, true}};
    editor.onKeyboard(KeyCode::shift, true);
    for (Pos middle : middles)
    {
        const Pos at = editor.interface->world->view->worldToScreen(middle);
        editor.onMotion(at.x, at.y);
        editor.onMouse(1, true);
        editor.onMouse(1, false);
    }
    editor.onKeyboard(KeyCode::shift, false);
    Tessaro::ControlPanel& panel = *editor.interface->controlPanel;
    pointAt(*panel.tabs->wallsAtmosphereTab, editor);
    editor.onMouse(1, true);
    editor.onMouse(1, false);
    editor.drawCanvas(nullptr);
    ASSERT_EQ(panel.wallsAndAtmospherePanel->reflectivityEditor->targets.size(), 4u);

    // A stroke along the bottom of the reflectivity plot, left to right and back.
    host.parameterLog.clear();
    Elements::Plot& plot = *panel.wallsAndAtmospherePanel->reflectivityEditor->plot;
    pointAt(plot, editor);
    editor.onMouse(1, true);
    for (int i = 0; i <= 160; ++i)
    {
        const float u = i <= 80 ? float(i) / 80.0f : float(160 - i) / 80.0f;
        editor.onMotion(plot.x + u * plot.w, plot.y + plot.h);
    }
    editor.onMouse(1, false);
    ASSERT_FALSE(host.parameterLog.empty());  // committed at the release
    {
        SharedHold hold(engine.room.lock);
        for (const WallModel& wall : engine.room.walls)
            for (const Pos& point : wall.reflectivity.points)
                ASSERT_LT(point.y, 0.3f);
    }

    const double after = lateToEarlyEnergy(renderImpulse(instance), 0);
    EXPECT_LT(after, 0.5 * before) << "late/early energy before " << before << ", after " << after;
}
