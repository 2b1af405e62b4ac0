/*
 * Keeps a fixed list of owners whose memory blocks are brought into memory later, a few pages at a
 * time. add lists an owner and its Where function, skipping one that is already pending, and
 * brings the block in at once when the list is full. bringIn walks the pending entries in list
 * order, keeping a byte offset into the first unfinished one. bringInShare fixes its share size on
 * its first call. A Collecting scope sets the calling thread's current list and restores the
 * previous one on exit, so scopes nest.
 */
#include "PagesLater.hpp"

#include "ZeroedMemory.hpp"

#include <algorithm>

namespace fftconvolver
{

namespace
{

// Per thread, so one thread's collecting scope never redirects another's blocks.
thread_local PagesLater* collectingList = nullptr;

size_t pagesIn(size_t bytes)
{
    // Rounds up: with 4096-byte pages, 4097 bytes count as 2 pages.
    return (bytes + pageSize() - 1) / pageSize();
}

} // namespace

void PagesLater::add(const void* object, Where where) noexcept
{
    // A block made anew (grown) is listed once: the entry finds its new block.
    for (size_t i = next; i < count; ++i)
        if (entries[i].object == object && entries[i].where == where)
            return;
    if (count == capacity)
    {
        // The list cannot grow (nothing here allocates), so the block's pages are brought in now
        // rather than dropped.
        const std::pair<void*, size_t> block = where(object);
        populate(block.first, block.second);
        return;
    }
    entries[count++] = {object, where};
}

void PagesLater::bringInShare(size_t parts) noexcept
{
    if (share == 0)
        share = std::max<size_t>((pagesLeft() + std::max<size_t>(parts, 1) - 1) / std::max<size_t>(parts, 1), 1);
    bringIn(share);
}

void PagesLater::bringIn(size_t pages) noexcept
{
    while (pages > 0 && next < count)
    {
        const std::pair<void*, size_t> block = entries[next].where(entries[next].object);
        // An entry whose block is gone, or already covered up to its size, is passed over.
        if (block.first == nullptr || offset >= block.second)
        {
            ++next;
            offset = 0;
            continue;
        }
        // Blocks of pages of their own (mapped) start on a page: a share ends
        // on a page boundary of the block.
        const size_t bytes = std::min(block.second - offset, pages * pageSize());
        populate(static_cast<char*>(block.first) + offset, bytes);
        offset += bytes;
        // A partial page is charged as a whole one, and the min keeps the count from wrapping
        // below zero.
        pages -= std::min(pages, pagesIn(bytes));
    }
}

size_t PagesLater::pagesLeft() const noexcept
{
    size_t pages = 0;
    for (size_t i = next; i < count; ++i)
    {
        const std::pair<void*, size_t> block = entries[i].where(entries[i].object);
        const size_t done = i == next ? offset : 0;
        if (block.first != nullptr && block.second > done)
            pages += pagesIn(block.second - done);
    }
    return pages;
}

void PagesLater::clear() noexcept
{
    // Resetting share makes the next bringInShare measure the list anew.
    count = next = offset = share = 0;
}

PagesLater::Collecting::Collecting(PagesLater* list) noexcept : previous(collectingList)
{
    collectingList = list;
}

PagesLater::Collecting::~Collecting()
{
    collectingList = previous;
}

PagesLater* PagesLater::collecting() noexcept
{
    return collectingList;
}

} // namespace fftconvolver
