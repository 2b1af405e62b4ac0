/*
 * Checks that each faster SIMD level computes bit-for-bit the same results as the scalar kernels.
 * The first test pins how simd::chooseLevel caps a TESSARO_SIMD request at the processor's best
 * level, and checks that simd::active follows the environment. The kernel tests fetch a scalar
 * table and a faster table and feed both the same seeded random data through forEveryCase. They
 * compare whole output vectors with expectSameBits. Several checks also tie a combined scalar
 * kernel to the simpler scalar kernels run in sequence, so the reference itself is pinned.
 */
#include "ConversionKernels.hpp"
#include "KernelCases.hpp"
#include "SimdLevel.hpp"
#include "SpectrumKernels.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using simd::Level;
using namespace kernelcases;

TEST(SimdLevel, TheRequestedLevelIsTakenUpToTheProcessorsBest)
{
    // One row: the environment string (nullptr for unset), the processor's best level and the
    // level that must come out.
    struct Case
    {
        const char* request;
        Level best;
        Level expected;
    };
    // A request above the best is lowered to it ("avx" on an sse processor gives sse). nullptr,
    // the empty string, an unknown name such as "avx2" and a differently cased "SSE" all fall back
    // to the best level, so names are matched case-sensitively.
    const Case cases[] = {
        {nullptr, Level::avx, Level::avx},   {"avx", Level::avx, Level::avx},
        {"sse", Level::avx, Level::sse},     {"scalar", Level::avx, Level::scalar},
        {"avx", Level::sse, Level::sse},     {"sse", Level::scalar, Level::scalar},
        {"", Level::sse, Level::sse},        {"avx2", Level::avx, Level::avx},
        {"SSE", Level::avx, Level::avx},
    };
    for (const Case& c : cases)
    {
        // Names the row in any failure message, since one test runs every row.
        SCOPED_TRACE(testing::Message() << "TESSARO_SIMD=" << (c.request ? c.request : "(unset)") << ", best "
                                        << simd::name(c.best));
        EXPECT_EQ(simd::chooseLevel(c.request, c.best), c.expected);
    }
    // The environment's choice is the one the process runs (the "simd" runs of
    // the tests depend on it).
    EXPECT_EQ(simd::active(), simd::chooseLevel(std::getenv("TESSARO_SIMD"), simd::detected()))
        << "active " << simd::name(simd::active());
}

