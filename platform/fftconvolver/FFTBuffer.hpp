#pragma once

// The sample and spectrum storage of the convolvers: fftconvolver::Buffer, an
// owned, 16-byte aligned block of values; fftconvolver::SplitSpectrum, one
// complex spectrum as separate real and imaginary arrays; and
// fftconvolver::SpectrumSet, many spectra of one size in one contiguous block.
// All allocate only in resize, from memory the system hands out zeroed
// (ZeroedMemory.hpp); everything else (zeroing, copying, exchanging) is free to
// run on the audio thread.

#include "PagesLater.hpp"
#include "ZeroedMemory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace fftconvolver
{

template <typename T>
class Buffer
{
public:
    explicit Buffer(size_t initialSize = 0) { resize(initialSize); }
    virtual ~Buffer() { clear(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Makes room for size values, reallocating only when the count changes, and
    // sets all of them to zero (a new block comes zeroed). A new block comes
    // with its pages in memory unless onFirstWrite (for blocks written a part
    // at a time, long after they are made), or, when a list collects on the
    // thread, is listed there to have them brought in later (PagesLater).
    // Throws std::bad_alloc, leaving the buffer empty.
    void resize(size_t size, bool onFirstWrite = false)
    {
        if (size == _size)
        {
            setZero();
            return;
        }
        clear();
        if (size > 0)
        {
            PagesLater* later = onFirstWrite || size * sizeof(T) < zeroedMapThreshold ? nullptr
                                                                                      : PagesLater::collecting();
            _data = static_cast<T*>(allocateZeroed(size * sizeof(T), !onFirstWrite && later == nullptr));
            _size = size;
            if (later != nullptr)
                later->add(this, &blockOf);
        }
    }

    // Frees the block; the count becomes 0.
    void clear()
    {
        freeZeroed(_data, _size * sizeof(T));
        _data = nullptr;
        _size = 0;
    }

    void setZero()
    {
        if (_size > 0)
            std::memset(_data, 0, _size * sizeof(T));
    }

    // Copies as many values as both hold.
    void copyFrom(const Buffer& other)
    {
        const size_t count = std::min(_size, other._size);
        if (count > 0)
            std::memcpy(_data, other._data, count * sizeof(T));
    }

    // Exchanges blocks and counts with another buffer.
    void swap(Buffer& other) noexcept
    {
        std::swap(_data, other._data);
        std::swap(_size, other._size);
    }

    T* data() { return _data; }
    const T* data() const { return _data; }
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    T& operator[](size_t index) { return _data[index]; }
    const T& operator[](size_t index) const { return _data[index]; }

    static constexpr size_t alignment = 16;  // bytes, as allocateZeroed gives at least
    static_assert(alignof(T) <= alignment, "Buffer holds values aligned to at most 16 bytes");

private:
    static std::pair<void*, size_t> blockOf(const void* buffer)
    {
        const Buffer& self = *static_cast<const Buffer*>(buffer);
        return {self._data, self._size * sizeof(T)};
    }

    T* _data = nullptr;  // owned, from allocateZeroed; null when empty
    size_t _size = 0;    // values
};

// One complex spectrum in split form.
struct SplitSpectrum
{
    SplitSpectrum() = default;
    explicit SplitSpectrum(size_t bins) { resize(bins); }

    // Sizes both arrays to bins values and zeroes them.
    void resize(size_t bins)
    {
        re.resize(bins);
        im.resize(bins);
        size = bins;
    }
    void clear()
    {
        re.clear();
        im.clear();
        size = 0;
    }
    void setZero()
    {
        re.setZero();
        im.setZero();
    }
    // Copies another spectrum of the same size.
    void copyFrom(const SplitSpectrum& other)
    {
        re.copyFrom(other.re);
        im.copyFrom(other.im);
    }
    void swap(SplitSpectrum& other) noexcept
    {
        std::swap(size, other.size);
        re.swap(other.re);
        im.swap(other.im);
    }

    size_t size = 0;     // bins
    Buffer<float> re;    // real parts
    Buffer<float> im;    // imaginary parts
};

// count spectra of bins complex values each, in one contiguous block: spectrum
// i is its real parts followed by its imaginary parts, so that a loop over the
// spectra streams through memory in order.
class SpectrumSet
{
public:
    SpectrumSet() = default;

    // count zeroed spectra of bins values, their pages handed out as they are
    // first written (populate() brings a spectrum's pages in ahead). Throws
    // std::bad_alloc, leaving the set empty.
    void resize(size_t count, size_t bins)
    {
        clear();
        // Each spectrum starts on a 16-byte boundary.
        const size_t stride = (2 * bins + 3) / 4 * 4;
        _values.resize(count * stride, true);
        _count = count;
        _bins = bins;
        _stride = stride;
    }
    void clear()
    {
        _values.clear();
        _count = _bins = _stride = 0;
    }
    // Every value zero again.
    void setZero() { zeroAgain(_values.data(), _values.size() * sizeof(float)); }
    // Brings the pages of spectrum i into memory ahead of its first write:
    // all of them, or those of its bytes [from, to).
    void populate(size_t i) { populate(i, 0, spectrumBytes()); }
    void populate(size_t i, size_t from, size_t to)
    {
        to = std::min(to, spectrumBytes());
        if (from < to)
            fftconvolver::populate(reinterpret_cast<char*>(re(i)) + from, to - from);
    }
    // A step of bringing spectrum i in a share at a time: its whole pages
    // from byte done up to byte upTo (populateAhead); returns the new done.
    size_t populateAhead(size_t i, size_t done, size_t upTo)
    {
        return fftconvolver::populateAhead(re(i), done, std::min(upTo, spectrumBytes()));
    }
    size_t spectrumBytes() const { return 2 * _bins * sizeof(float); }
    // Copies spectrum i of another set of the same shape into spectrum i here.
    void copyFrom(const SpectrumSet& other, size_t i)
    {
        std::memcpy(re(i), other.re(i), 2 * _bins * sizeof(float));
    }
    void swap(SpectrumSet& other) noexcept
    {
        _values.swap(other._values);
        std::swap(_count, other._count);
        std::swap(_bins, other._bins);
        std::swap(_stride, other._stride);
    }

    float* re(size_t i) { return _values.data() + i * _stride; }
    float* im(size_t i) { return _values.data() + i * _stride + _bins; }
    const float* re(size_t i) const { return _values.data() + i * _stride; }
    const float* im(size_t i) const { return _values.data() + i * _stride + _bins; }
    size_t count() const { return _count; }
    size_t bins() const { return _bins; }

private:
    Buffer<float> _values;  // count x stride floats
    size_t _count = 0;      // spectra
    size_t _bins = 0;       // complex values in each spectrum
    size_t _stride = 0;     // floats from one spectrum to the next
};

} // namespace fftconvolver
