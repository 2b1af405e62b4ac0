#pragma once

// Tessaro::Source: one sound source in the room view, a cyan handle with its
// emission lobe and its name in a text field below. Typing in the field renames
// the source: an invalidate that passes through the element stores the field's
// text as the source's name when it was edited here (it differs from the name
// the field last showed) and marks the edit for the next commit.

#include "RoomItem.hpp"
#include "TextInput.hpp"

#include <string>

struct SourceModel;

namespace Tessaro
{

class Source : public RoomItem
{
public:
    explicit Source(Element* parent);

    // Point, lobe and name from the record.
    void beforeDraw(Dynamic::Event& event) override;
    // Stores the name field's text as the source's name, then the ordinary invalidate.
    void invalidate(Dynamic::Event& event) override;

    SourceModel* record = nullptr;       // the bound source
    Elements::TextInput* nameField;      // third child
    std::string shownName;               // the name the field showed at the last frame (or wrote since)

protected:
    int32_t* selectedId() override;
    bool turnSelectionToward(Pos target) override;
    RoomModel::Restart restartOnTurn() const override;
};

} // namespace Tessaro
