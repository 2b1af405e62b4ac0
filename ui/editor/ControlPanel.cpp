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
    tabs = new Tabs(this);
    sourceAndMicPanel = new SourceAndMicPanel(this);
    wallsAndAtmospherePanel = new WallsAndAtmospherePanel(this);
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
    sourceMicTab->active = true;
    wallsAtmosphereTab = new Tab(this, "Walls / Atmosphere");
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
}

} // namespace Tessaro
