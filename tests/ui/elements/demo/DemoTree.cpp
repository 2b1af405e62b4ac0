/*
 * Builds the demo's widget tree under an 800 x 600 root and keeps two kinds of bookkeeping for the
 * log. Construction adds a background grid and two panels, filling the left with a logo, a text
 * input, knobs, circles and a button, and the right with a frequency plot, a polar plot and two
 * pattern lobes. watch attaches logging listeners to chosen elements and records them in call
 * order for reportLayout, whose positions only mean something once a frame has laid the tree out.
 * reportChanges runs closures that each remember the last value they logged.
 */
#include "DemoTree.hpp"

#include "Box.hpp"
#include "Circle.hpp"
#include "DemoLogo.hpp"
#include "Grid.hpp"
#include "InputCodes.hpp"
#include "Knob.hpp"
#include "PatternTables.hpp"
#include "PfrPattern.hpp"
#include "Plot.hpp"
#include "PolarPlot.hpp"
#include "Svg.hpp"
#include "Text.hpp"
#include "TextInput.hpp"
#include "VerticalSpacer.hpp"

#include <cmath>

namespace
{

StyleValue px(float v) { return StyleValue::pixels(v); }
StyleValue frac(float v) { return StyleValue::fraction(v); }

// A fixed-pixel panel with a dark fill and a translucent border that centres its children
// horizontally; the caller sets anything else, such as the right panel's border width.
Elements::Box* panel(Element* parent, float left, float top, float width, float height)
{
    auto* box = new Elements::Box(parent);
    box->left = px(left);
    box->top = px(top);
    box->width = px(width);
    box->height = px(height);
    box->fill = StyleColor::rgba(0.12f, 0.12f, 0.14f, 1.0f);
    box->borderColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.3f);
    box->alignX = alignCenter;
    return box;
}

Elements::Circle* rowCircle(Element* parent, float radius, StyleColor fill, StyleColor stroke)
{
    auto* circle = new Elements::Circle(parent);
    circle->center = Pos{std::nanf(""), std::nanf(""), false}; // flowed, not anchored
    circle->radius = radius;
    circle->fill = fill;
    circle->stroke = stroke;
    circle->strokeWidth = StyleValue::fraction(0.25f);
    circle->marginLeft = px(8);
    circle->marginRight = px(8);
    return circle;
}

} // namespace

// A null parent makes this the top of the tree; its fixed 800 x 600 matches the window's size.
DemoRoot::DemoRoot()
    : Element(nullptr)
{
    name = "Hello World";
    width = px(800);
    height = px(600);
}

Rect DemoRoot::parentRect()
{
    return Rect{x, y, w, h};
}

// Marks the root dirty first and then runs the listeners registered for invalidate, such as the
// host's repaint.
void DemoRoot::invalidate(Dynamic::Event& event)
{
    dirty = true;
    dispatch(&Element::invalidate, event);
}

DemoTree::DemoTree(TestHost::LineLog& demoLog)
    : root(new DemoRoot),
      log(demoLog)
{
    auto* grid = new Elements::Grid(root);
    grid->left = px(0);
    grid->top = px(0);
    grid->width = frac(1.0f);
    grid->height = frac(1.0f);
    grid->scale = Pos{40.0f, 40.0f, true};
    // Origin (400, 300) is the centre of the 800 x 600 root, so the grid's lines sit at 40 px
    // steps from the middle.
    grid->origin = Pos{400.0f, 300.0f, true};
    grid->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.08f);

    // The panels leave 20 px on every side: the left one spans x 20 to 380 and the right one 400
    // to 780, both y 20 to 580.
    buildLeftPanel(panel(root, 20, 20, 360, 560));
    Elements::Box* right = panel(root, 400, 20, 380, 560);
    right->borderWidth = px(2);
    // Watched after buildLeftPanel has run, so in reportLayout the right panel follows the left
    // panel's logo, name, gain-dial, small-circle and button.
    watch(right, "right-panel");
    buildRightPanel(right);
}

