#include "AudioFFT.hpp"
#include "AudioFFTPlans.hpp"
#include "FFTWPlanShapes.hpp"
#include "MeasuredPlans.hpp"
#include "TransformCounter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{

using audiofft::AudioFFT;

std::vector<float> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// Twiddle table cos/sin(2 pi m / n), indexed by (j*k) mod n so that the naive
// sums stay accurate in double.
struct Twiddles
{
    explicit Twiddles(size_t n) : c(n), s(n)
    {
        for (size_t m = 0; m < n; ++m)
        {
            const double a = 2.0 * M_PI * static_cast<double>(m) / static_cast<double>(n);
            c[m] = std::cos(a);
            s[m] = std::sin(a);
        }
    }
    std::vector<double> c, s;
};

// One float rounding of the exact value, or a tiny absolute floor for bins that
// cancel to nearly nothing.
void expectRoundedFrom(double exact, float actual, double floor)
{
    const double ulp = exact == 0.0 ? 0.0 : std::ldexp(1.0, std::ilogb(static_cast<float>(exact)) - 23);
    EXPECT_LE(std::fabs(actual - exact), std::max(ulp, floor)) << "exact " << exact;
}

class TransformSizes : public ::testing::TestWithParam<size_t>
{
};

TEST_P(TransformSizes, ForwardMatchesNaiveDftRoundedFromDouble)
{
    const size_t n = GetParam();
    const size_t bins = AudioFFT::ComplexSize(n);
    const std::vector<float> x = randomSignal(n, static_cast<unsigned>(n));
    AudioFFT fft;
    fft.init(n);
    std::vector<float> re(bins, 7.0f), im(bins, 7.0f);
    fft.fft(x.data(), re.data(), im.data());

    const Twiddles tw(n);
    double magnitudeSum = 0.0;
    for (float v : x)
        magnitudeSum += std::fabs(v);
    for (size_t k = 0; k < bins; ++k)
    {
        double sr = 0.0, si = 0.0;
        for (size_t j = 0; j < n; ++j)
        {
            const size_t m = (j * k) % n;
            sr += x[j] * tw.c[m];
            si -= x[j] * tw.s[m];
        }
        SCOPED_TRACE(k);
        expectRoundedFrom(sr, re[k], 1e-12 * magnitudeSum);
        expectRoundedFrom(si, im[k], 1e-12 * magnitudeSum);
    }
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[n / 2], 0.0f);
}

TEST_P(TransformSizes, InverseMatchesNaiveDftScaledAndIgnoresEdgeImaginaryParts)
{
    const size_t n = GetParam();
    const size_t bins = AudioFFT::ComplexSize(n);
    std::vector<float> re = randomSignal(bins, static_cast<unsigned>(n) + 1);
    std::vector<float> im = randomSignal(bins, static_cast<unsigned>(n) + 2);
    im[0] = 123.0f;      // not read
    im[n / 2] = -55.0f;  // not read
    AudioFFT fft;
    fft.init(n);
    std::vector<float> y(n, 9.0f);
    fft.ifft(y.data(), re.data(), im.data());

    const Twiddles tw(n);
    double magnitudeSum = 0.0;
    for (size_t k = 0; k < bins; ++k)
        magnitudeSum += std::fabs(re[k]) + std::fabs(im[k]);
    for (size_t j = 0; j < n; ++j)
    {
        // Hermitian extension of the half spectrum, edge imaginary parts taken as 0.
        double sum = re[0];
        for (size_t k = 1; k < bins; ++k)
        {
            const size_t m = (j * k) % n;
            const double imk = (k == n / 2) ? 0.0 : im[k];
            const double term = re[k] * tw.c[m] - imk * tw.s[m];
            sum += (k == n / 2) ? term : 2.0 * term;
        }
        SCOPED_TRACE(j);
        expectRoundedFrom(sum / static_cast<double>(n), y[j], 1e-12 * magnitudeSum);
    }
}

