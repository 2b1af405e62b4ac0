#include "Element.hpp"

#include "WorldView.hpp"

Element::Element(Element* parentElement)
    : parent(parentElement)
{
    if (parent)
    {
        parent->children.push_back(this);
        root = parent->root;
        engine = parent->engine;
        debugHover = parent->debugHover;
    }
    else
    {
        root = this;
    }
}

Element::~Element()
{
    // Children first: they may still point to the view record this element owns,
    // and none of them may find it freed. Nothing here reads the record itself.
    for (Element* child : children)
        delete child;
    children.clear();
    if (ownsView)
        delete view;
    view = nullptr;
}

void Element::adoptView(WorldView* record)
{
    if (ownsView && view != record)
        delete view;
    view = record;
    ownsView = record != nullptr;
    if (record)
        record->owner = this;
}

void Element::on(ElementHandler handler, Listener function)
{
    for (ListenerEntry& entry : listeners)
    {
        if (entry.handler == handler)
        {
            entry.functions.push_back(std::move(function));
            return;
        }
    }
    listeners.push_back(ListenerEntry{{std::move(function)}, handler});
}

void Element::dispatch(ElementHandler handler, Dynamic::Event& event)
{
    for (size_t k = 0; k < listeners.size(); ++k)
    {
        if (listeners[k].handler != handler)
            continue;
        // By index and by copy: a listener may register further listeners, which
        // can move the table while it runs.
        for (size_t i = 0; i < listeners[k].functions.size(); ++i)
        {
            const Listener function = listeners[k].functions[i];
            function(event);
        }
        return;
    }
}

bool Element::contains(Pos point)
{
    return x <= point.x && point.x <= x + w && y <= point.y && point.y <= y + h;
}

bool Element::intersects(float rx, float ry, float rw, float rh)
{
    return rx <= x + w && x <= rx + rw && ry <= y + h && y <= ry + rh;
}

Rect Element::parentRect()
{
    if (!parent)
        return Rect{};
    return Rect{parent->x, parent->y, parent->w, parent->h};
}

void Element::beforeDraw(Dynamic::Event& event)
{
    for (size_t i = 0; i < children.size(); ++i)
    {
        Element* child = children[i];
        if (!child->visible)
            continue;
        child->context = event.context;
        child->beforeDraw(event);
    }
}

void Element::invalidate(Dynamic::Event& event)
{
    dirty = true;
    if (parent)
        parent->invalidate(event);
}