void DemoTree::buildLeftPanel(Element* left)
{
    auto* logo = new Elements::Svg(left);
    logo->source = demoLogoSvg();
    logo->width = px(256);
    logo->height = px(48);
    logo->marginTop = px(12);
    watch(logo, "logo");
    new Elements::VerticalSpacer(left, px(12));

    auto* title = new Elements::Text(left);
    title->text = "Element toolkit";
    title->size = 9;
    new Elements::VerticalSpacer(left, px(12));

    auto* name = new Elements::TextInput(left);
    name->width = px(240);
    name->height = px(28);
    watch(name, "name");
    // last starts empty, so the first report logs only once the field holds text, and each later
    // change is logged once.
    reporters.push_back([this, name, last = std::string()]() mutable {
        if (name->value->text != last)
        {
            last = name->value->text;
            log.line("text name %s", last.c_str());
        }
    });
    new Elements::VerticalSpacer(left, px(16));

    auto* knobs = new Elements::Box(left);
    knobs->direction = flowRow;
    knobs->width = frac(1.0f);
    knobs->alignX = alignCenter;
    auto* gainKnob = new Elements::Knob(knobs, "Gain", " dB", -60, 12, 0, 1, 3);
    gainKnob->width = frac(0.4f);
    auto* levelKnob = new Elements::Knob(knobs, "Level", "%", 0, 100, 65, 1, 3);
    levelKnob->width = frac(0.4f);
    levelKnob->valueLabels = {{0, "off"}, {65, "usual"}, {100, "full"}};
    gainKnob->bind(&gain);
    levelKnob->bind(&level);
    watch(gainKnob->dial, "gain-dial");
    // last is copied from gain at construction (0), so the first change away from 0 is logged. The
    // level knob has no reporter, so its changes reach level but are never logged.
    reporters.push_back([this, last = gain]() mutable {
        if (gain != last)
        {
            last = gain;
            log.line("value gain %.2f", gain);
        }
    });
    new Elements::VerticalSpacer(left, px(16));

    auto* circles = new Elements::Box(left);
    circles->direction = flowRow;
    circles->alignY = alignCenter;
    // Only the first circle is watched; the other two appear only in the drawing.
    watch(rowCircle(circles, 10, StyleColor::rgba(0.9f, 0.4f, 0.3f, 1), StyleColor{}), "small-circle");
    rowCircle(circles, 14, StyleColor::rgba(0.3f, 0.7f, 0.5f, 1), StyleColor::rgba(1, 1, 1, 0.9f));
    rowCircle(circles, 18, StyleColor{}, StyleColor::rgba(0.9f, 0.8f, 0.3f, 1));
    new Elements::VerticalSpacer(left, px(16));

    auto* button = new Elements::Box(left);
    button->width = px(200);
    button->height = px(40);
    button->fill = StyleColor::rgba(0.16f, 0.44f, 0.6f, 1.0f);
    button->borderColor = StyleColor::rgba(1, 1, 1, 0.6f);
    button->alignX = alignCenter;
    button->alignY = alignCenter;
    // The host applies the event's cursor after mouse input, which is how this hand cursor reaches
    // the window.
    button->cursor = CursorCode::hand;
    auto* caption = new Elements::Text(button);
    caption->text = "Press me";
    caption->size = 7;
    watch(button, "button");
}

