#include "FFTConvolver.hpp"
#include "InputDelayLine.hpp"
#include "TwoStageFFTConvolver.hpp"
#include "ZeroedMemory.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace
{

using fftconvolver::InputDelayLine;

// Pages of [at, at + bytes) that are not in memory.
size_t freshPages(const void* at, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(at) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(at) + bytes;
    std::vector<unsigned char> resident((end - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0)
        return resident.size();
    size_t fresh = 0;
    for (unsigned char r : resident)
        fresh += (r & 1) == 0 ? 1 : 0;
    return fresh;
}

// A whole-block line brings the spectrum it collects into memory as its
// block fills: the chunk that completes a block of its first round finds at
// most that chunk's share of the spectrum's pages fresh, and what was short
// of a step.
TEST(InputDelayLine, ChunkThatCompletesABlockFindsItsSpectrumInMemory)
{
    constexpr size_t block = 16384, chunk = 512, blocks = 3;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    InputDelayLine line;
    line.init(block, blocks, true);
    const std::vector<float> input(chunk, 0.25f);
    const size_t bytes = 2 * line.bins() * sizeof(float);
    // The last chunk's share, and what is left short of a step.
    const size_t lastShare = (bytes * chunk / block + page - 1) / page + fftconvolver::populateStepPages;
    for (size_t b = 0; b < blocks; ++b)
    {
        SCOPED_TRACE(b);
        for (size_t fill = 0; fill + chunk < block; fill += chunk)
        {
            line.take(input.data(), chunk);
            line.advance();
        }
        EXPECT_LE(freshPages(line.re(0), bytes), lastShare);
        line.take(input.data(), chunk);
        EXPECT_EQ(freshPages(line.re(0), bytes), 0u);
        EXPECT_NE(line.re(0)[0], 0.0f);
        line.advance();
    }
}

// Streaming brings the partition it enters next into memory a share at a
// time: when it first touches a partition, at most the last range's share of
// the spectra's pages (and what was short of a step) is fresh, in both sets
// of a stage and in the first partition of a long stage that streaming
// reaches from the stage before.
TEST(StreamedResponse, StreamingFindsThePartitionItEntersInMemory)
{
    constexpr int range = 128;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const std::vector<float> ir(100000, 0.5f);
    const auto expectPrepared = [page](fftconvolver::SpectrumView spectrum, size_t block) {
        const size_t bytes = 2 * spectrum.size * sizeof(float);
        EXPECT_LE(freshPages(spectrum.re, bytes),
                  (bytes * range / block + page - 1) / page + fftconvolver::populateStepPages);
    };

    fftconvolver::FFTConvolver stage;
    ASSERT_TRUE(stage.init(4096, ir.data(), 5 * 4096));
    int start = 0;
    for (; start + range < 4096; start += range)
        stage.updateRange(ir.data(), 5 * 4096, start, range);
    expectPrepared(stage.newSpectrum(1), 4096);
    expectPrepared(stage.oldSpectrum(1), 4096);

    fftconvolver::TwoStageFFTConvolver convolver;
    ASSERT_TRUE(convolver.init(512, 4096, ir.data(), ir.size()));
    for (start = 0; start + range < 8 * 4096; start += range)
        convolver.updateRange(ir.data(), ir.size(), start, range);
    expectPrepared(convolver.tail().newSpectrum(0), 16384);
}

} // namespace
