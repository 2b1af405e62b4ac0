#pragma once

// Small elements for the headless tests: a root window that sizes itself, and a
// probe that logs what reaches it.

#include "Element.hpp"

#include <string>
#include <vector>

// A root like the editor's: its relative lengths refer to its own rectangle.
class TestRoot : public Element
{
public:
    TestRoot(float rootWidth = 800.0f, float rootHeight = 600.0f)
        : Element(nullptr)
    {
        width = StyleValue::pixels(rootWidth);
        height = StyleValue::pixels(rootHeight);
    }
    Rect parentRect() override { return Rect{x, y, w, h}; }
};

// Logs "<label> <event>" for every input operation that reaches it.
class Probe : public Element
{
public:
    Probe(Element* parent, std::vector<std::string>& log, std::string label)
        : Element(parent), log(log), label(std::move(label))
    {
    }
    Probe(Element* parent, std::vector<std::string>& log, std::string label, Rect at)
        : Probe(parent, log, std::move(label))
    {
        left = StyleValue::pixels(at.x);
        top = StyleValue::pixels(at.y);
        width = StyleValue::pixels(at.w);
        height = StyleValue::pixels(at.h);
    }

    void onMouseDown(Dynamic::Event& e) override { note("down"); Element::onMouseDown(e); }
    void onMouseUp(Dynamic::Event& e) override { note("up"); Element::onMouseUp(e); }
    void onMouseMove(Dynamic::Event& e) override { note("move"); Element::onMouseMove(e); }
    void onMouseDrag(Dynamic::Event& e) override { note("drag"); Element::onMouseDrag(e); }
    void onScroll(Dynamic::Event& e) override { note("scroll"); Element::onScroll(e); }
    void onKeyDown(Dynamic::Event& e) override { note("keydown"); Element::onKeyDown(e); }
    void onKeyUp(Dynamic::Event& e) override { note("keyup"); Element::onKeyUp(e); }
    void onMouseEnter(Dynamic::Event& e) override { note("enter"); Element::onMouseEnter(e); }
    void onMouseLeave(Dynamic::Event& e) override { note("leave"); Element::onMouseLeave(e); }

    std::vector<std::string>& log;
    std::string label;

private:
    void note(const char* what) { log.push_back(label + " " + what); }
};

// Prepares and lays out the tree as a frame does, without drawing.
inline void frame(Element& root, Dynamic::Event& event)
{
    root.beforeDraw(event);
    root.layoutTree();
}

inline void layOut(Element& root)
{
    Dynamic::Event event;
    frame(root, event);
}
