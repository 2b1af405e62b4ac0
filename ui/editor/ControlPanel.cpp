/*
 * Builds the editor's right-hand column: a tab row with two tabs, and two content panels whose
 * visibility follows the tabs' active flags. A press on the row reaches Tabs first, which clears
 * both flags. It then reaches the pressed Tab, which sets its own flag and asks for a repaint. At
 * the next frame ControlPanel shows the matching panel, and each Tab restyles itself from its
 * flag.
 */
#include "ControlPanel.hpp"

#include "SourceAndMicPanel.hpp"
#include "WallsAndAtmospherePanel.hpp"

#include <utility>

namespace Tessaro
{

ControlPanel::ControlPanel(Element* parent)
    : Box(parent)
{
    name = "ControlPanel";
    width = StyleValue::pixels(220.0f);
    height = StyleValue::fraction(1.0f);
    right = StyleValue::pixels(0.0f);
    top = StyleValue::pixels(0.0f);
    alignY = alignStart;
    alignX = alignCenter;
    fill = StyleColor::rgba(0.1f, 0.1f, 0.1f, 1.0f);
    borderLeft.color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f);
    // Built in this order, which the header's first, second and third child notes rely on.
    tabs = new Tabs(this);
    sourceAndMicPanel = new SourceAndMicPanel(this);
    wallsAndAtmospherePanel = new WallsAndAtmospherePanel(this);
}

void ControlPanel::beforeDraw(Dynamic::Event& event)
{
    // Read from the tab flags at every frame, so switching tabs needs no call here, only the
    // repaint the pressed tab asks for.
    sourceAndMicPanel->visible = tabs->sourceMicTab->active;
    wallsAndAtmospherePanel->visible = tabs->wallsAtmosphereTab->active;
    Box::beforeDraw(event);
}

void ControlPanel::onMouseDown(Dynamic::Event& event)
{
    Box::onMouseDown(event);
    // Cleared only after the base call, so the column's own children still receive the event.
    event.propagate = false;
}

void ControlPanel::onMouseUp(Dynamic::Event& event)
{
    Box::onMouseUp(event);
    event.propagate = false;
}

void ControlPanel::onScroll(Dynamic::Event& event)
{
    Box::onScroll(event);
    event.propagate = false;
}

Tabs::Tabs(Element* parent)
    : Box(parent)
{
    name = "Tabs";
    width = StyleValue::fraction(1.0f);
    direction = flowRow;
    alignY = alignCenter;
    alignX = alignStart;
    borderBottom.color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f);
    sourceMicTab = new Tab(this, "Source / Mic");
    // Starts active, so the first frame shows the Source / Mic panel.
    sourceMicTab->active = true;
    wallsAtmosphereTab = new Tab(this, "Walls / Atmosphere");
}

void Tabs::onMouseDown(Dynamic::Event& event)
{
    // Must run before the base call, whose routing then reaches the pressed tab so it sets its own
    // flag; in the other order, that flag would be cleared again.
    sourceMicTab->active = false;
    wallsAtmosphereTab->active = false;
    Box::onMouseDown(event);
}

Tab::Tab(Element* parent, std::string tabTitle)
    : Box(parent),
      title(std::move(tabTitle))
{
    name = "Tab";
    alignX = alignCenter;
    alignY = alignCenter;
    borderRight.color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f);
    borderBottom.color = StyleColor::rgba(0.1f, 0.1f, 0.1f, 1.0f);
    borderBottom.width = StyleValue::pixels(2.0f);
    background = normalBackground;
    titleText = new Elements::Text(this);
    titleText->color = textColor;
    titleText->marginLeft = StyleValue::pixels(8.0f);
    titleText->marginRight = StyleValue::pixels(8.0f);
    titleText->marginTop = StyleValue::pixels(6.0f);
    titleText->marginBottom = StyleValue::pixels(6.0f);
    titleText->size = 6.0f;
    titleText->text = title;
    titleText->on(&Element::onMouseEnter, [this](Dynamic::Event& event) { redrawOnEnter(event); });
    titleText->on(&Element::onMouseLeave, [this](Dynamic::Event& event) { redrawOnLeave(event); });
}

void Tab::onMouseDown(Dynamic::Event& event)
{
    active = true;
    invalidate(event);
    Box::onMouseDown(event);
}

void Tab::onMouseEnter(Dynamic::Event& event)
{
    background = hoverBackground;
    invalidate(event);
    Box::onMouseEnter(event);
}

void Tab::onMouseLeave(Dynamic::Event& event)
{
    background = normalBackground;
    invalidate(event);
    Box::onMouseLeave(event);
}

void Tab::beforeDraw(Dynamic::Event& event)
{
    if (active)
    {
        // At every frame, an active tab drops any hover background left over from before the
        // press.
        background = normalBackground;
        cursor = 0;
        borderBottom.color.a = 1.0f;
        titleText->color.a = textColor.a;
    }
    else
    {
        borderBottom.color.a = 0.0f;
        cursor = 4;
        // With the 0.8 alpha of textColor, an inactive title draws at 0.4.
        titleText->color.a = textColor.a / 2.0f;
    }
    titleText->printf(title.c_str());
    Box::beforeDraw(event);
}

void Tab::redrawOnEnter(Dynamic::Event& event)
{
    invalidate(event);
}

void Tab::redrawOnLeave(Dynamic::Event& event)
{
    invalidate(event);
}

} // namespace Tessaro
