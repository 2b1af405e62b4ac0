#pragma once

// What an FFTConvolver keeps in its input line's four scratch buffers
// (InputDelayLine::scratch) within one operation:
//  - newResult, oldResult: each path's inverse transform while mixing
//    (OverlapAddPaths::Results), read by keepOverlaps right after;
//  - newProducts, oldProducts: a path's products inside a block (bins real
//    parts, then bins imaginary parts) while mixing, read by the inverse
//    transform;
//  - paddedPartition: a partition's samples, zero-padded, for its forward
//    transform (StreamedResponse). It shares newProducts' buffer: partitions
//    are transformed before a block's products are formed or after its
//    inverse transforms, never between.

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
    paddedPartition = 2,
};

inline float* scratchOf(const InputDelayLine& line, ConvolverScratch which)
{
    return line.scratch(static_cast<size_t>(which));
}

} // namespace fftconvolver
