#pragma once

// The input side of a partitioned convolver: the spectra of the last blocks of
// one input signal (a frequency-domain delay line). Every convolver of the same
// input reads the same line, so each input block is transformed once however
// many responses it is convolved with: the engine keeps one line per source for
// all of the source's microphones (SourceInput), a convolver used on its own
// keeps its own.
//
// A line takes its input in chunks that never cross a block boundary. A
// partial-block line (the short blocks) transforms the block as received so far
// at every chunk, so that its convolvers answer without latency; a whole-block
// line (the long blocks) only collects, and transforms once the block is full.
// After every convolver has used a chunk, advance() opens the next block when
// the current one is full.
//
// The ring's spectra come from the system as they are first written. A
// whole-block line brings the pages of the spectrum it is collecting into
// memory a share at a time as the block fills, so that the call that
// completes the block meets none of them fresh.
//
// Threads: the audio thread of the instance that owns the input; init and reset
// allocate and free, the rest allocates nothing and plans no transform.

#include "AudioFFT.hpp"
#include "FFTBuffer.hpp"

#include <cstddef>
#include <cstdint>

namespace fftconvolver
{

// The scratch buffers that a line lends to the convolvers reading it
// (InputDelayLine::scratch): a line's own, or one set that the lines of one
// input share, since their convolvers all run on the input's thread one
// operation after another.
class LineScratch
{
public:
    static constexpr size_t count = 4;

    // Floats that each buffer holds for the convolvers of blocks of blockSize:
    // a zero-padded block or a split spectrum of blockSize + 1 bins.
    static size_t floatsFor(size_t blockSize) { return 2 * blockSize + 4; }

    // Makes the first `used` buffers and the transforms' working memory serve
    // blocks of up to blockSize (their content is not kept); the others stay
    // as they are, for convolvers that use only the first ones. Throws
    // std::bad_alloc.
    void reserve(size_t blockSize, size_t used = count)
    {
        for (size_t k = 0; k < used && k < count; ++k)
            if (buffers[k].size() < floatsFor(blockSize))
                buffers[k].resize(floatsFor(blockSize));
        const size_t before = transforms.capacity();
        transforms.reserve(2 * blockSize);
        // The transforms' memory, too, comes in later when a list collects.
        if (PagesLater* later = PagesLater::collecting(); later != nullptr && transforms.capacity() != before)
        {
            later->add(&transforms, &transformBins);
            later->add(&transforms, &transformTime);
        }
    }
    void clear()
    {
        for (Buffer<float>& buffer : buffers)
            buffer.clear();
        transforms.clear();
    }
    float* data(size_t k) const { return buffers[k].data(); }
    size_t size(size_t k) const { return buffers[k].size(); }
    // The working memory of the lines' transform objects.
    audiofft::TransformScratch& transformScratch() { return transforms; }

private:
    static std::pair<void*, size_t> transformBins(const void* scratch)
    {
        const auto& self = *static_cast<const audiofft::TransformScratch*>(scratch);
        return {self.bins(), (self.capacity() / 2 + 1) * 2 * sizeof(double)};
    }
    static std::pair<void*, size_t> transformTime(const void* scratch)
    {
        const auto& self = *static_cast<const audiofft::TransformScratch*>(scratch);
        return {self.time(), self.capacity() * sizeof(double)};
    }

    mutable Buffer<float> buffers[count];  // lent, nothing kept from one use to the next
    audiofft::TransformScratch transforms; // the transforms' working memory (double precision)
};

class InputDelayLine
{
public:
    InputDelayLine() = default;
    InputDelayLine(const InputDelayLine&) = delete;
    InputDelayLine& operator=(const InputDelayLine&) = delete;

    // Blocks of blockSize samples (a power of two), the spectra of the last
    // `blocks` of them, all silent. Without shared scratch the line makes its
    // own; with it (outliving the line's use), the line and its transform
    // object use that set, grown for blockSize where it is smaller. Only the
    // first scratchUsed buffers are made to serve blockSize: for convolvers
    // that use no others (ConvolverScratch.hpp). Throws std::bad_alloc,
    // leaving the line empty.
    void init(size_t blockSize, size_t blocks, bool wholeBlocks, LineScratch* sharedScratch = nullptr,
              size_t scratchUsed = LineScratch::count);
    void reset();

    // Takes n samples (at most room()) into the current block.
    void take(const float* input, size_t n);
    // Opens the next block when the current one is full.
    void advance();
    // Starts the current block fill samples in, as if that much silence had
    // come before (on an empty line: staggers its block boundaries).
    void skip(size_t fill);

    size_t room() const { return _blockSize - _fill; }
    // The last chunk: where in its block it began, and its samples.
    size_t chunkStart() const { return _chunkStart; }
    size_t chunkLength() const { return _chunkLength; }
    // Samples of the current block received so far.
    size_t fill() const { return _fill; }
    bool blockFull() const { return _fill == _blockSize; }

    // The spectrum of the block `ago` blocks before the current one (0: the
    // current block as received so far; for a whole-block line, valid once full).
    const float* re(size_t ago) const { return _spectra.re((_current + ago) % _spectra.count()); }
    const float* im(size_t ago) const { return _spectra.im((_current + ago) % _spectra.count()); }

    // Scratch lent to the convolvers that read the line, which all run on the
    // line's thread one after the other: the transform object of 2 x blockSize
    // (for their inverse and range transforms) and the LineScratch buffers (a
    // padded block or a split spectrum of blockSize + 1 bins each). Nothing is
    // kept in them from one use to the next.
    audiofft::AudioFFT& transform() const { return _fft; }
    float* scratch(size_t k) const { return (_lent != nullptr ? *_lent : _ownScratch).data(k); }
    // Floats that scratch(k) holds.
    size_t scratchSize(size_t k) const { return (_lent != nullptr ? *_lent : _ownScratch).size(k); }
    static constexpr size_t scratchCount = LineScratch::count;

    // Blocks opened by advance() since init: tells how long ago a block
    // was taken.
    uint64_t blocksAdvanced() const { return _advanced; }

    size_t blockSize() const { return _blockSize; }
    // Transforms only full blocks.
    bool wholeBlocks() const { return _wholeBlocks; }
    size_t blocks() const { return _spectra.count(); }
    size_t bins() const { return _spectra.bins(); }
    bool empty() const { return _blockSize == 0; }

private:
    void transform();
    // During the ring's first round: brings the current spectrum's pages in,
    // up to the share of them that the block's fill stands for.
    void prepareSpectrum();

    size_t _blockSize = 0;        // samples per block (a power of two); 0 when empty
    bool _wholeBlocks = false;    // transform only full blocks
    size_t _current = 0;          // ring index of the block being received
    size_t _fill = 0;             // samples of the current block received
    size_t _chunkStart = 0;       // fill before the last chunk
    size_t _chunkLength = 0;      // samples of the last chunk
    uint64_t _advanced = 0;       // blocks opened by advance() since init
    size_t _prepared = 0;         // bytes of the current spectrum brought into memory
    mutable audiofft::AudioFFT _fft;  // transforms of 2 x blockSize: the line's, and lent
    Buffer<float> _block;             // blockSize: the current block (zero past the fill)
    LineScratch _ownScratch;          // the scratch it lends, unless shared
    LineScratch* _lent = nullptr;     // shared scratch it lends instead; null: its own
    SpectrumSet _spectra;             // ring of the last blocks' spectra
};

} // namespace fftconvolver
