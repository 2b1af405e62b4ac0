#pragma once

// The control panels driven through the headless editor: where their elements
// lie after a frame, knob turns by dragging the dial, the tabs.

#include "ControlPanel.hpp"
#include "EditorFixture.hpp"
#include "FunctionEditor.hpp"
#include "Knob.hpp"
#include "PfrPlot.hpp"
#include "SourceAndMicPanel.hpp"
#include "WallsAndAtmospherePanel.hpp"

#include <string>

class PanelTest : public EditorTest
{
protected:
    Tessaro::ControlPanel& controlPanel() { return *editor.interface->controlPanel; }
    Tessaro::SourceAndMicPanel& sourceAndMic() { return *controlPanel().sourceAndMicPanel; }
    Tessaro::WallsAndAtmospherePanel& wallsAndAtmosphere() { return *controlPanel().wallsAndAtmospherePanel; }

    static Pos centre(const Element& element)
    {
        return Pos{element.x + element.w / 2.0f, element.y + element.h / 2.0f, true};
    }

    // The derived tables the panels read (the atmosphere, baked patterns), as
    // the audio thread's update leaves them.
    void updateEngine() { engine.update(); }

    // A press on the dial's centre, a drag by (dx, dy) pixels, the release.
    void turn(Elements::Knob& knob, float dx, float dy)
    {
        const Pos at = centre(*knob.dial);
        drag(at.x, at.y, at.x + dx, at.y + dy);
    }

    void clickOn(const Element& element)
    {
        const Pos at = centre(element);
        click(at.x, at.y);
    }

    void openWallsTab()
    {
        clickOn(*controlPanel().tabs->wallsAtmosphereTab);
        frame();
    }

    // A click on a room item's point (Shift held: added to the selection).
    void select(Pos world, bool add = false)
    {
        if (add)
            keyDown(KeyCode::shift);
        moveTo(at(world.x, world.y));
        press();
        release();
        if (add)
            keyUp(KeyCode::shift);
    }

    static std::string shown(const Elements::Knob& knob) { return knob.valueText->text; }

    bool committed() const
    {
        for (const std::string& line : host.parameterLog)
            if (line.rfind("value 0 ", 0) == 0)
                return true;
        return false;
    }
};
