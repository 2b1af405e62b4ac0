#pragma once

// What an FFTConvolver keeps in its input line's four scratch buffers
// (InputDelayLine::scratch) within one operation:
//  - newResult, oldResult: each path's inverse transform while mixing
//    (OverlapAddPaths::Results), read by keepOverlaps right after;
//  - newProducts, oldProducts: a path's products inside a block (bins real
//    parts, then bins imaginary parts) while mixing, read by the inverse
//    transform;
//  - paddedPartition: a partition's samples, zero-padded, for its forward
//    transform (StreamedResponse). It shares newResult's buffer: partitions
//    are transformed before a block's products are formed or after its
//    overlaps are kept, never between.
// A convolver of one set never mixes: it uses paddedPartition alone, the
// first buffer (singleSetScratch), so a line read only by such convolvers
// makes only that one as large as its blocks.

#include "InputDelayLine.hpp"

#include <cstddef>

namespace fftconvolver
{

enum class ConvolverScratch : size_t
{
    newResult = 0,
    oldResult = 1,
    newProducts = 2,
    oldProducts = 3,
    paddedPartition = 0,
};

// The buffers, from the first, that a convolver of one set uses.
constexpr size_t singleSetScratch = static_cast<size_t>(ConvolverScratch::paddedPartition) + 1;

// The line lends scratch for a convolver of blocks of blockSize: every buffer
// (with oneSet the first singleSetScratch) holds a padded block or a split
// spectrum.
inline bool lendsScratchFor(const InputDelayLine& line, size_t blockSize, bool oneSet)
{
    const size_t used = oneSet ? singleSetScratch : InputDelayLine::scratchCount;
    for (size_t k = 0; k < used; ++k)
        if (line.scratchSize(k) < LineScratch::floatsFor(blockSize))
            return false;
    return true;
}

inline float* scratchOf(const InputDelayLine& line, ConvolverScratch which)
{
    return line.scratch(static_cast<size_t>(which));
}

} // namespace fftconvolver
