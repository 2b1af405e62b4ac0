#include "FFTConvolver.hpp"

#include "FFTVectorOps.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace fftconvolver
{

size_t FFTConvolver::nextPowerOfTwo(size_t value)
{
    size_t power = 1;
    while (power < value && power < maxBlockSize)
        power <<= 1;
    return power;
}

FFTConvolver::FFTConvolver() = default;

FFTConvolver::~FFTConvolver() = default;

void FFTConvolver::freeAll()
{
    segments.clear();
    oldSpectra.clear();
    newSpectra.clear();
    inputBuffer.clear();
    oldTimeBuffer.clear();
    newTimeBuffer.clear();
    oldOverlap.clear();
    newOverlap.clear();
    oldPremultiplied.clear();
    newPremultiplied.clear();
    oldProduct.clear();
    newProduct.clear();
    blockSize = 0;
    segmentSize = 0;
    segmentCount = 0;
    complexSize = 0;
    currentSegment = 0;
    inputFill = 0;
    oldPathLive = true;
    unsyncedBegin = unsyncedEnd = 0;
    sumsOpen = false;
    nextSumPartition = 1;
    rangePartition = noPartition;
    rangeCount = 0;
    pendingOutput = nullptr;
}

void FFTConvolver::reset()
{
    freeAll();
    fft.init(0);
}

bool FFTConvolver::init(size_t requestedBlockSize, const float*, size_t irLength)
{
    reset();
    if (requestedBlockSize == 0 || requestedBlockSize > maxBlockSize)
        return false;
    if (irLength == 0)
        return true;
    try
    {
        const size_t block = nextPowerOfTwo(requestedBlockSize);
        const size_t count = irLength / block + (irLength % block != 0 ? 1 : 0);
        const size_t size = 2 * block;
        const size_t bins = audiofft::AudioFFT::ComplexSize(size);
        fft.init(size);
        rangeFft.init(size);
        rangeBuffer.resize(size);
        oldTimeBuffer.resize(size);
        newTimeBuffer.resize(size);
        for (auto* set : {&segments, &oldSpectra, &newSpectra})
        {
            set->reserve(count);
            for (size_t i = 0; i < count; ++i)
                set->emplace_back(new SplitSpectrum(bins));
        }
        for (SplitSpectrum* sum : {&oldPremultiplied, &newPremultiplied, &oldProduct, &newProduct})
            sum->resize(bins);
        oldOverlap.resize(block);
        newOverlap.resize(block);
        inputBuffer.resize(block);
        oldOutput.assign(block, 0.0f);
        newOutput.assign(block, 0.0f);
        blockSize = block;
        segmentSize = size;
        segmentCount = count;
        complexSize = bins;
    }
    catch (const std::bad_alloc&)
    {
        reset();
        return false;
    }
    currentSegment = 0;
    inputFill = 0;
    sumsOpen = true;
    nextSumPartition = 1;
    return true;
}

bool FFTConvolver::updateRange(const float* ir, size_t irLength, int start, int length)
{
    if (segmentCount == 0 || ir == nullptr)
        return true;
    const bool mirror = crossfadeLength < crossfadeAt;  // the crossfade has run past its end
    const int64_t first = start;
    const int64_t last = first + length;
    const int64_t block = static_cast<int64_t>(blockSize);
    for (size_t i = 0; i < segmentCount; ++i)
    {
        const int64_t s = static_cast<int64_t>(i) * block;
        if (first > s + block || last < s)
            continue;
        // Only the samples of the response given here, never past it.
        const size_t offset = static_cast<size_t>(s);
        const size_t count = offset < irLength ? std::min(blockSize, irLength - offset) : 0;
        // Streaming touches the partition at the streaming point again with every
        // block; while its samples are those last transformed into the new set,
        // its spectrum is already what the transform would give.
        const bool unchanged = i == rangePartition && count == rangeCount &&
                               (count == 0 || std::memcmp(rangeBuffer.data(), ir + offset, count * sizeof(float)) == 0);

        // A partition already added to the open sums is taken out and added back
        // with its new spectrum.
        const bool summed = sumsOpen && i >= 1 && i < nextSumPartition;
        const SplitSpectrum& input = *segments[(currentSegment + i) % segmentCount];
        const bool oldSummed = summed && mirror && oldPathLive;
        SplitSpectrum& spectrum = *newSpectra[i];
        if (!unchanged)
        {
            if (count > 0)
                std::memcpy(rangeBuffer.data(), ir + offset, count * sizeof(float));
            std::memset(rangeBuffer.data() + count, 0, (segmentSize - count) * sizeof(float));
            if (summed)
                ComplexMultiplySubtract(newPremultiplied, spectrum, input);
            rangeFft.fft(rangeBuffer.data(), spectrum.re.data(), spectrum.im.data());
            if (summed)
                ComplexMultiplyAccumulate(newPremultiplied, spectrum, input);
            rangePartition = i;
            rangeCount = count;
        }
        if (oldSummed)
            ComplexMultiplySubtract(oldPremultiplied, *oldSpectra[i], input);
        if (mirror)
        {
            oldSpectra[i]->copyFrom(spectrum);
            if (oldSummed)
                ComplexMultiplyAccumulate(oldPremultiplied, *oldSpectra[i], input);
        }
        else if (unsyncedBegin == unsyncedEnd)
        {
            unsyncedBegin = i;
            unsyncedEnd = i + 1;
        }
        else
        {
            unsyncedBegin = std::min(unsyncedBegin, i);
            unsyncedEnd = std::max(unsyncedEnd, i + 1);
        }
    }
    return true;
}

void FFTConvolver::levelOldPath()
{
    for (size_t i = unsyncedBegin; i < unsyncedEnd; ++i)
        oldSpectra[i]->copyFrom(*newSpectra[i]);
    unsyncedBegin = unsyncedEnd = 0;
    oldPremultiplied.copyFrom(newPremultiplied);
    oldOverlap.copyFrom(newOverlap);
    oldPathLive = true;
}

void FFTConvolver::startCrossfade(int32_t length)
{
    crossfadeAt = 0;
    crossfadeLength = length;
    swapImpulseResponses();
}

void FFTConvolver::endCrossfade()
{
    crossfadeAt = 1;
    crossfadeLength = 0;
}

void FFTConvolver::swapImpulseResponses()
{
    if (segmentCount == 0)
        return;
    // A block begun before the exchange is completed with the paths it began on.
    finishBlock();
    // Unless a crossfade is running, the old path holds sums and an overlap from
    // an earlier one, and its set an earlier response where streaming did not
    // mirror; the paths are made level first so that none of that comes back.
    if (!oldPathLive)
        levelOldPath();
    for (size_t i = 0; i < segmentCount; ++i)
        oldSpectra[i].swap(newSpectra[i]);
    rangePartition = noPartition;
    oldOverlap.swap(newOverlap);
    oldPremultiplied.swap(newPremultiplied);
}

void FFTConvolver::addToSums(size_t partitionEnd, bool withOld)
{
    const size_t end = std::min(partitionEnd, segmentCount);
    for (size_t i = nextSumPartition; i < end; ++i)
    {
        const SplitSpectrum& input = *segments[(currentSegment + i) % segmentCount];
        ComplexMultiplyAccumulate(newPremultiplied, *newSpectra[i], input);
        if (withOld)
            ComplexMultiplyAccumulate(oldPremultiplied, *oldSpectra[i], input);
    }
    nextSumPartition = std::max(nextSumPartition, end);
}

void FFTConvolver::sumAhead(size_t partitionEnd)
{
    if (segmentCount == 0 || !sumsOpen || inputFill != 0)
        return;
    addToSums(partitionEnd, oldPathLive);
}

float FFTConvolver::fadeWeight(int64_t position, int32_t length)
{
    if (length <= 0)
        return 1.0f;
    const float x = static_cast<float>(position) / static_cast<float>(length);
    if (!(x < 1.0f))
        return 1.0f;
    return static_cast<float>((1.0 - std::cos(M_PI * static_cast<double>(x))) * 0.5);
}

bool FFTConvolver::beginCall()
{
    const bool mixing = fading();
    if (mixing && !oldPathLive)
        levelOldPath();
    return mixing;
}

void FFTConvolver::endCall(bool mixing, size_t len)
{
    if (mixing)
    {
        const int64_t advanced = static_cast<int64_t>(crossfadeAt) + static_cast<int64_t>(len);
        crossfadeAt = static_cast<int32_t>(std::min<int64_t>(advanced, std::numeric_limits<int32_t>::max()));
    }
    // Once the crossfade has ended the old path is no longer kept up.
    oldPathLive = mixing && fading();
}

void FFTConvolver::transformInput(const float* input, size_t n, bool mixing)
{
    const size_t fill = inputFill;
    std::memcpy(inputBuffer.data() + fill, input, n * sizeof(float));

    // Spectrum of the input block as received so far.
    std::memcpy(newTimeBuffer.data(), inputBuffer.data(), blockSize * sizeof(float));
    std::memset(newTimeBuffer.data() + blockSize, 0, blockSize * sizeof(float));
    SplitSpectrum& current = *segments[currentSegment];
    fft.fft(newTimeBuffer.data(), current.re.data(), current.im.data());

    // A new block begins: its sums of the earlier partitions are completed.
    if (fill == 0)
    {
        addToSums(segmentCount, mixing);
        sumsOpen = false;
    }

    newProduct.copyFrom(newPremultiplied);
    ComplexMultiplyAccumulate(newProduct, current, *newSpectra[0]);
    if (mixing)
    {
        oldProduct.copyFrom(oldPremultiplied);
        ComplexMultiplyAccumulate(oldProduct, current, *oldSpectra[0]);
    }
}

void FFTConvolver::inverseTransform(size_t fill, size_t n, bool mixing, float* output, int64_t fadeStart,
                                    int32_t span)
{
    fft.ifft(newTimeBuffer.data(), newProduct.re.data(), newProduct.im.data());
    Sum(newOutput.data(), newTimeBuffer.data() + fill, newOverlap.data() + fill, n);
    if (!mixing)
    {
        std::memcpy(output, newOutput.data(), n * sizeof(float));
        return;
    }
    fft.ifft(oldTimeBuffer.data(), oldProduct.re.data(), oldProduct.im.data());
    Sum(oldOutput.data(), oldTimeBuffer.data() + fill, oldOverlap.data() + fill, n);
    for (size_t j = 0; j < n; ++j)
    {
        const float w = fadeWeight(fadeStart + static_cast<int64_t>(j), span);
        output[j] = w * newOutput[j] + (1.0f - w) * oldOutput[j];
    }
}

void FFTConvolver::keepOverlaps(bool mixing)
{
    std::memcpy(newOverlap.data(), newTimeBuffer.data() + blockSize, blockSize * sizeof(float));
    if (mixing)
        std::memcpy(oldOverlap.data(), oldTimeBuffer.data() + blockSize, blockSize * sizeof(float));
}

void FFTConvolver::closeInputBlock(bool mixing)
{
    inputBuffer.setZero();
    inputFill = 0;
    currentSegment = (currentSegment == 0 ? segmentCount : currentSegment) - 1;
    // Open the next block's sums.
    newPremultiplied.setZero();
    if (mixing)
        oldPremultiplied.setZero();
    sumsOpen = true;
    nextSumPartition = 1;
}

void FFTConvolver::process(const float* input, float* output, size_t len)
{
    finishBlock();
    if (segmentCount == 0)
    {
        if (len > 0)
            std::memset(output, 0, len * sizeof(float));
        return;
    }
    if (len == 0)
        return;

    const bool mixing = beginCall();
    const int64_t fadeStart = crossfadeAt;
    size_t processed = 0;
    while (processed < len)
    {
        const size_t fill = inputFill;
        const size_t n = std::min(blockSize - fill, len - processed);
        transformInput(input + processed, n, mixing);
        inverseTransform(fill, n, mixing, output + processed, fadeStart + static_cast<int64_t>(processed),
                         crossfadeLength);
        inputFill += n;
        if (inputFill == blockSize)
        {
            keepOverlaps(mixing);
            closeInputBlock(mixing);
        }
        processed += n;
    }
    endCall(mixing, len);
}

void FFTConvolver::beginBlock(const float* input, float* output)
{
    finishBlock();
    if (segmentCount == 0 || inputFill != 0)
    {
        process(input, output, blockSize);
        return;
    }
    const bool mixing = beginCall();
    transformInput(input, blockSize, mixing);
    pendingOutput = output;
    pendingMixing = mixing;
    pendingFadeStart = crossfadeAt;
    pendingFadeLength = crossfadeLength;
    closeInputBlock(mixing);
    endCall(mixing, blockSize);
}

void FFTConvolver::finishBlock()
{
    if (pendingOutput == nullptr)
        return;
    inverseTransform(0, blockSize, pendingMixing, pendingOutput, pendingFadeStart, pendingFadeLength);
    keepOverlaps(pendingMixing);
    pendingOutput = nullptr;
}

} // namespace fftconvolver
