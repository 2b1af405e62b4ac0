/*
 * Tests the aligned storage and arithmetic under the FFT convolver: Buffer and SplitSpectrum for
 * zeroing, alignment, swap and copy, ZeroedSamples for memory that starts and returns to zero, and
 * the vector ops against their scalar formula. Buffer, SplitSpectrum and ZeroedSamples are each
 * checked through resize, swap or copy and then read back value by value. The vector-op checks run
 * every start offset within a group of four floats and lengths up to 13, so both the four-wide
 * loop and each remainder of 0 to 3 run. The fused many-pair accumulate is held bit for bit to
 * repeated single calls.
 */
#include "FFTBuffer.hpp"
#include "FFTVectorOps.hpp"
#include "ZeroedMemory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{

using fftconvolver::Buffer;
using fftconvolver::SplitSpectrum;

TEST(FFTBuffer, ResizeZeroesAlignsAndKeepsTheBlockWhenTheCountIsUnchanged)
{
    Buffer<float> b(5);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 16, 0u);
    for (size_t i = 0; i < 5; ++i)
        b[i] = 1.0f + i;
    const float* block = b.data();
    // Resizing to the same count must keep the same block, checked by pointer, yet still zero
    // every value written above.
    b.resize(5);
    EXPECT_EQ(b.data(), block);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(b[i], 0.0f);

    // A count of 0 leaves no block at all, so data() is null rather than a zero-length allocation.
    b.resize(0);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.data(), nullptr);

    Buffer<float> other(3);
    other[2] = 7.0f;
    // After the swap b takes other's 3 values and other takes b's 9 zeroed ones; clear then drops
    // other to size 0.
    b.resize(9);
    b.swap(other);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b[2], 7.0f);
    EXPECT_EQ(other.size(), 9u);
    other.clear();
    EXPECT_EQ(other.size(), 0u);
}

TEST(FFTBuffer, SplitSpectrumResizesCopiesAndSwapsBothArrays)
{
    SplitSpectrum a(4), b(4), c(2);
    a.re[3] = 1.0f;
    a.im[3] = -2.0f;
    b.copyFrom(a);
    EXPECT_EQ(b.re[3], 1.0f);
    EXPECT_EQ(b.im[3], -2.0f);
    b.swap(c);
    EXPECT_EQ(b.size, 2u);
    EXPECT_EQ(c.size, 4u);
    EXPECT_EQ(c.im[3], -2.0f);
    // c now holds a's copied data from the swap; resize at the unchanged size 4 must still zero
    // both the re and im arrays.
    c.resize(4);
    EXPECT_EQ(c.re[3], 0.0f);
    EXPECT_EQ(c.im[3], 0.0f);
}

// Memory from the system reads as zero, and zeroing it again clears every value
// written, whether the block is small (calloc) or mapped, whatever pages were
// touched; resizing keeps the values in front.
TEST(ZeroedMemory, BlocksStartAndReturnToZeroAndResizeKeepsTheFront)
{
    // 100 samples and 300000 samples take the small and the mapped path that the comment above
    // names.
    for (size_t count : {size_t(100), size_t(300000)})
    {
        SCOPED_TRACE(count);
        fftconvolver::ZeroedSamples samples(count);
        ASSERT_EQ(samples.size(), count);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(samples.data()) % 16, 0u);
        for (size_t i = 0; i < count; i += 97)
            EXPECT_EQ(samples[i], 0.0f);
        // The step count / 7 + 1 scatters about seven writes, e.g. every 15th sample for 100, so
        // in the large block setZero must clear values lying far apart.
        for (size_t i = 0; i < count; i += count / 7 + 1)
            samples[i] = 1.5f;
        samples[count - 1] = 2.0f;
        samples.setZero();
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(samples[i], 0.0f) << i;

        samples[3] = 4.0f;
        // Growing to twice the count keeps sample 3 and leaves the new tail zero; shrinking to 2
        // then keeps the front zero too.
        samples.resize(count * 2);
        EXPECT_EQ(samples[3], 4.0f);
        EXPECT_EQ(samples[count * 2 - 1], 0.0f);
        samples.resize(2);
        ASSERT_EQ(samples.size(), 2u);
        EXPECT_EQ(samples[1], 0.0f);
        const float values[] = {1.0f, 2.0f, 3.0f};
        samples.assign(values, 3);
        EXPECT_EQ(std::vector<float>(samples.begin(), samples.end()), std::vector<float>(values, values + 3));
    }
}

