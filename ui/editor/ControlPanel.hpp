#pragma once

// The control panel: the 220-pixel column at the right edge of the editor
// window, over the room view. At its top two tabs, "Source / Mic" and
// "Walls / Atmosphere"; below them the panel of each tab, shown while its tab
// is active. Presses, releases and scrolls over the column stop here, so none
// reaches the room view behind it.
//
// A press on the tab row deactivates both tabs before the pressed tab
// activates itself: a press beside the tabs leaves both inactive and hides
// both panels until a tab is pressed.
//
// UI thread: input operations under the editor's exclusive hold of the Engine
// lock, beforeDraw and draw under the shared hold.

#include "Box.hpp"
#include "Text.hpp"

#include <string>

namespace Tessaro
{

class SourceAndMicPanel;
class Tab;
class Tabs;
class WallsAndAtmospherePanel;

// The column: anchored to the top right corner, full height, dark, with a
// faint left border. Builds its tabs and the two panels.
class ControlPanel : public Elements::Box
{
public:
    explicit ControlPanel(Element* parent);

    // Shows the panel of the active tab (none when no tab is active).
    void beforeDraw(Dynamic::Event& event) override;

    // The ordinary routing, then the event stops here.
    void onMouseDown(Dynamic::Event& event) override;
    void onMouseUp(Dynamic::Event& event) override;
    void onScroll(Dynamic::Event& event) override;

    Tabs* tabs;                                        // first child
    SourceAndMicPanel* sourceAndMicPanel;              // second child
    WallsAndAtmospherePanel* wallsAndAtmospherePanel;  // third child
};

// The row of the two tabs, with a faint bottom line.
class Tabs : public Elements::Box
{
public:
    explicit Tabs(Element* parent);

    // Both tabs inactive, then the ordinary routing (the pressed tab activates).
    void onMouseDown(Dynamic::Event& event) override;

    Tab* sourceMicTab;         // "Source / Mic", active at start
    Tab* wallsAtmosphereTab;   // "Walls / Atmosphere"
};

// One tab: its title centred, a faint right border and a dark 2-pixel bottom
// border that hides the row's line under the active tab. An inactive tab shows
// a hand, a dimmed title and a light background while hovered.
class Tab : public Elements::Box
{
public:
    Tab(Element* parent, std::string title);

    // Becomes the active tab.
    void onMouseDown(Dynamic::Event& event) override;
    // Hover background on entering, normal background on leaving.
    void onMouseEnter(Dynamic::Event& event) override;
    void onMouseLeave(Dynamic::Event& event) override;
    // The active or inactive look, and the title.
    void beforeDraw(Dynamic::Event& event) override;

    // Listeners on the title text: a repaint when the pointer enters or leaves it.
    void redrawOnEnter(Dynamic::Event& event);
    void redrawOnLeave(Dynamic::Event& event);

    Elements::Text* titleText;                                          // the title (child)
    std::string title;                                                  // set into the title text
    bool active = false;                                                // the selected tab
    StyleColor textColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.8f);    // title colour (active alpha)
    StyleColor normalBackground = StyleColor::rgba(0.0f, 0.0f, 0.0f, 0.0f); // not hovered, or active
    StyleColor hoverBackground = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.1f);  // hovered
};

} // namespace Tessaro
