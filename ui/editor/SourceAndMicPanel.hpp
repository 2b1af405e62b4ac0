#pragma once

// The panel of the "Source / Mic" tab: the selected sources' and microphones'
// patterns, gains, distance, output channel, display band and pattern type.

#include "Element.hpp"

namespace Tessaro
{

class SourceAndMicPanel : public Element
{
public:
    explicit SourceAndMicPanel(Element* parent);
};

} // namespace Tessaro
