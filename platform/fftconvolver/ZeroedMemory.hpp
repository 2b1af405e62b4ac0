#pragma once

// Memory that comes zeroed from the system, for the large blocks of the
// convolution slots (responses and spectra, megabytes per pair) that are made on
// the audio thread. Zeroing such a block with memset would touch every page at
// once; blocks of zeroedMapThreshold bytes and more are mapped instead, so the
// system hands out zero pages as they are first touched, and zeroing them again
// writes only the pages that were touched. Smaller blocks come from calloc.
//
// Threads: any; the counters are process-wide and atomic.

#include <cstddef>

namespace fftconvolver
{

// Blocks of this many bytes and more are mapped.
constexpr size_t zeroedMapThreshold = size_t(4) << 10;

// The system's page, bytes.
size_t pageSize();

// bytes of zeros, aligned to at least 16 bytes (a page when mapped); null for
// 0 bytes. With populate, a mapped block comes with all its pages in memory:
// for buffers that every call writes (handing a page out at once costs a
// fraction of a fault on its first write). Throws std::bad_alloc when the
// system has no memory.
void* allocateZeroed(size_t bytes, bool populate = false);

// Frees a block from allocateZeroed of the same size.
void freeZeroed(void* block, size_t bytes) noexcept;

// Brings the pages of bytes from at (inside a block from allocateZeroed) into
// memory ahead of their first write, at a fraction of the cost of faulting
// them in one by one, and writes each page once (its first byte, unchanged),
// so that the writes that follow cost no page's first access; the values stay
// as they are.
void populate(void* at, size_t bytes) noexcept;

// One step of bringing a block in ahead, a share at a time: populates the
// whole pages between block + done and block + upTo once there are at least
// populateStepPages of them (none otherwise), and returns how far the pages
// in memory now reach (at least done), for the next step's done.
size_t populateAhead(void* block, size_t done, size_t upTo) noexcept;

// Pages that a step of populateAhead brings in at least: one call to the
// system per page costs more than the page itself on some systems, and a
// source's microphones take their steps in the same call.
constexpr size_t populateStepPages = 4;

// Sets a block from allocateZeroed to zero again; of a mapped block only the
// pages in memory are written (the others read as zero).
void zeroAgain(void* block, size_t bytes) noexcept;

// For benchmarks and tests: bytes currently held in mapped blocks, and the
// number of blocks allocated so far, by this process.
size_t zeroedBytesMapped();
size_t zeroedBlocksAllocated();

// A float array in zeroed memory: the slot's impulse response. Behaves like a
// vector of floats for the tracer and the block processing (size, data,
// iteration, resize with zeros), without ever writing zeros itself.
class ZeroedSamples
{
public:
    ZeroedSamples() = default;
    explicit ZeroedSamples(size_t count);
    ~ZeroedSamples();
    ZeroedSamples(const ZeroedSamples&) = delete;
    ZeroedSamples& operator=(const ZeroedSamples&) = delete;
    ZeroedSamples(ZeroedSamples&& other) noexcept;
    ZeroedSamples& operator=(ZeroedSamples&& other) noexcept;

    // Copies count values into a block of exactly that size.
    void assign(const float* values, size_t count);

    // count values: the first min(count, size()) are kept, the rest are zero.
    // Reallocates whenever the count changes.
    void resize(size_t count);

    // Every value zero again (cheap on pages that were never written).
    void setZero() noexcept;

    float* data() { return _data; }
    const float* data() const { return _data; }
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    float* begin() { return _data; }
    float* end() { return _data + _size; }
    const float* begin() const { return _data; }
    const float* end() const { return _data + _size; }
    float& operator[](size_t index) { return _data[index]; }
    const float& operator[](size_t index) const { return _data[index]; }

private:
    float* _data = nullptr;  // owned, from allocateZeroed; null when empty
    size_t _size = 0;        // values
};

} // namespace fftconvolver
