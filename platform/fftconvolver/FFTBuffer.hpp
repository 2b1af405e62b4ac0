#pragma once

// The sample and spectrum storage of the convolvers: fftconvolver::Buffer, an
// owned, 16-byte aligned block of values, and fftconvolver::SplitSpectrum, one
// complex spectrum as separate real and imaginary arrays. Both allocate only in
// resize; everything else (zeroing, copying, exchanging) is free to run on the
// audio thread.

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
    // sets all of them to zero. Throws std::bad_alloc, leaving the buffer empty.
    void resize(size_t size)
    {
        if (size != _size)
        {
            clear();
            if (size > 0)
            {
                _data = static_cast<T*>(::operator new(size * sizeof(T), std::align_val_t(alignment)));
                _size = size;
            }
        }
        setZero();
    }

    // Frees the block; the count becomes 0.
    void clear()
    {
        if (_data != nullptr)
            ::operator delete(_data, std::align_val_t(alignment));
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

    static constexpr size_t alignment = 16;  // bytes

private:
    T* _data = nullptr;  // owned, 16-byte aligned; null when empty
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

} // namespace fftconvolver
