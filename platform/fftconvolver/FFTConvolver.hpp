#pragma once

// One uniformly partitioned overlap-add FFT convolver whose response is streamed
// in while audio runs, with two response sets to crossfade between.
//
// What it does differently from a plain partitioned convolver:
//  - init takes a response length only: every response spectrum starts at zero
//    and updateRange streams the response in, by sample range, later.
//  - It keeps two complete sets of response spectra, old and new;
//    startCrossfade exchanges them (with the running sums and overlaps that
//    belong to them), and while the crossfade runs (fadePosition() <
//    fadeLength()) the input is convolved with both sets and mixed with a
//    raised-cosine weight that rises from 0 to 1 over fadeLength() samples.
//  - Its input side, the spectra of the last input blocks, is an
//    InputDelayLine: its own when it is used alone (process), or one shared by
//    every convolver of the same input (processChunk), so that each input
//    block is transformed once for all of them.
//  - For a convolver driven in whole blocks (the long-block stage of
//    TwoStageFFTConvolver), sumAhead forms the next block's sum of partitions
//    1..segmentCount-1 a few partitions at a time ahead of the block, and
//    beginBlock / finishBlock split a block's products and inverse transforms
//    between two calls, so that no single call carries a whole block's work.
//
// Threads: everything runs on the audio thread of the instance that owns the
// slot, under the Engine's shared hold; init and reset allocate and free, the
// other operations allocate nothing and never plan a transform (the sizes in use
// are planned when the Engine is built). The transforms and their scratch
// buffers are the input line's, lent to every convolver that reads it (they all
// run on the line's thread). Nothing here locks.
//
// Calling order: construction; init once; then per audio block at most one
// updateRange and one process (or, on a shared line, one processChunk per chunk
// the line takes); between blocks the tracer starts a crossfade
// (startCrossfade); reset or destruction.