TEST_P(TransformSizes, InverseAddEqualsInversePlusAddBitForBit)
{
    const size_t n = GetParam();
    const size_t bins = AudioFFT::ComplexSize(n);
    const std::vector<float> re = randomSignal(bins, 3);
    const std::vector<float> im = randomSignal(bins, 4);
    const std::vector<float> base = randomSignal(n, 5);
    AudioFFT fft;
    fft.init(n);

    std::vector<float> expected(n);
    fft.ifft(expected.data(), re.data(), im.data());
    for (size_t i = 0; i < n; ++i)
        expected[i] += base[i];
    std::vector<float> added = base;
    fft.ifftAdd(added.data(), re.data(), im.data());
    EXPECT_EQ(0, std::memcmp(expected.data(), added.data(), n * sizeof(float)));

    // On zeros it gives ifft's samples; twice, it doubles them.
    std::vector<float> plain(n), twice(n, 0.0f);
    fft.ifft(plain.data(), re.data(), im.data());
    fft.ifftAdd(twice.data(), re.data(), im.data());
    EXPECT_EQ(0, std::memcmp(plain.data(), twice.data(), n * sizeof(float)));
    fft.ifftAdd(twice.data(), re.data(), im.data());
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(twice[i], 2.0f * plain[i]) << i;
}

