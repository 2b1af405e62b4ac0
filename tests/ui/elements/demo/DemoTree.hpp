#pragma once

// The demo's element tree: one of every widget of the toolkit on an 800 x 600
// root, with listeners that log what reaches the labelled widgets ("press",
// "drag", "key") and, after each event, what changed ("value", "text").

#include "LineLog.hpp"
#include "Element.hpp"
#include "FrequencyCurve.hpp"

#include <functional>
#include <string>
#include <vector>

// The root: its relative lengths refer to its own rectangle, and an invalidate
// that reaches it runs its invalidate listeners (the host's repaint).
class DemoRoot : public Element
{
public:
    DemoRoot();
    Rect parentRect() override;
    void invalidate(Dynamic::Event& event) override;
};

class DemoTree
{
public:
    explicit DemoTree(TestHost::LineLog& log);
    ~DemoTree();
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    // Logs "at <label> x y w h" for every labelled widget (after a frame).
    void reportLayout();

    // Logs the values and texts that changed since the last report.
    void reportChanges();

    DemoRoot* root;

private:
    // Logs presses, drags and keys that reach the element under a label.
    void watch(Element* element, const std::string& label);

    void buildLeftPanel(Element* panel);
    void buildRightPanel(Element* panel);

    TestHost::LineLog& log;
    std::vector<std::pair<Element*, std::string>> watched;
    std::vector<std::function<void()>> reporters;
    float gain = 0.0f;          // dB, bound to the gain knob
    float level = 65.0f;        // %, bound to the level knob
    FrequencyCurve response;    // shown by the plot
};
