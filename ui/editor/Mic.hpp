#pragma once

// Tessaro::Mic: one microphone in the room view, a red handle with its polar
// lobe and the name of its pattern below it.

#include "RoomItem.hpp"
#include "Text.hpp"

struct MicModel;

namespace Tessaro
{

class Mic : public RoomItem
{
public:
    explicit Mic(Element* parent);

    // Point, lobe and label from the record.
    void beforeDraw(Dynamic::Event& event) override;

    MicModel* record = nullptr;   // the bound microphone
    Elements::Text* label;        // third child

protected:
    int32_t* selectedId() override;
    bool turnSelectionToward(Pos target) override;
    RoomModel::Restart restartOnTurn() const override;
};

} // namespace Tessaro
