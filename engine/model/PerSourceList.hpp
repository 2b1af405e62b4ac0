#pragma once

// The objects made on demand for every source position: a microphone's
// convolution slots and the Engine's tracers. Entry k belongs to the source at
// position k of RoomModel::sources and owns its object; null means "not created
// yet" (the audio path creates it at the source's first restart). Resizing frees
// the entries cut from the end; Engine::sizePerSourceLists sizes every list, and
// the source removals erase the removed sources' entries.
//
// A copy owns nothing: the objects stay with the list they were made for, and a
// copied record (a state load's scratch copy, a new record made from another)
// gets entries of its own when the Engine next sizes the lists. A move takes
// them along.

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class PerSourceList : public std::vector<std::unique_ptr<T>>
{
public:
    PerSourceList() = default;
    PerSourceList(PerSourceList&&) noexcept = default;
    PerSourceList& operator=(PerSourceList&&) noexcept = default;
    ~PerSourceList() = default;

    PerSourceList(const PerSourceList&) : std::vector<std::unique_ptr<T>>() {}
    // Frees this list's own objects; takes none of the other's.
    PerSourceList& operator=(const PerSourceList& other)
    {
        if (this != &other)
            this->clear();
        return *this;
    }
};

// Removes the entries whose position the predicate names, keeping the order of
// the others (each kept entry moves down into the first free place).
template <typename List, typename Removed>
void erasePositions(List& list, Removed removed)
{
    size_t kept = 0;
    for (size_t k = 0; k < list.size(); ++k)
    {
        if (removed(k))
            continue;
        if (kept != k)
            list[kept] = std::move(list[k]);
        ++kept;
    }
    list.erase(std::next(list.begin(), static_cast<std::ptrdiff_t>(kept)), list.end());
}
