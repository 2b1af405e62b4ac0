#include "ZeroedMemory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace fftconvolver
{

namespace
{

std::atomic<size_t> bytesMapped{0};
std::atomic<size_t> blocksAllocated{0};

size_t mappedLength(size_t bytes)
{
    const size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

} // namespace

size_t pageSize()
{
    static const size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? size_t(page) : size_t(4096);
    }();
    return size;
}

void* allocateZeroed(size_t bytes, bool populate)
{
    if (bytes == 0)
        return nullptr;
    blocksAllocated.fetch_add(1, std::memory_order_relaxed);
    if (bytes < zeroedMapThreshold)
    {
        // calloc's blocks are aligned for any fundamental type: 16 bytes here.
        if (void* block = std::calloc(1, bytes))
            return block;
        throw std::bad_alloc();
    }
    const size_t length = mappedLength(bytes);
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    bytesMapped.fetch_add(length, std::memory_order_relaxed);
    return block;
}

void freeZeroed(void* block, size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    if (bytes < zeroedMapThreshold)
    {
        std::free(block);
        return;
    }
    const size_t length = mappedLength(bytes);
    munmap(block, length);
    bytesMapped.fetch_sub(length, std::memory_order_relaxed);
}

void populate(void* at, size_t bytes) noexcept
{
    if (at == nullptr || bytes == 0)
        return;
    const size_t page = pageSize();
#ifdef MADV_POPULATE_WRITE
    const auto first = reinterpret_cast<uintptr_t>(at) / page * page;
    const auto end = reinterpret_cast<uintptr_t>(at) + bytes;
    // Older systems refuse the advice: the pages then come by the writes below.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
    // Some virtual machines still charge a page's first write from user space
    // after the advice: a write of each page's first byte with its own value
    // pays it here, ahead of the real writes.
    auto* bytesAt = static_cast<volatile unsigned char*>(at);
    bytesAt[0] = bytesAt[0];
    const size_t lead = (page - reinterpret_cast<uintptr_t>(at) % page) % page;
    for (size_t offset = lead; offset < bytes; offset += page)
        bytesAt[offset] = bytesAt[offset];
}

size_t populateAhead(void* block, size_t done, size_t upTo) noexcept
{
    // Whole pages: a step that would end inside a page leaves it for the
    // next, so that no page costs two steps.
    const size_t page = pageSize();
    const auto base = reinterpret_cast<uintptr_t>(block);
    const uintptr_t end = (base + upTo) / page * page;
    if (block == nullptr || end < base + done + populateStepPages * page)
        return done;
    populate(static_cast<char*>(block) + done, end - base - done);
    return end - base;
}

void zeroAgain(void* block, size_t bytes) noexcept
{
    if (block == nullptr || bytes == 0)
        return;
    if (bytes < zeroedMapThreshold)
    {
        std::memset(block, 0, bytes);
        return;
    }
    // Pages never touched read as zero already, and writing them would make the
    // system hand each one out now (a fault per page); handing touched pages
    // back costs more than writing them. So only the pages in memory are
    // written, a run at a time.
    const size_t page = pageSize();
    const size_t pages = (bytes + page - 1) / page;
    unsigned char resident[256];
    auto* bytesAt = static_cast<char*>(block);
    for (size_t first = 0; first < pages; first += sizeof(resident))
    {
        const size_t count = std::min(pages - first, sizeof(resident));
        const bool known = mincore(bytesAt + first * page, count * page, resident) == 0;
        size_t run = 0;
        for (size_t i = 0; i <= count; ++i)
        {
            if (i < count && (!known || (resident[i] & 1) != 0))
                continue;
            if (i > run)
            {
                const size_t from = (first + run) * page;
                const size_t to = std::min((first + i) * page, bytes);
                std::memset(bytesAt + from, 0, to - from);
            }
            run = i + 1;
        }
    }
}

size_t zeroedBytesMapped()
{
    return bytesMapped.load(std::memory_order_relaxed);
}

size_t zeroedBlocksAllocated()
{
    return blocksAllocated.load(std::memory_order_relaxed);
}

ZeroedSamples::ZeroedSamples(size_t count)
{
    resize(count);
}

ZeroedSamples::~ZeroedSamples()
{
    freeZeroed(_data, _size * sizeof(float));
}

ZeroedSamples::ZeroedSamples(ZeroedSamples&& other) noexcept
    : _data(std::exchange(other._data, nullptr)), _size(std::exchange(other._size, 0))
{
}

ZeroedSamples& ZeroedSamples::operator=(ZeroedSamples&& other) noexcept
{
    if (this != &other)
    {
        freeZeroed(_data, _size * sizeof(float));
        _data = std::exchange(other._data, nullptr);
        _size = std::exchange(other._size, 0);
    }
    return *this;
}

void ZeroedSamples::assign(const float* values, size_t count)
{
    ZeroedSamples copy;
    copy.resize(count);
    if (count > 0)
        std::memcpy(copy._data, values, count * sizeof(float));
    *this = std::move(copy);
}

void ZeroedSamples::resize(size_t count)
{
    if (count == _size)
        return;
    auto* block = static_cast<float*>(allocateZeroed(count * sizeof(float)));
    const size_t kept = std::min(count, _size);
    if (kept > 0)
        std::memcpy(block, _data, kept * sizeof(float));
    freeZeroed(_data, _size * sizeof(float));
    _data = block;
    _size = count;
}

void ZeroedSamples::setZero() noexcept
{
    zeroAgain(_data, _size * sizeof(float));
}

} // namespace fftconvolver
