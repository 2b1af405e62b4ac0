#include "Source.hpp"

#include "Engine.hpp"
#include "World.hpp"

namespace Tessaro
{

Source::Source(Element* parent)
    : RoomItem(parent, "Source", StyleColor::rgba(0.0f, 1.0f, 1.0f, 1.0f))
{
    const StyleColor clear = StyleColor::rgba(0.0f, 0.0f, 0.0f, 0.0f);
    nameField = new Elements::TextInput(this);
    nameField->top = StyleValue::pixels(6.0f);
    nameField->borderColor = clear;
    nameField->normalBorder = clear;
    nameField->hoverBorder = clear;
    nameField->value->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.5f);
}

void Source::beforeDraw(Dynamic::Event& event)
{
    placeItem(record->pos, record->orientation, record->pattern, record->band, record->selected);
    nameField->value->text = record->name;
    RoomItem::beforeDraw(event);
}

void Source::invalidate(Dynamic::Event& event)
{
    // A rename is an edit: the host must save the room again.
    if (record && worldOf(*this).recordsCurrent() && nameField->value->text != record->name)
    {
        record->name = nameField->value->text;
        engine->editPending = true;
    }
    RoomItem::invalidate(event);
}

int32_t* Source::selectedId()
{
    return record ? &record->selected : nullptr;
}

void Source::turnSelectionToward(Pos target)
{
    for (SourceModel& source : engine->room.sources)
    {
        if (source.selected == 0 || !turnToward(source.orientation, source.pos, target))
            continue;
        source.dirty = true;
        source.needsImpulseResponse = true;
    }
}

} // namespace Tessaro
