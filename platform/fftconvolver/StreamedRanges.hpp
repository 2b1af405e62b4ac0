#pragma once

// The streaming bookkeeping of one FFTConvolver, apart from its transforms:
// which response samples each partition was last transformed from (a memo of
// two partitions), the ranges that wait on a whole-block line until their
// partitions are read, and, on a single set, the partitions copied at a
// block's begin for its finish (copied into the memo itself: see hold). It
// transforms nothing: the convolver asks it what to transform and tells it
// what it did.
//
// Ranges are closed sample ranges [first, last] of the response; a partition i
// (samples [i x blockSize, (i + 1) x blockSize)) is touched by a range that
// reaches from first <= (i + 1) x blockSize to last >= i x blockSize, so a range
// ending where a partition begins touches it.
//
// Threads: the convolver's; init allocates, the rest allocates nothing.

#include "FFTBuffer.hpp"

#include <cstddef>
#include <cstdint>

namespace fftconvolver
{

class StreamedRanges
{
public:
    // Partitions of blockSize samples, count of them; withHeld lets
    // partitions be held (a single set). Throws std::bad_alloc.
    void init(size_t blockSize, size_t partitions, bool withHeld);
    // Frees everything.
    void clear();

    // The memo: true when the count samples are those last transformed into
    // partition i; remember records them after a transform, in i's memo or
    // the one used less recently. forget empties both (the spectra they name
    // were exchanged).
    bool unchanged(size_t i, const float* samples, size_t count) const;
    void remember(size_t i, const float* samples, size_t count);
    void forget();
    // Brings the memo's pages into memory ahead of its first writes, up to
    // the share covered / of (a page's first write is dear on some systems;
    // the first hold would pay every memo of a source's convolvers at once).
    void prepare(size_t covered, size_t of);

    // A range waiting, merged from the ranges that came meanwhile.
    struct Range
    {
        const float* ir = nullptr;  // the response they read; null when none waits
        size_t irLength = 0;        // its samples
        int64_t first = 0;          // closed range, inside the partitions
        int64_t last = 0;
    };
    bool waiting() const { return deferred.ir != nullptr; }
    // A range may merge with the one waiting: same response, and the two meet
    // or overlap (a merged range must reach no partition that none touched).
    bool joins(const float* ir, size_t irLength, int64_t first, int64_t last) const;
    // Merges a range that joins (or starts one when none waits).
    void defer(const float* ir, size_t irLength, int64_t first, int64_t last);
    // The range waiting, which no longer waits.
    Range take();
    // The partitions the range waiting touches (inside the partitions).
    void touched(int64_t& firstTouched, int64_t& lastTouched) const;

    // Held partitions (withHeld only): holdable tells whether the range
    // waiting touches at most heldCapacity partitions (what streaming leaves
    // behind it: a partition and the next); hold takes their samples as the
    // response holds them now and drops the range.
    //
    // Held samples live in the memo: hold asks the memo, partition by
    // partition, what the held transforms will find (unchanged), and a
    // partition to be transformed is remembered at once, its samples copied
    // into the memo it is to have (remember). The convolver writes the held
    // partitions before it writes or asks anything else (every other write
    // finishes the pending block first), so the memo reads afterwards as if
    // they had been transformed at the hold, and no copy of its own is kept.
    static constexpr size_t heldCapacity = 2;
    bool holdable() const;
    void hold();
    struct Held
    {
        size_t partition = 0;
        const float* samples = nullptr;  // count samples, then zeros
        size_t count = 0;
        bool transform = false;          // false: the memo holds these samples already
    };
    size_t heldCount() const { return heldPartitions; }
    Held held(size_t k) const;
    void dropHeld() { heldPartitions = 0; }

    // Aborts with the invariant broken (FFTConvolver::checkInvariants):
    // the two memos name different partitions below extent (or held to be
    // transformed), with at most blockSize samples; a range waiting lies
    // inside the partitions; held partitions are consecutive, inside the
    // partitions, on a single set, and those to be transformed name their
    // memo.
    void verify(size_t extent) const;

private:
    // Samples of partition i that a response of irLength holds.
    size_t countOf(size_t i, size_t irLength) const;

    size_t blockSize = 0;   // partition length, samples
    size_t partitions = 0;  // partitions of the response

    static constexpr size_t noPartition = ~size_t(0);
    Buffer<float> memoSamples[2];                 // blockSize each
    size_t memoPartition[2] = {noPartition, noPartition};  // noPartition: none
    size_t memoCount[2] = {0, 0};
    size_t memoOlder = 0;                         // the memo used less recently
    size_t memoPrepared[2] = {0, 0};              // bytes of each memo brought in (prepare)

    // The memo that remember(i, ...) writes: i's own, or the older one.
    size_t memoFor(size_t i) const;

    Range deferred;

    bool holds = false;                       // withHeld
    size_t heldPartition[heldCapacity] = {0, 0};
    size_t heldMemo[heldCapacity] = {noPartition, noPartition}; // its memo; noPartition: unchanged
    size_t heldPartitions = 0;                // of them in use
};

} // namespace fftconvolver
