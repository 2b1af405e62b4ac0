#pragma once

// The response side of one FFTConvolver: its two sets of response spectra,
// new and old (one spectrum per partition), what they hold, and the writing
// of streamed response samples into them. A partition is written by
// transforming its samples into the new set, and into the old one too while
// the old set mirrors the new (a crossfade has run past its end); otherwise
// the partition is left for level() to copy at the next crossfade. When a
// rewritten partition is already in the convolver's running sums, its old
// product is taken out of them and its new one added, so that the output is
// the one every range transformed at once would give.
//
// When ranges go in is the convolver's choice (FFTConvolver::updateRange and
// its block calls); this class keeps the bookkeeping it decides on
// (StreamedRanges: the memo of transformed samples, the ranges waiting, the
// held partitions) and does the writing.
//
// Threads: the convolver's; init allocates, the rest allocates nothing.

#include "FFTBuffer.hpp"
#include "InputDelayLine.hpp"
#include "StreamedRanges.hpp"

#include <cstddef>
#include <cstdint>

namespace fftconvolver
{

class StreamedResponse
{
public:
    // Partitions of blockSize samples, count of them, every spectrum zero;
    // with singleSet the new set only. Throws std::bad_alloc.
    void init(size_t blockSize, size_t count, bool singleSet);
    // Frees everything.
    void clear();

    // The sets: the spectrum of partition i in each. Partitions from a set's
    // extent on are zero (never written since init).
    const SpectrumSet& newSet() const { return newSpectra; }
    const SpectrumSet& oldSet() const { return oldSpectra; }
    size_t newExtent() const { return newWritten; }
    size_t oldExtent() const { return oldWritten; }

    // The streaming bookkeeping, for the convolver to decide on.
    StreamedRanges& ranges() { return streamed; }
    const StreamedRanges& ranges() const { return streamed; }

    // What a write needs from the convolver. The running sums hold partition
    // i, for 1 <= i < summedEnd and i <= blocksTaken, times the input block
    // i + ago blocks back on the line while the line keeps it.
    struct Writing
    {
        const InputDelayLine* line = nullptr;  // transform, scratch and input spectra
        bool mirror = false;                   // the old set follows the new one
        SplitSpectrum* newSums = nullptr;      // the new path's running sums
        SplitSpectrum* oldSums = nullptr;      // the old path's, null when they follow nothing
        size_t summedEnd = 0;                  // 0: the sums hold no partition
        uint64_t blocksTaken = 0;              // input blocks taken when the sums were formed
        uint64_t ago = 0;                      // blocks the line has advanced since
    };
    // Transforms the partitions that the closed range [first, last] (inside
    // the partitions) touches, from the range's response (only the samples it
    // holds, zeros past them).
    void write(const StreamedRanges::Range& range, const Writing& writing);
    // Transforms the partitions held at a block's begin, which are then let go.
    void writeHeld(const Writing& writing);

    // Brings the pages of partition i (in both sets) into memory ahead of its
    // first write, up to the share covered / of, when i is the next partition
    // whose pages are not in memory; the write brings in the rest. Before
    // partition 0, the memo's pages too (StreamedRanges::prepare).
    void prepare(size_t i, size_t covered, size_t of);

    // Copies into the old set the partitions that may differ from the new one.
    void level();
    // Exchanges the sets (a crossfade starts); the memo no longer applies.
    void exchange();

    // Aborts with the invariant broken (FFTConvolver::checkInvariants): the
    // extents and the unsynced range lie within the populated partitions,
    // which lie within the partitions; a single set has no old extent and no
    // unsynced range; StreamedRanges::verify.
    void verify() const;

private:
    // Transforms samples (count of them, then zeros) into partition i,
    // correcting the sums by its product with the input spectrum given (none:
    // the sums do not hold the partition). remembered: held samples that the
    // memo holds already as changed (no question to the memo, nothing to
    // remember).
    void writePartition(size_t i, const float* samples, size_t count, const float* inRe, const float* inIm,
                        const Writing& writing, bool remembered = false);
    // The sums hold partition i (Writing).
    static bool summed(size_t i, const Writing& writing);

    size_t blockSize = 0;    // partition length, samples
    size_t partitions = 0;   // partitions of the response
    bool singleSet = false;  // the new set only
    SpectrumSet oldSpectra;  // old set: one spectrum per partition (none on a single set)
    SpectrumSet newSpectra;  // new set: one spectrum per partition
    // Partitions from these on are zero in the new and the old set (never
    // written since init).
    size_t newWritten = 0;
    size_t oldWritten = 0;
    // Streaming's first write of a partition at or past this brings its pages
    // in, in both sets, and moves this past it: levelling the old set at a
    // crossfade then copies without faulting them in all at once.
    size_t populatedEnd = 0;
    // Bytes of partition populatedEnd's spectra in memory already (prepare).
    size_t preparedBytes = 0;
    // Partitions [unsyncedBegin, unsyncedEnd) may differ between the two sets.
    size_t unsyncedBegin = 0;
    size_t unsyncedEnd = 0;
    // The memo of transformed samples, the ranges waiting on a whole-block
    // line and the partitions held for a pending block (FFTConvolver.hpp
    // tells how streaming waits).
    StreamedRanges streamed;
};

} // namespace fftconvolver
