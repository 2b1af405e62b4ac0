#pragma once

// One uniformly partitioned overlap-add FFT convolver whose response is streamed
// in while audio runs, with two response sets to crossfade between.
//
// What it does differently from a plain partitioned convolver:
//  - init takes a response length only: every response spectrum starts at zero
//    and updateRange streams the response in, by sample range, later.
//  - It keeps two complete sets of response spectra, old and new;
//    swapImpulseResponses exchanges them (with the running sums and overlaps that
//    belong to them), and while a crossfade runs (fadePosition < fadeLength) the
//    input is convolved with both sets and mixed with a raised-cosine weight that
//    rises from 0 to 1 over fadeLength samples.
//  - For a convolver driven in whole blocks (the long-block stage of
//    TwoStageFFTConvolver), sumAhead forms the next block's sum of partitions
//    1..segmentCount-1 a few partitions at a time ahead of the block, and
//    beginBlock / finishBlock split a block's forward and inverse transforms
//    between two calls, so that no single call carries a whole block's work.
//
// Threads: everything runs on the audio thread of the instance that owns the
// slot, under the Engine's shared hold; init and reset allocate and free, the
// other operations allocate nothing and never plan a transform (the sizes in use
// are planned when the Engine is built). Nothing here locks.
//
// Calling order: construction; init once; then per audio block at most one
// updateRange and one process; between blocks the tracer writes the fade fields
// and calls swapImpulseResponses to start a crossfade; reset or destruction.

