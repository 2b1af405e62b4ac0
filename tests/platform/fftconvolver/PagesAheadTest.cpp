#include "ConvolutionSlot.hpp"
#include "ConvolverTestSupport.hpp"
#include "FFTConvolver.hpp"
#include "InputDelayLine.hpp"
#include "TwoStageFFTConvolver.hpp"
#include "ZeroedMemory.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <random>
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

// The tracer and streaming clear a slot's response ahead of what they write
// and read: that brings its pages in (a fresh response has none) before the
// writes and reads reach them, however little the cleared end moves at a
// time, in steps of several pages, and leaves the pages well beyond, and the
// values, as they were.
TEST(ConvolutionSlot, ClearingAheadBringsTheResponsesPagesIn)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t step = fftconvolver::populateStepPages;
    ConvolutionSlot slot;
    slot.restartResponse(48000.0f); // a first start: a fresh response
    float* response = slot.impulseResponse.data();
    const size_t pageSamples = page / sizeof(float);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(response) % page, 0u);
    EXPECT_EQ(freshPages(response, 60 * page), 60u);
    // Grains that each reach a little further, as the tracer's do.
    const size_t lastEnd = 30 * pageSamples;
    for (size_t end = 100, before = 0; end <= lastEnd; end += 300)
    {
        slot.clearTo(end);
        ASSERT_EQ(freshPages(response, end * sizeof(float)), 0u) << end;
        if (slot.populated != before)
        {
            ASSERT_GE(slot.populated - before, step * page) << end;
        }
        before = slot.populated;
    }
    const size_t beyond = 30 + 3 * step; // pages
    EXPECT_EQ(freshPages(response + beyond * pageSamples, 10 * page), 10u);
    // After a restart the response keeps its block and its pages; clearing
    // zeroes what the last trace wrote.
    response[7] = 1.0f;
    slot.restartResponse(48000.0f);
    slot.clearTo(20 * pageSamples);
    EXPECT_EQ(response[7], 0.0f);
    EXPECT_EQ(freshPages(response, 20 * page), 0u);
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

// A convolver made with its pages left out (as a first start makes its slots)
// has none of them in memory; a share per call brings them in, the first share
// not reaching its last blocks, all of them after `parts` calls; and it
// convolves as one made with its pages, also when used before they are in.
TEST(TwoStageFFTConvolver, PagesLeftOutAtInitComeInAShareAtATime)
{
    constexpr size_t head = 512, tail = 4096, length = 360000, parts = 8;
    std::mt19937 rng(7);
    const std::vector<float> ir = convolvertest::noise(length, rng, 1e-5f);
    const std::vector<float> input = convolvertest::noise(20 * 4 * tail, rng);
    const auto made = [&](bool pagesLater) {
        auto convolver = std::make_unique<fftconvolver::TwoStageFFTConvolver>();
        EXPECT_TRUE(convolver->init(head, tail, nullptr, length, std::make_shared<fftconvolver::SourceInput>(),
                                    {}, pagesLater));
        return convolver;
    };
    const auto lastBlockFresh = [](const fftconvolver::TwoStageFFTConvolver& convolver) {
        return freshPages(convolver.tailResult().data(), convolver.tailResult().size() * sizeof(float));
    };
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t allPages = 4 * tail * sizeof(float) / page;

    auto withPages = made(false);
    EXPECT_EQ(lastBlockFresh(*withPages), 0u);
    EXPECT_TRUE(withPages->pagesIn());
    auto later = made(true);
    auto neverBrought = made(true);
    EXPECT_EQ(lastBlockFresh(*later), allPages);
    EXPECT_EQ(freshPages(later->middleResult().data(), later->middleResult().size() * sizeof(float)),
              later->middleResult().size() * sizeof(float) / page);
    for (size_t k = 0; k < parts; ++k)
    {
        EXPECT_FALSE(later->pagesIn()) << "share " << k;
        later->bringInPages(parts);
        if (k == 0)
        {
            EXPECT_EQ(lastBlockFresh(*later), allPages);
        }
    }
    EXPECT_TRUE(later->pagesIn());
    EXPECT_EQ(lastBlockFresh(*later), 0u);
    EXPECT_FALSE(neverBrought->pagesIn());

    std::vector<std::vector<float>> outputs;
    for (fftconvolver::TwoStageFFTConvolver* convolver : {withPages.get(), later.get(), neverBrought.get()})
    {
        convolver->updateRange(ir.data(), length, 0, int(length));
        std::vector<float> output(input.size());
        for (size_t at = 0; at < input.size(); at += 128)
            convolver->process(input.data() + at, output.data() + at, 128);
        outputs.push_back(std::move(output));
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}

} // namespace
