#pragma once

// Memory whose pages come in later, a share at a time: for the convolvers that
// a source's first start makes on the audio thread. Bringing a fresh page
// into memory is dear on some systems (a fault, and on some virtual machines
// a second charge at the first write from user space), and a slot's buffers
// hold well over a hundred pages: made with their pages at once, they would
// cost one call far more than its share. Instead, while a list collects on a
// thread (Collecting), the blocks that would come with their pages in memory
// (Buffer::resize, the lines' scratch) come without them and are listed here;
// bringIn then writes their pages in, a given number at a time, ahead of their
// first use.
//
// Entries name the objects that own the blocks, not the blocks themselves, so
// that a block made anew since it was listed is brought in as it is now. The
// list's owner clears it before a listed object goes. Nothing here allocates
// or throws. Threads: a list is used on one thread at a time; the collecting
// list is per thread.

#include <cstddef>
#include <utility>

namespace fftconvolver
{

class PagesLater
{
public:
    // Where an object's block lies now: its start and bytes (null or 0: none).
    using Where = std::pair<void*, size_t> (*)(const void* object);

    PagesLater() = default;
    PagesLater(const PagesLater&) = delete;
    PagesLater& operator=(const PagesLater&) = delete;

    // Lists the block of object; with the list full, brings its pages in now.
    void add(const void* object, Where where) noexcept;

    // Brings in one of `parts` equal shares (whole pages, at least one) of the
    // pages listed when the first share was asked for: after `parts` calls
    // every listed page is in memory, unless a block grew since.
    void bringInShare(size_t parts) noexcept;
    // Brings in up to pages more of the listed blocks' pages, in list order.
    void bringIn(size_t pages) noexcept;
    // Pages of the listed blocks not yet brought in.
    size_t pagesLeft() const noexcept;
    // Every listed page is in memory (also when nothing was listed).
    bool done() const noexcept { return next == count; }
    // Forgets every entry.
    void clear() noexcept;

    // The list that blocks made on the calling thread go to, while this object
    // lives (null: none, they come with their pages as usual); the previous
    // list again afterwards.
    class Collecting final
    {
    public:
        explicit Collecting(PagesLater* list) noexcept;
        ~Collecting();
        Collecting(const Collecting&) = delete;
        Collecting& operator=(const Collecting&) = delete;

    private:
        PagesLater* previous;
    };
    // The calling thread's collecting list, or null.
    static PagesLater* collecting() noexcept;

    // Entries a list holds: the blocks of one convolver and of the source
    // input it makes.
    static constexpr size_t capacity = 48;

private:
    struct Entry
    {
        const void* object = nullptr;
        Where where = nullptr;
    };
    Entry entries[capacity];
    size_t count = 0;    // entries listed
    size_t next = 0;     // first entry not wholly in memory
    size_t offset = 0;   // bytes of entries[next] in memory
    size_t share = 0;    // pages per share (bringInShare); 0: not asked yet
};

} // namespace fftconvolver