TEST(SimdKernels, ConversionsGiveTheScalarBitsAtEveryLevel)
{
    // With no level above scalar there is nothing to compare, so the test is skipped rather than
    // passing trivially.
    if (fasterLevels().empty())
        GTEST_SKIP() << "this processor runs the scalar kernels only";
    const simd::ConversionKernels& scalar = simd::conversionKernels(Level::scalar);
    // A fixed seed keeps the random inputs, and so any failure, the same from run to run.
    std::mt19937 rng(7);
    // forEveryCase calls this for each faster level, element count n and offset at. Every pointer
    // starts at at (2*at for interleaved complex data, 4*at for twiddles), so the kernels see
    // varied starting offsets into their buffers.
    forEveryCase([&](Level level, size_t n, size_t at) {
        const simd::ConversionKernels& fast = simd::conversionKernels(level);
        const std::vector<float> re = randomFloats(rng, at + n), im = randomFloats(rng, at + n);
        const std::vector<float> gains = randomFloats(rng, at + n);
        const std::vector<double> bins = randomDoubles(rng, 2 * (at + n));
        const std::vector<float> start = randomFloats(rng, at + n);

        // Interleaved complex output takes two doubles per bin, so sizes and offsets double. want
        // and got are reused by the following kernels, but both always receive identical calls, so
        // entries a kernel leaves untouched still compare equal.
        std::vector<double> want(2 * (at + n)), got(2 * (at + n));
        scalar.widen(re.data() + at, want.data() + at, n);
        fast.widen(re.data() + at, got.data() + at, n);
        expectSameBits(want, got, "widen");

        scalar.widenSplit(re.data() + at, im.data() + at, want.data() + 2 * at, n);
        fast.widenSplit(re.data() + at, im.data() + at, got.data() + 2 * at, n);
        expectSameBits(want, got, "widenSplit");

        // The product's terms: the sums in re and im, a and b four more spectra.
        const std::vector<float> aRe = randomFloats(rng, at + n), aIm = randomFloats(rng, at + n);
        const std::vector<float> bRe = randomFloats(rng, at + n), bIm = randomFloats(rng, at + n);
        scalar.widenProduct(re.data() + at, im.data() + at, aRe.data() + at, aIm.data() + at, bRe.data() + at,
                            bIm.data() + at, want.data() + 2 * at, n);
        fast.widenProduct(re.data() + at, im.data() + at, aRe.data() + at, aIm.data() + at, bRe.data() + at,
                          bIm.data() + at, got.data() + 2 * at, n);
        expectSameBits(want, got, "widenProduct");
        {
            // As the product added to the sums in float, then widened.
            std::vector<float> sumRe = re, sumIm = im;
            // The scalar multiplyAdd adds a times b into copies of the sums, in float.
            simd::spectrumKernels(Level::scalar)
                .multiplyAdd(sumRe.data() + at, sumIm.data() + at, aRe.data() + at, aIm.data() + at,
                             bRe.data() + at, bIm.data() + at, n);
            // Starting from want keeps every entry outside the written range equal, so only the
            // widened sums decide the comparison.
            std::vector<double> apart = want;
            scalar.widenSplit(sumRe.data() + at, sumIm.data() + at, apart.data() + 2 * at, n);
            expectSameBits(apart, want, "widenProduct against multiplyAdd and widenSplit");
        }

        scalar.widenShaped(re.data() + at, im.data() + at, gains.data() + at, want.data() + 2 * at, n);
        fast.widenShaped(re.data() + at, im.data() + at, gains.data() + at, got.data() + 2 * at, n);
        expectSameBits(want, got, "widenShaped");

        std::vector<float> wantRe(at + n), wantIm(at + n), gotRe(at + n), gotIm(at + n);
        // narrowSplit reads interleaved doubles, so bins is offset by 2*at, while the separate
        // float outputs are offset by at.
        scalar.narrowSplit(bins.data() + 2 * at, wantRe.data() + at, wantIm.data() + at, n);
        fast.narrowSplit(bins.data() + 2 * at, gotRe.data() + at, gotIm.data() + at, n);
        expectSameBits(wantRe, gotRe, "narrowSplit, real parts");
        expectSameBits(wantIm, gotIm, "narrowSplit, imaginary parts");

        // Both modes begin from the same start values, so whether the kernel overwrites or adds to
        // its output, the scalar and fast runs see identical contents.
        for (bool add : {false, true})
        {
            std::vector<float> wantOut = start, gotOut = start;
            scalar.narrowScaled(bins.data() + at, 1.0 / 96.0, wantOut.data() + at, n, add);
            fast.narrowScaled(bins.data() + at, 1.0 / 96.0, gotOut.data() + at, n, add);
            expectSameBits(wantOut, gotOut, add ? "narrowScaled, adding" : "narrowScaled");
        }
        std::vector<float> wantSum(at + n), gotSum(at + n);
        scalar.narrowScaledSum(bins.data() + at, 1.0 / 96.0, start.data() + at, wantSum.data() + at, n);
        fast.narrowScaledSum(bins.data() + at, 1.0 / 96.0, start.data() + at, gotSum.data() + at, n);
        expectSameBits(wantSum, gotSum, "narrowScaledSum");
        // narrowScaled followed by sum, with the output also serving as sum's first input, is the
        // two-step form that narrowScaledSum must match bit for bit.
        std::vector<float> apart(at + n);
        scalar.narrowScaled(bins.data() + at, 1.0 / 96.0, apart.data() + at, n, false);
        simd::spectrumKernels(Level::scalar).sum(apart.data() + at, apart.data() + at, start.data() + at, n);
        expectSameBits(apart, wantSum, "narrowScaledSum against narrowScaled and sum");

        // The half spectrum reads half + 1 bins and 4 twiddles per bin.
        if (n == 0)
            return;
        // The return above ends only this call of the lambda, so the other cases still run; with n
        // == 0 only halfSpectrum is skipped. x holds n + 1 complex bins as 2*(n+1) doubles.
        const std::vector<double> x = randomDoubles(rng, 2 * (at + n + 1));
        const std::vector<double> twiddles = randomDoubles(rng, 4 * (at + n));
        std::vector<double> wantZ(2 * (at + n)), gotZ(2 * (at + n));
        scalar.halfSpectrum(x.data() + 2 * at, twiddles.data() + 4 * at, wantZ.data() + 2 * at, n);
        fast.halfSpectrum(x.data() + 2 * at, twiddles.data() + 4 * at, gotZ.data() + 2 * at, n);
        expectSameBits(wantZ, gotZ, "halfSpectrum");
    });
}

