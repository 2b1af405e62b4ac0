/*
 * Binds a microphone element to its MicModel every frame and supplies RoomItem's microphone hooks:
 * the selection id, the turn of every selected microphone and the restart such a turn needs.
 */
#include "Mic.hpp"

#include "Engine.hpp"
#include "Pattern.hpp"

namespace Tessaro
{

Mic::Mic(Element* parent)
    : RoomItem(parent, "Mic", StyleColor::rgba(1.0f, 0.0f, 0.0f, 1.0f))
{
    label = new Elements::Text(this);
    // A zero-sized centred text, so the pattern name sits under the handle without widening the
    // item.
    label->width = StyleValue::pixels(0.0f);
    label->height = StyleValue::pixels(0.0f);
    label->top = StyleValue::pixels(6.0f);
    label->size = 6.0f;
    label->centered = true;
    label->color = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.5f);
    label->text.clear();
}

void Mic::beforeDraw(Dynamic::Event& event)
{
    placeItem(record->pos, record->orientation, record->pattern, record->band, record->selected);
    if (record->pattern)
        label->printf("%s", record->pattern->name.c_str());
    else
        label->text.clear();
    RoomItem::beforeDraw(event);
}

int32_t* Mic::selectedId()
{
    return record ? &record->selected : nullptr;
}

bool Mic::turnSelectionToward(Pos target)
{
    bool turned = false;
    for (MicModel& mic : engine->room.mics)
    {
        // Unselected microphones, and selected ones standing on the target itself, are skipped and
        // not marked dirty.
        if (mic.selected == 0 || !turnToward(mic.orientation, mic.pos, target))
            continue;
        mic.dirty = true;
        turned = true;
    }
    return turned;
}

RoomModel::Restart Mic::restartOnTurn() const
{
    return RoomModel::Restart::atNextCheck;  // every source reaches the turned microphone
}

} // namespace Tessaro
