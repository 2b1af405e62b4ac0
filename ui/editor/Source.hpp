#pragma once

// Tessaro::Source: one sound source in the room view, a cyan handle with its
// emission lobe and its name in a text field below. Typing in the field renames
// the source: every invalidate that passes through the element stores the
// field's text as the source's name and, when it differs, marks the edit for
// the next commit.

#include "RoomItem.hpp"
#include "TextInput.hpp"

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

protected:
    int32_t* selectedId() override;
    void turnSelectionToward(Pos target) override;
};

} // namespace Tessaro
