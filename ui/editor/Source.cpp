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
    shownName = record->name;
    RoomItem::beforeDraw(event);
}

void Source::invalidate(Dynamic::Event& event)
{
    // A rename is an edit: the host must save the room again.
    // Only a field edited here writes: else another editor's rename, newer
    // than this editor's last frame, would be undone by a mere hover.
    const std::string& text = nameField->value->text;
    if (record && worldOf(*this).recordsCurrent() && text != shownName && text != record->name)
    {
        record->name = text;
        shownName = text;
        engine->markValueEdit();
    }
    RoomItem::invalidate(event);
}

int32_t* Source::selectedId()
{
    return record ? &record->selected : nullptr;
}

bool Source::turnSelectionToward(Pos target)
{
    bool turned = false;
    for (SourceModel& source : engine->room.sources)
    {
        if (source.selected == 0 || !turnToward(source.orientation, source.pos, target))
            continue;
        source.markEdited();
        turned = true;
    }
    return turned;
}

RoomModel::Restart Source::restartOnTurn() const
{
    return RoomModel::Restart::none;  // only the turned sources, flagged above
}

} // namespace Tessaro
