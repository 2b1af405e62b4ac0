/*
 * Does one block's arithmetic for the new and old overlap-add paths. addToSums runs ahead of a
 * block and adds the products of partitions 1 and later with the older input spectra into each
 * path's running sum. convolve then adds the current block's spectrum times partition 0 and
 * inverse-transforms, for each chunk of the block. When only the new path runs, one fused
 * ifftOverlapAdd call forms the product and emits just the wanted samples. While mixing,
 * formProducts, inverseTransform and keepOverlaps handle both paths and blend them by fadeWeight.
 * openSums, level and exchange move the sums and overlaps between blocks and around a crossfade.
 */
#include "OverlapAddPaths.hpp"

#include "ConvolverChecks.hpp"
#include "ConvolverScratch.hpp"
#include "FFTVectorOps.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fftconvolver
{

void OverlapAddPaths::init(size_t block, bool singleSet)
{
    clear();
    // The line transforms 2 x block samples, and a real transform of that length has block + 1
    // bins: a block of 256 gives 257.
    const size_t bins = block + 1;
    newPremultiplied.resize(bins);
    newOverlap.resize(block);
    // On a single set the old path's buffers stay empty, which is what verify expects of it.
    if (!singleSet)
    {
        oldPremultiplied.resize(bins);
        oldOverlap.resize(block);
    }
    blockSize = block;
    complexSize = bins;
}

void OverlapAddPaths::clear()
{
    oldOverlap.clear();
    newOverlap.clear();
    oldPremultiplied.clear();
    newPremultiplied.clear();
    blockSize = 0;
    complexSize = 0;
}

void OverlapAddPaths::addToSums(const StreamedResponse& response, const InputDelayLine& line, size_t from,
                                size_t end, bool withOld)
{
    // Partitions past a set's extent are zero, and so are the input blocks
    // older than the line: their products add nothing, and reading them would
    // only touch memory that was never written.
    const size_t count = response.newSet().count();
    // The line holds blocks 0..taken ago only. With taken 2 and count 8, inputEnd is 3 and
    // partitions 3..7 are skipped; once taken reaches count, all partitions are used.
    const uint64_t taken = line.blocksAdvanced();
    const size_t inputEnd = taken < count ? size_t(taken) + 1 : count;
    const size_t newEnd = std::min({end, response.newExtent(), inputEnd});
    // Without withOld, oldEnd is 0, so the old path's accumulate loop never runs.
    const size_t oldEnd = withOld ? std::min({end, response.oldExtent(), inputEnd}) : 0;
    // Pairs partition i with the input block i blocks ago. The range [first, last) goes in groups
    // of at most maxFused pairs, each group one pass over the bins, and the last group may be
    // shorter.
    const auto accumulate = [this, &line](SplitSpectrum& sum, const SpectrumSet& set, size_t first, size_t last) {
        SpectrumPair pairs[maxFused];
        for (size_t i = first; i < last;)
        {
            size_t fused = 0;
            for (; fused < maxFused && i < last; ++fused, ++i)
                pairs[fused] = {set.re(i), set.im(i), line.re(i), line.im(i)};
            ComplexMultiplyAccumulateMany(sum.re.data(), sum.im.data(), pairs, fused, complexSize);
        }
    };
    // When from is at or past the clipped end, the loop adds nothing.
    accumulate(newPremultiplied, response.newSet(), from, newEnd);
    accumulate(oldPremultiplied, response.oldSet(), from, oldEnd);
}

void OverlapAddPaths::convolve(const StreamedResponse& response, const InputDelayLine& line, const float* inRe,
                               const float* inIm, size_t fill, size_t n, bool mixing, bool blockEnds, float* output,
                               int64_t fadeStart, int32_t span)
{
    if (mixing)
    {
        const Products products = formProducts(response, line, inRe, inIm, blockEnds);
        const Results results = inverseTransform(line, products, fill, n, output, fadeStart, span);
        // Only a completed block's second halves become the next overlaps; an earlier chunk's
        // transform covers a partial block.
        if (blockEnds)
            keepOverlaps(results);
        return;
    }
    // The new path alone: the products are formed as the transform takes them
    // in, and only the samples wanted leave it.
    audiofft::ProductSpectrum spectrum;
    spectrum.sumRe = newPremultiplied.re.data();
    spectrum.sumIm = newPremultiplied.im.data();
    if (response.newExtent() > 0 && inRe != nullptr)
    {
        spectrum.aRe = inRe;
        spectrum.aIm = inIm;
        spectrum.bRe = response.newSet().re(0);
        spectrum.bIm = response.newSet().im(0);
    }
    audiofft::OverlapAdd into;
    // The output starts at sample fill of the block, and the overlap is read from the same offset.
    // With fill 64 and n 32, samples 64..95 each get overlap[64..95] added.
    into.from = fill;
    into.count = n;
    into.overlap = newOverlap.data() + fill;
    into.out = output;
    // A null nextOverlap leaves the stored overlap alone until the block ends.
    into.nextOverlap = blockEnds ? newOverlap.data() : nullptr;
    line.transform().ifftOverlapAdd(spectrum, into);
}

OverlapAddPaths::Products OverlapAddPaths::formProducts(const StreamedResponse& response, const InputDelayLine& line,
                                                        const float* inRe, const float* inIm, bool blockEnds)
{
    // At the block's end the sums are opened anew right after the inverse
    // transforms, so the products are formed in them instead of in a copy.
    const auto product = [this, inRe, inIm, blockEnds](float* scratch, SplitSpectrum& sum, const SpectrumSet& set,
                                                       size_t extent, const float*& re, const float*& im) {
        float* outRe = sum.re.data();
        float* outIm = sum.im.data();
        // Before the block ends, later chunks of the same block need the sums unchanged, so the
        // products are formed in a scratch copy. At the end the sums are cleared by openSums
        // anyway.
        if (!blockEnds)
        {
            outRe = scratch;
            outIm = scratch + complexSize;
            std::memcpy(outRe, sum.re.data(), complexSize * sizeof(float));
            std::memcpy(outIm, sum.im.data(), complexSize * sizeof(float));
        }
        // With no partition 0 or no input spectrum, the products are the sums alone.
        if (extent > 0 && inRe != nullptr)
            ComplexMultiplyAccumulate(outRe, outIm, inRe, inIm, set.re(0), set.im(0), complexSize);
        re = outRe;
        im = outIm;
    };
    Products products;
    product(scratchOf(line, ConvolverScratch::newProducts), newPremultiplied, response.newSet(),
            response.newExtent(), products.newRe, products.newIm);
    product(scratchOf(line, ConvolverScratch::oldProducts), oldPremultiplied, response.oldSet(),
            response.oldExtent(), products.oldRe, products.oldIm);
    return products;
}

OverlapAddPaths::Results OverlapAddPaths::inverseTransform(const InputDelayLine& line, const Products& products,
                                                           size_t fill, size_t n, float* output,
                                                           int64_t fadeStart, int32_t span)
{
    // Each path gets its own scratch buffer, because both results are still read by keepOverlaps
    // after the mix.
    float* newTime = scratchOf(line, ConvolverScratch::newResult);
    line.transform().ifft(newTime, products.newRe, products.newIm);
    float* oldTime = scratchOf(line, ConvolverScratch::oldResult);
    line.transform().ifft(oldTime, products.oldRe, products.oldIm);
    // Each path's result in its first half; the second halves stay for the overlaps.
    Sum(newTime + fill, newTime + fill, newOverlap.data() + fill, n);
    Sum(oldTime + fill, oldTime + fill, oldOverlap.data() + fill, n);
    for (size_t j = 0; j < n; ++j)
    {
        // While fadeStart + j is negative the weight is 0, so only the old path is heard.
        const float w = fadeWeight(fadeStart + static_cast<int64_t>(j), span);
        output[j] = w * newTime[fill + j] + (1.0f - w) * oldTime[fill + j];
    }
    return {newTime, oldTime};
}

void OverlapAddPaths::keepOverlaps(const Results& results)
{
    // The second half [blockSize, 2 x blockSize) of each transform is the tail carried into the
    // next block.
    std::memcpy(newOverlap.data(), results.newTime + blockSize, blockSize * sizeof(float));
    std::memcpy(oldOverlap.data(), results.oldTime + blockSize, blockSize * sizeof(float));
}

void OverlapAddPaths::openSums(bool mixing)
{
    newPremultiplied.setZero();
    // When not mixing, convolve never reads the old sums, so they are left as they are.
    if (mixing)
        oldPremultiplied.setZero();
}

void OverlapAddPaths::level()
{
    // The old path continues exactly where the new one stands, so mixing the two gives the same
    // output until they diverge.
    oldPremultiplied.copyFrom(newPremultiplied);
    oldOverlap.copyFrom(newOverlap);
}

void OverlapAddPaths::exchange()
{
    // After the swap, the path that was new continues as the old one with its own sums and
    // overlap.
    oldOverlap.swap(newOverlap);
    oldPremultiplied.swap(newPremultiplied);
}

float OverlapAddPaths::fadeWeight(int64_t position, int32_t length)
{
    if (position < 0)
        return 0.0f; // the crossfade waits at its start
    // A length of zero or less with a position of 0 or more means no fade: the new path takes over
    // at once.
    if (length <= 0)
        return 1.0f;
    // Length 100 at position 50 gives x = 0.5 and weight 0.5; at position 25 the weight is about
    // 0.146.
    const float x = static_cast<float>(position) / static_cast<float>(length);
    // Positions at or past the length give 1: the fade has ended.
    if (!(x < 1.0f))
        return 1.0f;
    return static_cast<float>((1.0 - std::cos(M_PI * static_cast<double>(x))) * 0.5);
}

void OverlapAddPaths::verify(size_t block, bool singleSet) const
{
    const auto require = [](bool holds, const char* what) { requireInvariant(holds, "OverlapAddPaths", what); };
    // A cleared object (block 0) must have no bins, not 1.
    const size_t bins = block != 0 ? block + 1 : 0;
    require(blockSize == block && complexSize == bins, "the convolver's partition length");
    require(newOverlap.size() == block && newPremultiplied.re.size() == bins && newPremultiplied.im.size() == bins,
            "the new path's sizes");
    // On a single set, the old path's buffers must be empty.
    const size_t oldBlock = singleSet ? 0 : block;
    const size_t oldBins = singleSet ? 0 : bins;
    require(oldOverlap.size() == oldBlock && oldPremultiplied.re.size() == oldBins &&
                oldPremultiplied.im.size() == oldBins,
            "the old path's sizes");
}

} // namespace fftconvolver