// Bringing pages in ahead of writes (any offset and length inside the block)
// changes no value, written or still zero, inside or around the range.
TEST(ZeroedMemory, PopulateKeepsEveryValue)
{
    fftconvolver::ZeroedSamples samples(300000);
    for (size_t i = 0; i < samples.size(); i += 3)
        samples[i] = float(i % 251) - 125.0f;
    const std::vector<float> before(samples.begin(), samples.end());
    // Offsets and byte lengths are mixed; the largest range, 70001 samples from offset 5000, ends
    // well inside the 300000 samples.
    for (size_t offset : {size_t(0), size_t(1), size_t(1023), size_t(5000)})
        for (size_t count : {size_t(1), size_t(1024), size_t(70001)})
            fftconvolver::populate(samples.data() + offset, count * sizeof(float));
    EXPECT_EQ(std::vector<float>(samples.begin(), samples.end()), before);
}

// The four-wide loops and the scalar remainder give the scalar formula exactly,
// at every length and alignment.
TEST(FFTVectorOps, MatchTheScalarFormulaAtEveryLengthAndOffset)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const size_t total = 24;
    std::vector<float> a(total), b(total), c(total), d(total), e(total), f(total);
    for (std::vector<float>* v : {&a, &b, &c, &d, &e, &f})
        for (float& x : *v)
            x = dist(rng);
    for (size_t offset = 0; offset < 4; ++offset)
        for (size_t n = 0; n + offset <= total && n <= 13; ++n)
        {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " n " << n);
            // Filled with 5 so that any write outside [offset, offset + n) breaks the comparison
            // below.
            std::vector<float> out(total, 5.0f);
            fftconvolver::Sum(out.data() + offset, a.data() + offset, b.data() + offset, n);
            std::vector<float> accRe = e, accIm = f;
            fftconvolver::ComplexMultiplyAccumulate(accRe.data() + offset, accIm.data() + offset, a.data() + offset,
                                                    b.data() + offset, c.data() + offset, d.data() + offset, n);
            for (size_t i = 0; i < total; ++i)
            {
                const bool inside = i >= offset && i < offset + n;
                // Exact equality: the four-wide loop and the remainder must produce the same bits
                // as this scalar expression, not just close values.
                ASSERT_EQ(out[i], inside ? a[i] + b[i] : 5.0f) << i;
                const float re = a[i] * c[i] - b[i] * d[i];
                const float im = a[i] * d[i] + b[i] * c[i];
                ASSERT_EQ(accRe[i], inside ? e[i] + re : e[i]) << i;
                ASSERT_EQ(accIm[i], inside ? f[i] + im : f[i]) << i;
            }
        }

    // Several products summed in one pass equal the same products added one
    // call after the other, bit for bit, for any count and length.
    for (size_t count = 0; count <= 2 * fftconvolver::maxFused + 1; ++count)
        for (size_t n : {size_t(0), size_t(3), size_t(8), size_t(13), size_t(24)})
        {
            SCOPED_TRACE(testing::Message() << "count " << count << " n " << n);
            // Four spectra per pair, in the order aRe, aIm, bRe, bIm; count runs to 2 * maxFused +
            // 1, and count 0 must leave the accumulators at e and f.
            std::vector<std::vector<float>> spectra(4 * count, std::vector<float>(total));
            for (std::vector<float>& v : spectra)
                for (float& x : v)
                    x = dist(rng);
            std::vector<fftconvolver::SpectrumPair> pairs;
            std::vector<float> oneRe = e, oneIm = f, manyRe = e, manyIm = f;
            for (size_t j = 0; j < count; ++j)
            {
                pairs.push_back({spectra[4 * j].data(), spectra[4 * j + 1].data(), spectra[4 * j + 2].data(),
                                 spectra[4 * j + 3].data()});
                fftconvolver::ComplexMultiplyAccumulate(oneRe.data(), oneIm.data(), pairs[j].aRe, pairs[j].aIm,
                                                        pairs[j].bRe, pairs[j].bIm, n);
            }
            // One call over all pairs must equal the loop above, which added each product with its
            // own call in pair order.
            fftconvolver::ComplexMultiplyAccumulateMany(manyRe.data(), manyIm.data(), pairs.data(), count, n);
            ASSERT_EQ(manyRe, oneRe);
            ASSERT_EQ(manyIm, oneIm);
        }

    // Subtracting the product just added gives the start back within rounding.
    SplitSpectrum acc(7), x(7), y(7);
    for (size_t k = 0; k < 7; ++k)
    {
        x.re[k] = dist(rng);
        x.im[k] = dist(rng);
        y.re[k] = dist(rng);
        y.im[k] = dist(rng);
    }
    // acc starts at zero, so adding the product and then subtracting the identically computed
    // product must give exactly 0, as checked below.
    fftconvolver::ComplexMultiplyAccumulate(acc, x, y);
    fftconvolver::ComplexMultiplySubtract(acc, x, y);
    for (size_t k = 0; k < 7; ++k)
    {
        EXPECT_EQ(acc.re[k], 0.0f);
        EXPECT_EQ(acc.im[k], 0.0f);
    }
}

} // namespace