#include "ConvolverChecks.hpp"
#include "InputDelayLine.hpp"
#include "OverlapAddPaths.hpp"
#include "StreamedResponse.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fftconvolver
{

// Read access to one spectrum of a convolver's response.
struct SpectrumView
{
    const float* re = nullptr;  // size real parts
    const float* im = nullptr;  // size imaginary parts
    size_t size = 0;            // bins
};

class FFTConvolver
{
public:
    FFTConvolver();
    virtual ~FFTConvolver();
    FFTConvolver(const FFTConvolver&) = delete;
    FFTConvolver& operator=(const FFTConvolver&) = delete;

    // Partitions a response of irLength samples into blocks of blockSize (rounded
    // up to a power of two) with all spectra zero; ir is not read. Without a
    // line the convolver keeps its own input line (for process); with one, it
    // reads that line, shared with other convolvers of the same input
    // (processChunk, beginBlock), which must outlive the convolver's use of it.
    // Returns false, leaving the convolver empty, for block size 0, for a
    // shared line of another block size or of fewer blocks than partitions, or
    // when memory runs out; a length of 0 leaves it empty and returns true. The
    // fade state is kept.
    // With oneSet the convolver keeps the new set only (half the spectra): it
    // never mixes, a crossfade moves only its fade fields, and streaming is heard
    // from the next block on.
    bool init(size_t blockSize, const float* ir, size_t irLength, const InputDelayLine* sharedLine = nullptr,
              bool oneSet = false);

    // Frees the partitions and empties the convolver; keeps the fade state.
    void reset();

    // Streams the closed range [start, start + length] of ir (irLength samples)
    // into every partition it touches, in the new set (and the old one too once
    // a crossfade has run past its end). The transforms may wait until the
    // partitions are read: ir must stay valid until applyStreamed, a crossfade
    // starts or ends, or the next block begins, and is read as it stands then. Returns true.
    bool updateRange(const float* ir, size_t irLength, int start, int length);

    // Starts a crossfade of length samples from what is heard now to the new
    // set, which streaming then rewrites: the sets are exchanged with their
    // overlaps and running sums, so the old path continues exactly what was
    // heard, also inside an input block. When no crossfade is running, the old
    // path is first made a copy of the new one (set, sums, overlap), so both
    // paths start from exactly what is heard. A length of 0 or less exchanges
    // the sets without mixing. An empty convolver keeps only the fade state.
    // With a wait, the mix stays at its start for that many samples (the old
    // path alone is heard, the new one runs along at weight 0; the fade
    // position counts up from -wait) unless beginFadeNow comes first.
    void startCrossfade(int32_t length, int32_t wait = 0);

    // A crossfade waiting at its start begins with the next sample.
    void beginFadeNow()
    {
        if (crossfadeAt < 0)
            crossfadeAt = 0;
    }

    // Drops a crossfade that has not come past its start (position 0 at
    // most), of which nothing has been heard: the old path, heard alone so
    // far, is the new one again (sets, sums and overlap), and no crossfade
    // runs.
    void dropWaitingCrossfade();

    // Ends the crossfade at once, as if it had run past its end: the new set
    // alone is heard, and streaming writes both sets.
    void endCrossfade();

    // Streaming has come up to sample last of the response (negative: that
    // many before it begins). The spectra of a partition come from the system
    // as they are first written; so that no call meets all of a partition's
    // pages fresh, the partition that streaming enters next is brought into
    // memory a share at a time over the blockSize samples before it (up to
    // the share that streaming has covered). updateRange does this itself.
    void prepareStreaming(int64_t last);

    // Transforms the ranges still held back (see updateRange) now, reading
    // their response as it is: before that response changes.
    void applyStreamed()
    {
        const Checked checked{*this};
        applyDeferred();
    }

    // Convolves len samples on the convolver's own input line (input and output
    // must not overlap); an empty convolver, or one without its own line,
    // writes zeros. While fading, mixes both paths and advances fadePosition by
    // len. A block begun with beginBlock is finished first.
    void process(const float* input, float* output, size_t len);

    // Convolves the chunk that the shared partial-block line has just taken
    // (its chunkLength() samples into output), before the line advances.
    void processChunk(float* output);

    // For a convolver driven in whole blocks: adds partitions up to (not including)
    // partitionEnd to the sums of the block that the next block takes, in
    // partition order. Later streaming of a partition already added is
    // corrected in updateRange, so the block's result equals the unspread one
    // within float rounding.
    void sumAhead(size_t partitionEnd);

    // For a convolver driven in whole blocks: beginBlock takes a block (its own
    // line: input, blockSize samples; a shared whole-block line: the block it
    // has just completed and transformed) and completes its sums now,
    // finishBlock forms the products and the inverse transforms into output
    // later, so that the two fall into different audio calls (the next
    // block's sums start after the finish). The result is the one process would give: the
    // fade state is taken at beginBlock, and an exchange of the sets, process or
    // the next beginBlock complete a pending block first. output must stay valid
    // until the block is finished; reset drops a pending block.
    void beginBlock(const float* input, float* output);
    void beginBlock(float* output);
    void finishBlock();
    bool blockPending() const { return pendingOutput != nullptr; }
    // A share of finishBlock's work ahead of it, for a call of its own: the
    // partitions held at the pending block's begin (on a single set) are
    // transformed now, with the same result.
    void writeHeldAhead();
    size_t heldPartitions() const { return response.ranges().heldCount(); }

    // A crossfade is still mixing the two sets (a convolver without partitions
    // never mixes).
    bool crossfading() const { return segmentCount != 0 && mixes(); }

    // The crossfade: samples mixed since it started (below 0 while it waits at
    // its start), and its length. A new convolver stands at 0 of 10000 (both
    // sets silent).
    int32_t fadePosition() const { return crossfadeAt; }
    int32_t fadeLength() const { return crossfadeLength; }

    // Block sizes above this are refused (their transforms cannot be made).
    static constexpr size_t maxBlockSize = size_t(1) << 28;
    // The smallest power of two not below value (1 for 0 and 1), at most maxBlockSize.
    static size_t nextPowerOfTwo(size_t value);

    // The partitions: their length (a power of two) and count, both 0 while the
    // convolver is empty, and the spectrum of partition i in the new set (heard
    // alone once a crossfade is over) and in the old set.
    size_t partitionLength() const { return blockSize; }
    size_t partitionCount() const { return segmentCount; }
    // Samples of the current input block received so far (0 to partitionLength() - 1).
    size_t inputBlockFill() const { return line != nullptr ? line->fill() : 0; }
    SpectrumView newSpectrum(size_t i) const
    {
        return {response.newSet().re(i), response.newSet().im(i), complexSize};
    }
    SpectrumView oldSpectrum(size_t i) const
    {
        return singleSet ? newSpectrum(i) : SpectrumView{response.oldSet().re(i), response.oldSet().im(i), complexSize};
    }

private:
    // Built from two helpers: the response side (StreamedResponse: the two
    // sets, what they hold, the writing of streamed ranges) and the paths
    // (OverlapAddPaths: running sums, overlaps, one block's arithmetic). This
    // class keeps the bookkeeping that ties them to the calls: the shape, the
    // crossfade, which partitions the sums hold, when streamed ranges go in,
    // and the block begun and not yet finished.
    //
    // Invariants, true between any two operations (checkInvariants):
    //  - Shape: empty (segmentCount 0) exactly when line is null and blockSize
    //    0; otherwise segmentSize is 2 x blockSize, complexSize blockSize + 1,
    //    and the line has blockSize and keeps at least segmentCount blocks.
    //  - The helpers have that shape: the response side segmentCount
    //    partitions of complexSize bins, the paths sums and overlaps for
    //    blockSize (OverlapAddPaths::verify; no old path on a single set).
    //  - The response side: StreamedResponse::verify (extents and unsynced
    //    range within the populated partitions; a single set has none of them).
    //  - Sums: 1 <= nextSumPartition <= max(1, segmentCount); closed sums hold
    //    every partition (nextSumPartition = max(1, segmentCount)); a pending
    //    block's sums are closed.
    //  - Streamed ranges wait only on a whole-block line; partitions are held
    //    only on a single set with a block pending.
    //  - A single set in use keeps no old path (never live).
    static constexpr bool checksInvariants = TESSARO_CONVOLVER_CHECKS != 0;
    void checkInvariants() const
    {
        if constexpr (checksInvariants)
            verifyInvariants();
    }
    // Aborts with the invariant broken.
    void verifyInvariants() const;
    // Checks the invariants when the operation it guards returns.
    struct Checked
    {
        const FFTConvolver& convolver;
        ~Checked() { convolver.checkInvariants(); }
    };

    size_t blockSize = 0;       // partition length, samples (a power of two)
    size_t segmentSize = 0;     // transform length, 2 x blockSize
    size_t segmentCount = 0;    // response partitions; 0 means not initialised
    size_t complexSize = 0;     // bins in each spectrum, segmentSize/2 + 1
    InputDelayLine ownLine;     // the input line when the convolver has its own
    const InputDelayLine* line = nullptr;  // the input line it reads (own or shared); null when empty
    StreamedResponse response;  // the two sets of response spectra and their streaming
    OverlapAddPaths paths;      // each set's running sums and overlap

    bool fading() const { return crossfadeAt < crossfadeLength; }
    // Both sets are mixed.
    bool mixes() const { return !singleSet && fading(); }
    // Exchanges the sets for startCrossfade.
    void swapImpulseResponses();
    // The stages of a call: decide whether it mixes (levelling an idle old path
    // first); complete the block's sums; convolve the chunk the line has just
    // taken (products, inverse transforms, and at the block's end the overlaps
    // kept and the next block's sums opened); advance the crossfade.
    bool beginCall();
    void completeSums(bool mixing);
    void convolveChunk(bool mixing, float* output, int64_t fadeStart, int32_t span);
    void closeInputBlock(bool mixing);
    void endCall(bool mixing, size_t len);
    // Adds partitions [nextSumPartition, partitionEnd) to the open sums.
    void addToSums(size_t partitionEnd, bool withOld);
    // Makes the old path (set, sums, overlap) a copy of the new one.
    void levelOldPath();
    void freeAll();
    // What a write of streamed samples needs: the sums hold partitions 1 <=
    // i < summedEnd (and i <= blocksTaken) times the input block i + ago
    // blocks back on the line (StreamedResponse::Writing).
    StreamedResponse::Writing writing(size_t summedEnd, uint64_t blocksTaken, uint64_t ago);
    // What writing the held partitions of the pending block needs.
    StreamedResponse::Writing pendingWriting();
    // Writes a range into the partitions it touches; updateRange's work.
    void applyRange(const StreamedRanges::Range& range);
    // Writes the ranges held back on a whole-block line.
    void applyDeferred();

    bool singleSet = false;           // the new set only (init's oneSet)
    int32_t crossfadeAt = 0;          // samples mixed since the crossfade started
    int32_t crossfadeLength = 10000;  // crossfade length, samples

    // A crossfade is running and the old path's sums and overlap have followed
    // every input sample since they were last made level with the new path.
    bool oldPathLive = true;
    // The sums are open (being formed for the block whose first chunk comes next)
    // and hold partitions 1..nextSumPartition-1.
    bool sumsOpen = false;
    size_t nextSumPartition = 1;
    // How streaming waits (response.ranges(): the memo of transformed samples,
    // the ranges waiting on a whole-block line and the partitions held for a
    // pending block):
    //  - A partition whose samples are those it was last transformed from
    //    keeps its spectrum (the streaming point is touched by every block).
    //  - On a whole-block line, a range that misses partition 0 waits until its
    //    partitions are next read (as the sums reach them, at the latest when
    //    the next block begins), until the crossfade starts or ends, or until a
    //    range of another response comes, merged with the ranges that meet it.
    //  - On a single set, the ranges waiting at a block's begin that touch at
    //    most two partitions (what streaming leaves behind it) are copied then
    //    and transformed at the block's finish, the block's sums corrected then;
    //    until that begin, they wait even as the sums reach them.
    // A partition already in the open sums is taken out of them and added back
    // with its new spectrum, so the output is the same as with every range
    // transformed at once.

    // A block begun by beginBlock whose inverse transforms are still to come.
    float* pendingOutput = nullptr;  // where its blockSize samples go; null when none
    bool pendingMixing = false;      // it mixes both paths
    int64_t pendingFadeStart = 0;    // crossfade position at its first sample
    int32_t pendingFadeLength = 0;   // crossfade length it mixes with, samples
    uint64_t pendingBlock = 0;       // the line's blocksAdvanced() when it was begun
};

} // namespace fftconvolver