void DemoTree::buildRightPanel(Element* right)
{
    const float pi = 3.14159265f;

    auto* plot = new Elements::Plot(right);
    plot->height = px(150);
    plot->marginLeft = px(8);
    plot->marginRight = px(8);
    plot->marginTop = px(8);
    plot->xMax = 24000;
    plot->xExponent = 0.5f;
    plot->yMax = 1;
    plot->xGrid = {1000, 4000, 10000};
    plot->yGrid = {0.25f, 0.5f, 0.75f};
    plot->xLabels = {{1000, "1k"}, {4000, "4k"}, {10000, "10k"}};
    plot->yLabels = {{0.5f, "50 %"}};
    plot->fontSize = 5;
    response.points.clear();
    for (int i = 0; i < 12; ++i)
    {
        // i * i / 121 crowds the points at low frequencies: i = 1 gives about 198 Hz, i = 6 about
        // 7140 Hz and i = 11 exactly 24000 Hz, the plot's xMax. The levels stay between 0.1 and
        // 0.9, inside yMax.
        const float hz = 24000.0f * static_cast<float>(i * i) / 121.0f;
        response.points.push_back(Pos{hz, 0.5f + 0.4f * std::cos(static_cast<float>(i) * 0.7f), true});
    }
    // The plot keeps a pointer to this member, so response has to outlive the plot.
    plot->curve = &response;
    watch(plot, "plot");
    new Elements::VerticalSpacer(right, px(12));

    auto* polar = new Elements::PolarPlot(right);
    polar->height = px(200);
    polar->valueMin = -20;
    polar->valueMax = 0;
    polar->spokeFrom = -15;
    polar->spokeTo = 0;
    polar->rings = {-15, -10, -5, 0};
    polar->ringLabels = {{-5, "-5 dB"}, {-10, "-10 dB"}, {-15, "-15 dB"}};
    polar->angleLabelValue = -2;
    polar->angleLabels = {{0, "0"}, {pi / 2, "+90"}, {pi, "180"}, {3 * pi / 2, "-90"}};
    polar->gridColor = StyleColor::rgba(1, 1, 1, 0.2f);
    // Angle 0 on a slanted ray, with no label on it: the screenshot test looks
    // along that ray for a seam in the fill.
    polar->rotation = 0.3f;
    polar->ringLabelAngle = pi / 2;
    // Twelve spokes, one every 30 degrees from 0 to 330.
    for (int k = 0; k < 12; ++k)
        polar->spokes.push_back(static_cast<float>(k) * pi / 6);
    const Pattern* cardioid = micPattern(1);
    for (size_t j = 0; j < polar->curve.points.size(); ++j)
    {
        // Dividing by 99 puts the 100th point, if the curve has that many, at 2 pi, so the outline
        // closes on angle 0.
        const float a = 2 * pi * static_cast<float>(j) / 99.0f;
        polar->curve.points[j] = Pos{a, cardioid->levelAt(a, 1000.0f), true};
    }
    watch(polar, "polar");
    new Elements::VerticalSpacer(right, px(12));

    auto* lobes = new Elements::Box(right);
    lobes->width = frac(1.0f);
    lobes->height = px(150);
    lobes->fill = StyleColor::rgba(0, 0, 0, 0.3f);
    // Each lobe is a zero-sized element anchored at a fraction of the lobes box's width and half
    // its height, with its pattern drawn 110 px across around that point; the fill repeats the
    // stroke colour at 0.2 alpha.
    const auto lobe = [&](Pattern* pattern, float leftFraction, float rotation, StyleColor stroke) {
        auto* l = new Elements::PfrPattern(lobes);
        l->left = frac(leftFraction);
        l->top = frac(0.5f);
        l->width = px(0);
        l->height = px(0);
        l->pattern = pattern;
        l->size = px(110);
        l->rotation = rotation;
        l->strokeColor = stroke;
        l->strokeWidth = px(1.5f);
        l->fillColor = StyleColor::rgba(stroke.r, stroke.g, stroke.b, 0.2f);
        return l;
    };
    lobe(sourcePattern(1), 0.27f, 0.0f, StyleColor::rgba(0.96f, 0.64f, 0.38f, 1));
    // The microphone lobe is turned a quarter turn, and only it is watched.
    watch(lobe(micPattern(1), 0.73f, pi / 2, StyleColor::rgba(0.4f, 0.8f, 0.9f, 1)), "lobe");
}

// Deleting a null pointer does nothing, so the host may free the root earlier and set it to null.
DemoTree::~DemoTree()
{
    delete root;
}

// The listeners copy the label and a pointer to the log, so the label may be a temporary, but the
// log must outlive every watched element.
void DemoTree::watch(Element* element, const std::string& label)
{
    watched.emplace_back(element, label);
    TestHost::LineLog* out = &log;
    element->on(&Element::onMouseDown, [out, label](Dynamic::Event& e) {
        out->line("press %s %d", label.c_str(), e.pressId);
    });
    element->on(&Element::onMouseDrag, [out, label](Dynamic::Event& e) {
        out->line("drag %s %.0f %.0f", label.c_str(), e.mouse.x, e.mouse.y);
    });
    element->on(&Element::onKeyDown, [out, label](Dynamic::Event& e) {
        out->line("key %s %d", label.c_str(), static_cast<int>(e.typed));
    });
}

void DemoTree::reportLayout()
{
    for (const auto& entry : watched)
    {
        const Element* e = entry.first;
        // Positions are rounded to whole pixels by %.0f.
        log.line("at %s %.0f %.0f %.0f %.0f", entry.second.c_str(), e->x, e->y, e->w, e->h);
    }
}

void DemoTree::reportChanges()
{
    // Each reporter compares against the value it last logged, so a second call with no change in
    // between logs nothing.
    for (const std::function<void()>& report : reporters)
        report();
}
