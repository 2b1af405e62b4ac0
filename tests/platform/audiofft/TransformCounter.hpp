#pragma once

// Counts the transforms run on the calling thread, by size, through the FFT
// layer's watcher (TransformWatch.hpp), installed before main in every test
// binary that links TransformCounter.cpp: a test compares counts before and
// after the work it checks.

#include <cstddef>
#include <cstdint>

namespace testsupport
{

// Transforms (forward and inverse) of size points run on this thread so far.
uint64_t transformsOnThisThread(size_t size);

} // namespace testsupport