#include "AudioFFT.hpp"
#include "FFTBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fftconvolver
{

class FFTConvolver
{
public:
    FFTConvolver();
    virtual ~FFTConvolver();
    FFTConvolver(const FFTConvolver&) = delete;
    FFTConvolver& operator=(const FFTConvolver&) = delete;

    // Partitions a response of irLength samples into blocks of blockSize (rounded
    // up to a power of two) with all spectra zero; ir is not read. Returns false,
    // leaving the convolver empty, for block size 0 or when memory runs out; a
    // length of 0 leaves it empty and returns true. The fade fields are kept.
    bool init(size_t blockSize, const float* ir, size_t irLength);

    // Frees the partitions and empties the convolver; keeps the fade fields.
    void reset();

    // Re-transforms every partition that the closed range [start, start + length]
    // touches, reading ir (the response given to init; irLength samples) into the
    // new set, and into the old set too once a crossfade has run past its end.
    // A partition whose samples are those it was last transformed from keeps its
    // spectrum without a transform (the streaming point is touched by every
    // block). Values outside the response touch nothing. Always true.
    bool updateRange(const float* ir, size_t irLength, int start, int length);

    // Exchanges the old and new sets with their overlaps and running sums, so the
    // old path continues exactly what was heard, also inside an input block. When
    // no crossfade is running, the old path is first made a copy of the new one
    // (set, sums, overlap), so both paths start from exactly what is heard and
    // the new one changes only where streaming rewrites it.
    void swapImpulseResponses();

    // Convolves len samples (input and output must not overlap); an empty
    // convolver writes zeros. While fading, mixes both paths and advances
    // fadePosition by len. A block begun with beginBlock is finished first.
    void process(const float* input, float* output, size_t len);

    // For a convolver driven in whole blocks: adds partitions up to (not including)
    // partitionEnd to the sums of the block that the next process or beginBlock
    // call takes, in partition order. Later streaming of a partition already added is
    // corrected in updateRange, so the block's result equals the unspread one
    // within float rounding.
    void sumAhead(size_t partitionEnd);

    // For a convolver driven in whole blocks: beginBlock does the forward
    // transform of one block of input (blockSize samples) and forms its products
    // now, finishBlock the inverse transforms into output later, so the two
    // transforms fall into different audio calls. The result is the one process
    // would give: the fade state is taken at beginBlock, and an exchange of the
    // sets, process or the next beginBlock complete a pending block first. output
    // must stay valid until the block is finished; reset drops a pending block.
    void beginBlock(const float* input, float* output);
    void finishBlock();
    bool blockPending() const { return pendingOutput != nullptr; }

    // A crossfade is still mixing the two sets (a convolver without partitions
    // never mixes).
    bool crossfading() const { return segmentCount != 0 && fading(); }

    // Block sizes above this are refused (their transforms cannot be made).
    static constexpr size_t maxBlockSize = size_t(1) << 28;
    // The smallest power of two not below value (1 for 0 and 1), at most maxBlockSize.
    static size_t nextPowerOfTwo(size_t value);

    size_t blockSize = 0;       // partition length, samples (a power of two)
    size_t segmentSize = 0;     // transform length, 2 x blockSize
    size_t segmentCount = 0;    // response partitions; 0 means not initialised
    size_t complexSize = 0;     // bins in each spectrum, segmentSize/2 + 1
    size_t currentSegment = 0;  // index in segments of the input block being filled
    size_t inputFill = 0;       // samples of the current input block received so far
    audiofft::AudioFFT fft;     // forward and inverse transforms of process
    audiofft::AudioFFT rangeFft;  // forward transform used only by updateRange
    std::vector<std::unique_ptr<SplitSpectrum>> segments;    // spectra of the last segmentCount input blocks, a ring
    std::vector<std::unique_ptr<SplitSpectrum>> oldSpectra;  // old set: one spectrum per response partition
    std::vector<std::unique_ptr<SplitSpectrum>> newSpectra;  // new set: one spectrum per response partition
    int32_t fadePosition = 0;      // samples mixed since the crossfade started
    int32_t fadeLength = 10000;    // crossfade length, samples
    std::vector<float> oldOutput;  // one chunk's result with the old set (blockSize samples)
    std::vector<float> newOutput;  // one chunk's result with the new set (blockSize samples)
    Buffer<float> inputBuffer;     // the current input block (blockSize, zero beyond inputFill)
    Buffer<float> oldTimeBuffer;   // segmentSize: inverse transform of the old product
    Buffer<float> newTimeBuffer;   // segmentSize: padded input block, then inverse of the new product
    Buffer<float> rangeBuffer;     // segmentSize: one zero-padded response partition for updateRange
    Buffer<float> oldOverlap;      // blockSize: second half of the old set's last completed block
    Buffer<float> newOverlap;      // blockSize: the same for the new set
    SplitSpectrum oldPremultiplied;  // old set: sum of the products of partitions 1..segmentCount-1
    SplitSpectrum newPremultiplied;  // the same for the new set
    SplitSpectrum oldProduct;        // oldPremultiplied + current input spectrum x old partition 0
    SplitSpectrum newProduct;        // the same for the new set

private:
    bool fading() const { return fadePosition < fadeLength; }
    // Raised-cosine weight of the new path at a position of a crossfade of length.
    static float fadeWeight(int64_t position, int32_t length);
    // The stages of a call: decide whether it mixes (levelling an idle old path
    // first); take n input samples into the block, transform them and form the
    // products; inverse-transform the products into n output samples from
    // position fill of the block; keep the overlaps of a completed block; close
    // the input block and open the next one's sums; advance the crossfade.
    bool beginCall();
    void transformInput(const float* input, size_t n, bool mixing);
    void inverseTransform(size_t fill, size_t n, bool mixing, float* output, int64_t fadeStart, int32_t fadeSpan);
    void keepOverlaps(bool mixing);
    void closeInputBlock(bool mixing);
    void endCall(bool mixing, size_t len);
    // Adds partitions [nextSumPartition, partitionEnd) to the open sums.
    void addToSums(size_t partitionEnd, bool withOld);
    // Makes the old path (set, sums, overlap) a copy of the new one.
    void levelOldPath();
    void freeAll();

    // A crossfade is running and the old path's sums and overlap have followed
    // every input sample since they were last made level with the new path.
    bool oldPathLive = true;
    // Partitions [unsyncedBegin, unsyncedEnd) may differ between the two sets.
    size_t unsyncedBegin = 0;
    size_t unsyncedEnd = 0;
    // The sums are open (being formed for the block whose first chunk comes next)
    // and hold partitions 1..nextSumPartition-1.
    bool sumsOpen = false;
    size_t nextSumPartition = 1;
    // rangeBuffer holds the samples (rangeCount of them, zero-padded) last
    // transformed into newSpectra[rangePartition]; noPartition when that
    // spectrum has since been exchanged or none was transformed.
    static constexpr size_t noPartition = ~size_t(0);
    size_t rangePartition = noPartition;
    size_t rangeCount = 0;
    // A block begun by beginBlock whose inverse transforms are still to come.
    float* pendingOutput = nullptr;  // where its blockSize samples go; null when none
    bool pendingMixing = false;      // it mixes both paths
    int64_t pendingFadeStart = 0;    // crossfade position at its first sample
    int32_t pendingFadeLength = 0;   // crossfade length it mixes with, samples
};

} // namespace fftconvolver
