#include "InputDelayLine.hpp"

#include <algorithm>
#include <cstring>

namespace fftconvolver
{

void InputDelayLine::init(size_t blockSize, size_t blocks, bool wholeBlocks, LineScratch* sharedScratch,
                          size_t scratchUsed)
{
    reset();
    if (blockSize == 0 || blocks == 0)
        return;
    try
    {
        LineScratch& scratch = sharedScratch != nullptr ? *sharedScratch : _ownScratch;
        scratch.reserve(blockSize, scratchUsed);
        _fft.init(2 * blockSize, &scratch.transformScratch());
        _block.resize(blockSize);
        _spectra.resize(blocks, blockSize + 1);
    }
    catch (...)
    {
        reset();
        throw;
    }
    _lent = sharedScratch;
    _blockSize = blockSize;
    _wholeBlocks = wholeBlocks;
}

void InputDelayLine::reset()
{
    _fft.init(0);
    _block.clear();
    _ownScratch.clear();
    _lent = nullptr;
    _spectra.clear();
    _blockSize = 0;
    _current = 0;
    _fill = 0;
    _chunkStart = 0;
    _chunkLength = 0;
    _advanced = 0;
    _prepared = 0;
}

void InputDelayLine::transform()
{
    // The ring's first round writes spectra never written: their pages at
    // once, not a fault each (a whole-block line has brought them in as its
    // block filled, but for the last share).
    if (_advanced < _spectra.count() && (_wholeBlocks || _chunkStart == 0))
    {
        _spectra.populate(_current, _prepared, _spectra.spectrumBytes());
        _prepared = _spectra.spectrumBytes();
    }
    // The block zero-padded to the transform's length.
    _fft.fft(_block.data(), _blockSize, _spectra.re(_current), _spectra.im(_current));
}

void InputDelayLine::take(const float* input, size_t n)
{
    n = std::min(n, room());
    _chunkStart = _fill;
    _chunkLength = n;
    if (_blockSize == 0)
        return;
    std::memcpy(_block.data() + _fill, input, n * sizeof(float));
    _fill += n;
    if (!_wholeBlocks || _fill == _blockSize)
        transform();
    else
        prepareSpectrum();
}

void InputDelayLine::prepareSpectrum()
{
    if (_advanced >= _spectra.count())
        return;
    // The share of the spectrum's bytes that the fill stands for, rounded down.
    const size_t bytes = _spectra.spectrumBytes();
    const size_t share = static_cast<size_t>(static_cast<uint64_t>(bytes) * _fill / _blockSize);
    _prepared = _spectra.populateAhead(_current, _prepared, share);
}

void InputDelayLine::advance()
{
    if (_blockSize == 0 || _fill < _blockSize)
        return;
    std::memset(_block.data(), 0, _blockSize * sizeof(float));
    _fill = 0;
    _current = (_current == 0 ? _spectra.count() : _current) - 1;
    ++_advanced;
    _prepared = 0;
}

void InputDelayLine::skip(size_t fill)
{
    _fill = std::min(fill, _blockSize > 0 ? _blockSize - 1 : 0);
}

} // namespace fftconvolver
