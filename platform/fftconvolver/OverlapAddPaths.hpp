#pragma once

// The two overlap-add paths of one FFTConvolver, new and old (the old one
// only while it keeps two sets), and one block's arithmetic on them. A
// path's output block is the inverse transform of its products, the running
// sum of partitions 1..count-1 times the input blocks before the current one
// (formed ahead, addToSums) plus the current input block's spectrum times
// partition 0, added to the overlap that the block before left (convolve). While a crossfade mixes, both paths run and their outputs
// are mixed by a raised-cosine weight.
//
// Which block the sums are being formed for, and when a block's stages run,
// is the convolver's bookkeeping; this class keeps the sums and overlaps and
// does the arithmetic, on the sets of a StreamedResponse and the spectra of an
// InputDelayLine (whose transform and scratch it uses, ConvolverScratch.hpp).
//
// Threads: the convolver's; init allocates, the rest allocates nothing.

#include "FFTBuffer.hpp"
#include "InputDelayLine.hpp"
#include "StreamedResponse.hpp"

#include <cstddef>
#include <cstdint>

namespace fftconvolver
{

class OverlapAddPaths
{
public:
    // Sums and overlaps for partitions of blockSize samples, all zero; with
    // singleSet the new path only. Throws std::bad_alloc.
    void init(size_t blockSize, bool singleSet);
    // Frees everything.
    void clear();

    // Each path's running sum of products (for streaming to correct).
    SplitSpectrum& newSums() { return newPremultiplied; }
    SplitSpectrum& oldSums() { return oldPremultiplied; }

    // Adds partitions [from, end) times the input blocks as many blocks back
    // on line to the new path's sums (withOld: the old path's too), a few
    // partitions per pass over the bins, in partition order. Partitions past a
    // set's extent, and input blocks older than the line, add nothing and are
    // skipped.
    void addToSums(const StreamedResponse& response, const InputDelayLine& line, size_t from, size_t end,
                   bool withOld);

    // One chunk of a block's output: each path's products, its sums plus the
    // input spectrum given (none: the input block is gone) times partition 0,
    // inverse-transformed into n output samples from position fill of the
    // block, each path plus its overlap; mixing, the new path weighted by
    // fadeWeight(fadeStart + j, span) and the old by the rest. At the block's
    // end (blockEnds) the next overlaps are kept; the sums are left for
    // openSums to clear (at the end mixing forms the products in them).
    void convolve(const StreamedResponse& response, const InputDelayLine& line, const float* inRe,
                  const float* inIm, size_t fill, size_t n, bool mixing, bool blockEnds, float* output,
                  int64_t fadeStart, int32_t span);
    // Clears the sums for the next block (the old path's only when mixing).
    void openSums(bool mixing);

    // Makes the old path's sums and overlap a copy of the new one's.
    void level();
    // Exchanges the paths (a crossfade starts).
    void exchange();

    // Raised-cosine weight of the new path at a position of a crossfade of
    // length (0 before the crossfade's start, at negative positions).
    static float fadeWeight(int64_t position, int32_t length);

    // Aborts with the invariant broken (FFTConvolver::checkInvariants): the
    // sums and overlaps have the sizes of partitions of block samples (none
    // when block is 0), the old path's none on a single set.
    void verify(size_t block, bool singleSet) const;

private:
    // The mixing steps of convolve, both paths.
    struct Products
    {
        const float* newRe = nullptr;
        const float* newIm = nullptr;
        const float* oldRe = nullptr;
        const float* oldIm = nullptr;
    };
    // Each path's products: at a block's end formed in the sums themselves,
    // before it in the line's scratch.
    Products formProducts(const StreamedResponse& response, const InputDelayLine& line, const float* inRe,
                          const float* inIm, bool blockEnds);
    // Each path's inverse transform (2 x blockSize; the second halves are the
    // next overlaps) in the line's scratch, and the mixed output.
    struct Results
    {
        const float* newTime = nullptr;
        const float* oldTime = nullptr;
    };
    Results inverseTransform(const InputDelayLine& line, const Products& products, size_t fill, size_t n,
                             float* output, int64_t fadeStart, int32_t span);
    // Keeps the overlaps of a completed block.
    void keepOverlaps(const Results& results);

    size_t blockSize = 0;             // partition length, samples
    size_t complexSize = 0;           // bins in each spectrum, blockSize + 1
    Buffer<float> oldOverlap;         // blockSize: second half of the old path's last completed block
    Buffer<float> newOverlap;         // blockSize: the same for the new path
    SplitSpectrum oldPremultiplied;   // old path: sum of the products of partitions 1..count-1
    SplitSpectrum newPremultiplied;   // the same for the new path
};

} // namespace fftconvolver