// The convolvers' output step: the product formed in float and the samples
// summed with the overlap give the bits of ifft of the formed spectrum and the
// float sums; the next overlap may be the array the overlap was read from.
TEST_P(TransformSizes, OverlapAddEqualsInverseOfTheProductAndFloatSumsBitForBit)
{
    const size_t n = GetParam();
    const size_t bins = AudioFFT::ComplexSize(n);
    const size_t half = n / 2;
    const std::vector<float> sumRe = randomSignal(bins, 21), sumIm = randomSignal(bins, 22);
    const std::vector<float> aRe = randomSignal(bins, 23), aIm = randomSignal(bins, 24);
    const std::vector<float> bRe = randomSignal(bins, 25), bIm = randomSignal(bins, 26);
    const std::vector<float> overlap = randomSignal(half, 27);
    AudioFFT fft;
    fft.init(n);
    for (const bool withProduct : {false, true})
    {
        std::vector<float> re = sumRe, im = sumIm;
        if (withProduct)
        {
            for (size_t k = 0; k < bins; ++k)
            {
                re[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
                im[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
            }
        }
        std::vector<float> x(n);
        fft.ifft(x.data(), re.data(), im.data());
        audiofft::ProductSpectrum spectrum;
        spectrum.sumRe = sumRe.data();
        spectrum.sumIm = sumIm.data();
        if (withProduct)
        {
            spectrum.aRe = aRe.data();
            spectrum.aIm = aIm.data();
            spectrum.bRe = bRe.data();
            spectrum.bIm = bIm.data();
        }
        // A chunk inside the block, then the block's last one with the next overlap kept in place.
        const size_t from = half / 4, count = half / 2;
        std::vector<float> out(half, 7.0f), next = overlap;
        fft.ifftOverlapAdd(spectrum, {from, count, overlap.data() + from, out.data(), nullptr});
        for (size_t j = 0; j < half; ++j)
            ASSERT_EQ(out[j], j < count ? x[from + j] + overlap[from + j] : 7.0f) << withProduct << " " << j;
        fft.ifftOverlapAdd(spectrum, {half - count, count, next.data() + half - count, out.data(), next.data()});
        for (size_t j = 0; j < count; ++j)
            ASSERT_EQ(out[j], x[half - count + j] + overlap[half - count + j]) << withProduct << " " << j;
        EXPECT_EQ(0, std::memcmp(next.data(), x.data() + half, half * sizeof(float))) << withProduct;
    }
}

// The grains' entry point: the spectrum times the gains over its first bins,
// zero beyond, added into the samples as ifftAdd would add it, but for the
// double rounding of its half-size transform; one transform counted.
TEST_P(TransformSizes, ShapedInverseAddMatchesInverseAddOfTheShapedSpectrum)
{
    const size_t n = GetParam();
    const size_t bins = AudioFFT::ComplexSize(n);
    const std::vector<float> re = randomSignal(bins, 21);
    const std::vector<float> im = randomSignal(bins, 22);
    const std::vector<float> gains = randomSignal(bins + 3, 23);
    const std::vector<float> base = randomSignal(n, 24);
    AudioFFT fft;
    fft.init(n);
    for (size_t shaped : {bins / 2, bins - 1, bins + 3})
    {
        SCOPED_TRACE(shaped);
        std::vector<float> shapedRe(bins, 0.0f), shapedIm(bins, 0.0f);
        for (size_t k = 0; k < std::min(shaped, bins); ++k)
        {
            shapedRe[k] = re[k] * gains[k];
            shapedIm[k] = im[k] * gains[k];
        }
        std::vector<float> expected = base;
        fft.ifftAdd(expected.data(), shapedRe.data(), shapedIm.data());
        std::vector<float> added = base;
        const uint64_t before = testsupport::transformsOnThisThread(n);
        fft.ifftAddShaped(added.data(), re.data(), im.data(), gains.data(), shaped);
        EXPECT_EQ(testsupport::transformsOnThisThread(n), before + 1);
        float peak = 0.0f;
        for (float v : expected)
            peak = std::max(peak, std::fabs(v));
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(added[i], expected[i], 1e-6f * peak) << i;
    }
}

TEST_P(TransformSizes, RoundTripReturnsTheInput)
{
    const size_t n = GetParam();
    const size_t bins = AudioFFT::ComplexSize(n);
    const std::vector<float> x = randomSignal(n, 11);
    AudioFFT fft;
    fft.init(n);
    std::vector<float> re(bins), im(bins), y(n);
    fft.fft(x.data(), re.data(), im.data());
    fft.ifft(y.data(), re.data(), im.data());
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(y[i], x[i], 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, TransformSizes,
                         ::testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192));

TEST(AudioFFT, SizeZeroHoldsNoTransformAndResizingWorks)
{
    AudioFFT fft;
    std::vector<float> data(8, 1.0f), re(5, 2.0f), im(5, 3.0f);
    for (int pass = 0; pass < 2; ++pass)
    {
        fft.init(0);
        fft.fft(data.data(), re.data(), im.data());
        fft.ifft(data.data(), re.data(), im.data());
        fft.ifftAdd(data.data(), re.data(), im.data());
        EXPECT_EQ(data, std::vector<float>(8, 1.0f));
        EXPECT_EQ(re, std::vector<float>(5, 2.0f));
        EXPECT_EQ(im, std::vector<float>(5, 3.0f));
        // After a size of 0, and after another size, init(8) gives a working transform.
        fft.init(pass == 0 ? 8 : 32);
        fft.init(8);
        std::vector<float> impulse(8, 0.0f);
        impulse[0] = 1.0f;
        fft.fft(impulse.data(), re.data(), im.data());
        for (size_t k = 0; k < 5; ++k)
            EXPECT_EQ(re[k], 1.0f);
        re.assign(5, 2.0f);
        im.assign(5, 3.0f);
    }
    EXPECT_EQ(AudioFFT::ComplexSize(8192), 4097u);
    EXPECT_EQ(AudioFFT::ComplexSize(2), 2u);
}

// Objects that share one working memory, one of them growing it after the
// other was made, transform as objects with their own, bit for bit; and a
// forward transform of the first samples pads with zeros.
TEST(AudioFFT, SharedScratchAndPaddedForwardGiveTheBitsOfOwnScratchAndPaddedInput)
{
    audiofft::TransformScratch shared;
    AudioFFT small, large, ownSmall, ownLarge;
    small.init(64, &shared);
    large.init(1024, &shared);  // grows the scratch small already uses
    ownSmall.init(64);
    ownLarge.init(1024);
    EXPECT_GE(shared.capacity(), 1024u);
    for (size_t n : {size_t(64), size_t(1024)})
    {
        SCOPED_TRACE(n);
        AudioFFT& onShared = n == 64 ? small : large;
        AudioFFT& onOwn = n == 64 ? ownSmall : ownLarge;
        const size_t bins = AudioFFT::ComplexSize(n);
        for (size_t count : {n, n / 2, size_t(1), size_t(0)})
        {
            SCOPED_TRACE(count);
            std::vector<float> padded = randomSignal(n, unsigned(n + count));
            std::fill(padded.begin() + std::ptrdiff_t(count), padded.end(), 0.0f);
            std::vector<float> sharedRe(bins), sharedIm(bins), ownRe(bins), ownIm(bins);
            // The other object runs in between on the same memory.
            std::vector<float> other = randomSignal(1024, 5), otherRe(513), otherIm(513);
            (n == 64 ? large : small).fft(other.data(), otherRe.data(), otherIm.data());
            // Past count, garbage that the padded transform must not read.
            std::vector<float> head(padded.begin(), padded.begin() + std::ptrdiff_t(count));
            head.resize(n, 1e9f);
            onShared.fft(head.data(), count, sharedRe.data(), sharedIm.data());
            onOwn.fft(padded.data(), ownRe.data(), ownIm.data());
            EXPECT_EQ(0, std::memcmp(sharedRe.data(), ownRe.data(), bins * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(sharedIm.data(), ownIm.data(), bins * sizeof(float)));
            std::vector<float> sharedOut(n, 0.5f), ownOut(n, 0.5f);
            onShared.ifftAdd(sharedOut.data(), ownRe.data(), ownIm.data());
            onOwn.ifftAdd(ownOut.data(), ownRe.data(), ownIm.data());
            EXPECT_EQ(0, std::memcmp(sharedOut.data(), ownOut.data(), n * sizeof(float)));
        }
    }
}

// The tests that count transforms rely on the watcher seeing each transform
// once, on the thread that ran it (both paths of the shaped inverse), and none
// from an object that holds no transform.
TEST(AudioFFTWatch, EveryTransformIsSeenOnceOnItsOwnThread)
{
    for (size_t n : {size_t(512), size_t(8192)})
    {
        SCOPED_TRACE(n);
        const std::vector<float> x = randomSignal(n, 31);
        std::vector<float> re(AudioFFT::ComplexSize(n)), im(re.size()), y(n), gains(re.size(), 0.5f);
        const auto runAll = [&](AudioFFT& fft) {
            fft.fft(x.data(), re.data(), im.data());
            fft.ifft(y.data(), re.data(), im.data());
            fft.ifftAdd(y.data(), re.data(), im.data());
            fft.ifftAddShaped(y.data(), re.data(), im.data(), gains.data(), re.size());
        };
        AudioFFT fft;
        fft.init(n);
        const uint64_t before = testsupport::transformsOnThisThread(n);
        runAll(fft);
        EXPECT_EQ(testsupport::transformsOnThisThread(n), before + 4);

        uint64_t onOtherThread = 0;
        std::thread([&] {
            AudioFFT other;
            other.init(n);
            const uint64_t start = testsupport::transformsOnThisThread(n);
            runAll(other);
            onOtherThread = testsupport::transformsOnThisThread(n) - start;
        }).join();
        EXPECT_EQ(onOtherThread, 4u);
        fft.init(0);
        runAll(fft);
        EXPECT_EQ(testsupport::transformsOnThisThread(n), before + 4);
    }
}

TEST(AudioFFTPlans, PreparedSizesArePlannedOnceAndOthersOnDemand)
{
    audiofft::preparePlans({256, 1024, 8192});
    audiofft::preparePlans({256, 1024, 8192});
    const size_t planned = audiofft::detail::plannedSizeCount();
    {
        AudioFFT a, b, c;
        a.init(256);
        b.init(1024);
        c.init(8192);
    }
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned);

    // A size nobody prepared still works: it is planned on first use, once.
    AudioFFT odd;
    odd.init(1u << 15);
    odd.init(0);
    odd.init(1u << 15);
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned + 1);
    std::vector<float> x = randomSignal(1u << 15, 1), re(AudioFFT::ComplexSize(1u << 15)), im(re.size()), y(x.size());
    odd.fft(x.data(), re.data(), im.data());
    odd.ifft(y.data(), re.data(), im.data());
    EXPECT_NEAR(y[1234], x[1234], 1e-6f);
}

// Released plans are planned anew when next prepared, and transform as before,
// bit for bit; plans that a transform holds stay.
TEST(AudioFFTPlans, ReleaseFreesThePlansUnlessATransformHoldsThem)
{
    const size_t n = 1024;
    const std::vector<float> x = randomSignal(n, 5);
    auto roundTrip = [&](AudioFFT& fft) {
        std::vector<float> re(AudioFFT::ComplexSize(n)), im(re.size()), y(n);
        fft.fft(x.data(), re.data(), im.data());
        fft.ifft(y.data(), re.data(), im.data());
        return y;
    };
    audiofft::preparePlans({n});
    std::vector<float> before;
    {
        AudioFFT held;
        held.init(n);
        EXPECT_FALSE(audiofft::releasePlans());
        before = roundTrip(held);
        EXPECT_NEAR(before[100], x[100], 1e-6f);
    }
    EXPECT_TRUE(audiofft::releasePlans());

    const size_t planned = audiofft::detail::plannedSizeCount();
    audiofft::preparePlans({n});
    EXPECT_EQ(audiofft::detail::plannedSizeCount(), planned + 1);
    AudioFFT fresh;
    fresh.init(n);
    EXPECT_EQ(roundTrip(fresh), before);
}

// With measured plans built in, on the machine that built them, the transforms
// whose measured plans the build kept are planned as measured: FFTW finds each
// of their problems, at the measured rigour, in the imported plans (not merely
// in its own estimated ones).
TEST(AudioFFTPlans, LongSizesFollowThePlansTheBuildMeasured)
{
    if (!audiofft::detail::builtWisdomApplies())
        GTEST_SKIP() << "no measured plans built in, or another processor or FFTW than the build's";
    audiofft::preparePlans({8192, 32768});
    for (const audiofft::detail::MeasuredPlan* p = audiofft::detail::builtMeasuredPlans(); p->size != 0; ++p)
    {
        SCOPED_TRACE(testing::Message() << p->size << (p->inverse ? " inverse" : " forward"));
        fftw_complex* bins = fftw_alloc_complex(p->size / 2 + 1);
        double* time = fftw_alloc_real(p->size);
        const unsigned rigor = FFTW_MEASURE | FFTW_WISDOM_ONLY;
        fftw_plan plan = p->inverse ? audiofft::detail::planInverse(p->size, bins, time, rigor)
                                    : audiofft::detail::planForward(p->size, bins, rigor);
        EXPECT_NE(plan, nullptr);
        if (plan != nullptr)
            fftw_destroy_plan(plan);
        fftw_free(bins);
        fftw_free(time);
    }
}

// Several threads that plan new sizes and transform at once get the same samples
// as one thread alone.
TEST(AudioFFTThreads, ConcurrentPlanningAndTransformsAgreeWithOneThread)
{
    const size_t sizes[] = {64, 128, 2048, 4096, 16384, 65536};
    auto roundTrip = [](size_t n) {
        AudioFFT fft;
        fft.init(n);
        const std::vector<float> x = randomSignal(n, static_cast<unsigned>(n));
        std::vector<float> re(AudioFFT::ComplexSize(n)), im(re.size()), y(n, 0.0f);
        fft.fft(x.data(), re.data(), im.data());
        fft.ifftAdd(y.data(), re.data(), im.data());
        return y;
    };
    std::vector<std::vector<float>> results(2 * std::size(sizes));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = roundTrip(sizes[t % std::size(sizes)]); });
    for (std::thread& t : threads)
        t.join();
    for (size_t t = 0; t < results.size(); ++t)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(results[t], roundTrip(sizes[t % std::size(sizes)]));
    }
}

// Transforms that take and give up plans on several threads while another
// thread releases them again and again always get working plans: a release
// frees only what no transform holds.
TEST(AudioFFTThreads, ReleasingWhileOtherThreadsTakePlansFreesNothingInUse)
{
    const size_t sizes[] = {256, 2048};
    std::atomic<bool> done{false};
    std::thread releaser([&] {
        while (!done.load())
            audiofft::releasePlans();
    });
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            const size_t n = sizes[t % std::size(sizes)];
            const std::vector<float> x = randomSignal(n, static_cast<unsigned>(t));
            std::vector<float> re(AudioFFT::ComplexSize(n)), im(re.size()), y(n);
            AudioFFT fft;
            for (int round = 0; round < 40; ++round)
            {
                fft.init(n);
                fft.fft(x.data(), re.data(), im.data());
                fft.ifft(y.data(), re.data(), im.data());
                wrong[t] += std::fabs(y[n / 3] - x[n / 3]) > 1e-5f;
                fft.init(0);
            }
        });
    for (std::thread& t : threads)
        t.join();
    done = true;
    releaser.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

} // namespace
