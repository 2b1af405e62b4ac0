#pragma once

// A seam for tests that count the transforms a path runs (how many, of which
// size, on which thread): a watcher they install is told of every transform
// that AudioFFT runs. Nothing outside the tests installs one; a transform then
// pays one atomic load for it.

#include <cstddef>

namespace audiofft
{

class TransformWatcher
{
public:
    virtual ~TransformWatcher() = default;
    // A forward or inverse transform of size points has just run, on the
    // calling thread (any thread that transforms: keep it cheap and lock-free).
    virtual void transformed(size_t size) noexcept = 0;
};

// Installs the process's watcher (null for none) and returns the one it
// replaces. The watcher must outlive its installation; install it before the
// transforms to be watched start on other threads.
TransformWatcher* watchTransforms(TransformWatcher* watcher) noexcept;

namespace detail
{
// Tells the installed watcher, if any, of a transform of size points.
void noteTransform(size_t size) noexcept;
} // namespace detail

} // namespace audiofft
