/*
 * Keeps the room view's item elements in step with the Engine's record vectors. Room::beforeDraw
 * points each container at its vector. Each ItemList then grows or shrinks its children to the
 * record count and binds child i to record i before their own beforeDraw. Hit tests ask only
 * visible children. The mouse-down overrides stop a press at the room, at the walls, or after the
 * two passes of Mics.
 */
#include "Room.hpp"

#include "Mic.hpp"
#include "RoomModel.hpp"
#include "Source.hpp"
#include "Wall.hpp"

namespace Tessaro
{

namespace
{

// An element of the room view: at the parent's origin, no size of its own,
// sharing the World's view record.
void placeAtOrigin(Element& element)
{
    // Shares the parent's view, so the items convert world points with the World's transform.
    element.view = element.parent->view;
    element.left = StyleValue::pixels(0.0f);
    element.top = StyleValue::pixels(0.0f);
    element.width = StyleValue::pixels(0.0f);
    element.height = StyleValue::pixels(0.0f);
}

} // namespace

bool anyVisibleChildContains(Element& element, Pos point)
{
    for (Element* child : element.children)
        if (child->visible && child->contains(point))
            return true;
    return false;
}

template <class Item, class Record>
ItemList<Item, Record>::ItemList(Element* parent, const char* elementName)
    : Element(parent)
{
    name = elementName;
    placeAtOrigin(*this);
}

template <class Item, class Record>
void ItemList<Item, Record>::beforeDraw(Dynamic::Event& event)
{
    if (records)
    {
        // The loop ends only because the Item constructor adds the new element to this element's
        // children.
        while (children.size() < records->size())
            new Item(this);
        // Surplus elements go from the end. For example, 5 elements and 3 records delete children
        // 4 and 3, and 0…2 are rebound.
        while (children.size() > records->size())
        {
            delete children.back();
            children.pop_back();
        }
        for (size_t i = 0; i < records->size(); ++i)
        {
            auto* item = static_cast<Item*>(children[i]);
            item->record = &(*records)[i];
            // A deleted record keeps its element and index, so a restore finds it in place; the
            // hit tests skip hidden elements.
            item->visible = !(*records)[i].deleted;
        }
    }
    Element::beforeDraw(event);
}

template <class Item, class Record>
bool ItemList<Item, Record>::contains(Pos point)
{
    return anyVisibleChildContains(*this, point);
}

template class ItemList<Wall, WallModel>;
template class ItemList<Source, SourceModel>;
template class ItemList<Mic, MicModel>;

Room::Room(Element* parent)
    : Element(parent)
{
    name = "Room";
    placeAtOrigin(*this);
    mics = new Mics(this);
    sources = new Sources(this);
    walls = new Walls(this);
}

void Room::beforeDraw(Dynamic::Event& event)
{
    if (record)
    {
        walls->records = &record->walls;
        sources->records = &record->sources;
        mics->records = &record->mics;
    }
    Element::beforeDraw(event);
}

bool Room::contains(Pos point)
{
    return anyVisibleChildContains(*this, point);
}

void Room::onMouseDown(Dynamic::Event& event)
{
    Element::onMouseDown(event);
    // Set after the routing, whatever the items did, so a press that entered the room never
    // reaches what lies behind it.
    event.propagate = false;
}

Walls::Walls(Element* parent)
    : ItemList(parent, "Walls")
{
}

void Walls::onMouseDown(Dynamic::Event& event)
{
    Element::onMouseDown(event);
    event.propagate = false;
}

Sources::Sources(Element* parent)
    : ItemList(parent, "Sources")
{
}

Mics::Mics(Element* parent)
    : ItemList(parent, "Mics")
{
}

void Mics::onMouseDown(Dynamic::Event& event)
{
    // Offers the press to one part of each microphone, first to last; true
    // when a part stopped it.
    const auto pass = [&](auto partOf) {
        for (size_t i = 0; i < children.size(); ++i)
        {
            auto* mic = static_cast<Mic*>(children[i]);
            Element* part = partOf(*mic);
            if (!mic->visible || !part->visible || !part->contains(event.mouse))
                continue;
            part->onMouseDown(event);
            // Both the part and its microphone take the press id, whether or not the part stopped
            // the press.
            part->pressId = event.pressId;
            mic->pressId = event.pressId;
            if (!event.propagate)
                return true;
        }
        return false;
    };
    if (pass([](Mic& mic) -> Element* { return mic.handle; }))
        return;
    pass([](Mic& mic) -> Element* { return mic.lobe; });
}

} // namespace Tessaro