TEST(SimdKernels, SpectrumProductsGiveTheScalarBitsAtEveryLevel)
{
    if (fasterLevels().empty())
        GTEST_SKIP() << "this processor runs the scalar kernels only";
    const simd::SpectrumKernels& scalar = simd::spectrumKernels(Level::scalar);
    // A seed different from the conversion test gives this test its own repeatable data.
    std::mt19937 rng(11);
    forEveryCase([&](Level level, size_t n, size_t at) {
        const simd::SpectrumKernels& fast = simd::spectrumKernels(level);
        std::vector<std::vector<float>> spectra;
        // Each product uses four spectra (a's real and imaginary parts, then b's), and there is
        // room for up to maxFused products. s holds their pointers, shifted by at.
        for (size_t j = 0; j < 4 * simd::maxFused; ++j)
            spectra.push_back(randomFloats(rng, at + n));
        const std::vector<float> accRe = randomFloats(rng, at + n), accIm = randomFloats(rng, at + n);
        std::vector<const float*> s;
        for (const std::vector<float>& v : spectra)
            s.push_back(v.data() + at);

        std::vector<float> want(at + n), got(at + n);
        scalar.sum(want.data() + at, s[0], s[1], n);
        fast.sum(got.data() + at, s[0], s[1], n);
        expectSameBits(want, got, "sum");
        std::vector<float> wantThree(at + n), gotThree(at + n);
        scalar.sumThree(wantThree.data() + at, s[0], s[1], s[2], n);
        fast.sumThree(gotThree.data() + at, s[0], s[1], s[2], n);
        expectSameBits(wantThree, gotThree, "sumThree");
        // As two sums one after the other.
        scalar.sum(want.data() + at, want.data() + at, s[2], n);
        expectSameBits(want, wantThree, "sumThree against two sums");

        std::vector<float> wantRe = accRe, wantIm = accIm, gotRe = accRe, gotIm = accIm;
        scalar.multiplyAdd(wantRe.data() + at, wantIm.data() + at, s[0], s[1], s[2], s[3], n);
        fast.multiplyAdd(gotRe.data() + at, gotIm.data() + at, s[0], s[1], s[2], s[3], n);
        expectSameBits(wantRe, gotRe, "multiplyAdd, real parts");
        expectSameBits(wantIm, gotIm, "multiplyAdd, imaginary parts");

        // multiplySubtract runs on the accumulators that multiplyAdd has just changed, using the
        // next four spectra, so it is tested on values other than the raw accumulators.
        scalar.multiplySubtract(wantRe.data() + at, wantIm.data() + at, s[4], s[5], s[6], s[7], n);
        fast.multiplySubtract(gotRe.data() + at, gotIm.data() + at, s[4], s[5], s[6], s[7], n);
        expectSameBits(wantRe, gotRe, "multiplySubtract, real parts");
        expectSameBits(wantIm, gotIm, "multiplySubtract, imaginary parts");

        // Fused products equal the scalar products added one after the other.
        for (size_t count = 1; count <= simd::maxFused; ++count)
        {
            SCOPED_TRACE(testing::Message() << count << " products fused");
            std::vector<simd::SpectrumPair> pairs;
            // Each count starts from fresh copies of accRe and accIm. oneRe and oneIm get count
            // scalar multiplyAdd calls in sequence, while manyRe and manyIm get one fused call.
            std::vector<float> oneRe = accRe, oneIm = accIm, manyRe = accRe, manyIm = accIm;
            for (size_t j = 0; j < count; ++j)
            {
                // Product j takes spectra 4j to 4j + 3, the same ones the scalar call below uses.
                pairs.push_back({s[4 * j], s[4 * j + 1], s[4 * j + 2], s[4 * j + 3]});
                scalar.multiplyAdd(oneRe.data() + at, oneIm.data() + at, s[4 * j], s[4 * j + 1],
                                   s[4 * j + 2], s[4 * j + 3], n);
            }
            fast.multiplyAddMany(manyRe.data() + at, manyIm.data() + at, pairs.data(), count, n);
            expectSameBits(oneRe, manyRe, "multiplyAddMany, real parts");
            expectSameBits(oneIm, manyIm, "multiplyAddMany, imaginary parts");
        }
    });
}

} // namespace
