#include "DemoTree.hpp"

#include "Box.hpp"
#include "Circle.hpp"
#include "DemoLogo.hpp"
#include "Grid.hpp"
#include "Svg.hpp"
#include "VerticalSpacer.hpp"

#include <cmath>

namespace
{

StyleValue px(float v) { return StyleValue::pixels(v); }
StyleValue frac(float v) { return StyleValue::fraction(v); }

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

void DemoRoot::invalidate(Dynamic::Event& event)
{
    dirty = true;
    dispatch(&Element::invalidate, event);
}

DemoTree::DemoTree(DemoLog& demoLog)
    : root(new DemoRoot),
      log(demoLog)
{
    auto* grid = new Elements::Grid(root);
    grid->left = px(0);
    grid->top = px(0);
    grid->width = frac(1.0f);
    grid->height = frac(1.0f);
    grid->scale = Pos{40.0f, 40.0f, true};
    grid->origin = Pos{400.0f, 300.0f, true};
    grid->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.08f);

    Elements::Box* left = panel(root, 20, 20, 360, 560);
    auto* logo = new Elements::Svg(left);
    logo->source = demoLogoSvg();
    logo->width = px(256);
    logo->height = px(48);
    logo->marginTop = px(12);
    watch(logo, "logo");
    new Elements::VerticalSpacer(left, px(16));

    auto* circles = new Elements::Box(left);
    circles->direction = flowRow;
    circles->alignY = alignCenter;
    watch(rowCircle(circles, 10, StyleColor::rgba(0.9f, 0.4f, 0.3f, 1), StyleColor{}), "small-circle");
    rowCircle(circles, 14, StyleColor::rgba(0.3f, 0.7f, 0.5f, 1), StyleColor::rgba(1, 1, 1, 0.9f));
    rowCircle(circles, 18, StyleColor{}, StyleColor::rgba(0.9f, 0.8f, 0.3f, 1));
    new Elements::VerticalSpacer(left, px(16));

    auto* button = new Elements::Box(left);
    button->width = px(200);
    button->height = px(40);
    button->fill = StyleColor::rgba(0.16f, 0.44f, 0.6f, 1.0f);
    button->borderColor = StyleColor::rgba(1, 1, 1, 0.6f);
    button->cursor = 4;
    watch(button, "button");

    Elements::Box* right = panel(root, 400, 20, 380, 560);
    right->borderWidth = px(2);
    watch(right, "right-panel");
}

DemoTree::~DemoTree()
{
    delete root;
}

void DemoTree::watch(Element* element, const std::string& label)
{
    watched.emplace_back(element, label);
    DemoLog* out = &log;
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
        log.line("at %s %.0f %.0f %.0f %.0f", entry.second.c_str(), e->x, e->y, e->w, e->h);
    }
}

void DemoTree::reportChanges()
{
    for (const std::function<void()>& report : reporters)
        report();
}
