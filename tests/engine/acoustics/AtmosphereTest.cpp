/*
 * Tests how Atmosphere turns altitude, temperature and humidity into the speed of sound, pressure,
 * a level scale and a distance-by-bin absorption table, and how it guards those results. Each test
 * sets the raw inputs and calls update(bins, rate) through the updated helper, then reads the
 * derived fields. expectSameDerivedValues compares results bit for bit, so clamped, repeated or
 * rejected inputs can be checked against the plain inputs they should act as. update rebuilds only
 * while the dirty mark is set and clears it afterwards. The last test checks the absorption
 * against an independent ISO 9613-1 formula.
 */
#include "Atmosphere.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// With 128 bins at 48 kHz, bin k sits at k * 24000 / 128 = k * 187.5 Hz, which gives the
// frequencies used in the table test.
constexpr int kBins = 128;
constexpr float kRate = 48000.0f;

// Returns a copy, so every caller gets a freshly updated Atmosphere that no other test shares.
Atmosphere updated(float altitude, float temperature, float humidityPct, int bins = kBins, float rate = kRate)
{
    Atmosphere air;
    air.altitude = altitude;
    air.temperature = temperature;
    air.humidityPct = humidityPct;
    air.update(bins, rate);
    return air;
}

void expectSameDerivedValues(const Atmosphere& a, const Atmosphere& b)
{
    EXPECT_EQ(a.speedOfSound, b.speedOfSound);
    EXPECT_EQ(a.pressure, b.pressure);
    EXPECT_EQ(a.relativeHumidity, b.relativeHumidity);
    EXPECT_EQ(a.molarConcentration, b.molarConcentration);
    EXPECT_EQ(a.oxygenRelaxation, b.oxygenRelaxation);
    EXPECT_EQ(a.nitrogenRelaxation, b.nitrogenRelaxation);
    EXPECT_EQ(a.levelScale, b.levelScale);
    EXPECT_EQ(a.absorption, b.absorption);
}

TEST(Atmosphere, DerivesSpeedOfSoundPressureAndAbsorptionAtKnownConditions)
{
    struct Case
    {
        const char* name;
        float altitude, temperature, humidity;
        float pressure, speed, levelScale, alpha1k, alpha4k, alpha10k;
        // A separate 10 kHz tolerance lets each case set its own bound at the top frequency, 5e-4
        // for the sea-level case and 5e-5 at 2 km.
        float alphaTolerance10k;
    };
    const Case cases[] = {
        {"defaults", 0.0f, 22.0f, 75.0f, 101325.0f, 345.66f, 1.0805f, 0.00551f, 0.0216f, 0.103f, 5e-4f},
        {"2 km", 2.0f, 22.0f, 75.0f, 80381.0f, 346.01f, 0.8572f, 0.00552f, 0.0218f, 0.1047f, 5e-5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Atmosphere air = updated(c.altitude, c.temperature, c.humidity);
        EXPECT_FALSE(air.dirty);
        EXPECT_NEAR(air.pressure, c.pressure, 1.0f);
        EXPECT_NEAR(air.speedOfSound, c.speed, 0.005f);
        EXPECT_NEAR(air.levelScale, c.levelScale, 5e-5f);
        EXPECT_NEAR(air.absorptionDbPerMetre(1000.0f), c.alpha1k, 5e-6f);
        EXPECT_NEAR(air.absorptionDbPerMetre(4000.0f), c.alpha4k, 5e-5f);
        EXPECT_NEAR(air.absorptionDbPerMetre(10000.0f), c.alpha10k, c.alphaTolerance10k);
    }
    // At 0 km the relative pressure must be exactly 1, not merely close to it.
    EXPECT_EQ(updated(0.0f, 22.0f, 75.0f).relativePressure, 1.0f);
}

TEST(Atmosphere, ClampsHumidityToOneAndNinetyNinePercent)
{
    struct Case
    {
        float given, computedAs;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{-20.0f, 1.0f}, Case{100.0f, 99.0f}, Case{250.0f, 99.0f}})
    {
        SCOPED_TRACE(c.given);
        const Atmosphere air = updated(0.0f, 22.0f, c.given);
        // The clamp acts on the percentage before it is divided by 100, so 250 % is stored as
        // 0.99.
        EXPECT_EQ(air.relativeHumidity, c.computedAs / 100.0f);
        expectSameDerivedValues(air, updated(0.0f, 22.0f, c.computedAs));
    }
}

TEST(Atmosphere, TableHoldsLinearAttenuationOverDistanceRowsAndBins)
{
    const Atmosphere air = updated(0.0f, 22.0f, 75.0f);
    ASSERT_EQ(air.absorption.size(), 100u);
    // There are 100 rows at 0.01 rows per metre, so row r stands for r * 100 m and row 99 for 9900
    // m.
    EXPECT_FLOAT_EQ(air.rowsPerMetre, 0.01f);
    for (const std::vector<float>& row : air.absorption)
    {
        ASSERT_EQ(row.size(), size_t(kBins));
        // Bin 0 is 0 Hz, so its entry stays at levelScale in every row.
        EXPECT_EQ(row[0], air.levelScale); // 0 Hz: no absorption at any distance
    }
    for (float entry : air.absorption[0])
        EXPECT_EQ(entry, air.levelScale); // distance 0

    struct Case
    {
        int row, bin;
        float distance, frequency;
    };
    // Traced example: row 10, bin 5 is 1000 m at 5 * 187.5 = 937.5 Hz, and its entry should be
    // 10^(-alpha * 1000 / 20) * levelScale.
    for (const Case& c : {Case{99, 127, 9900.0f, 23812.5f}, Case{10, 5, 1000.0f, 937.5f}, Case{99, 1, 9900.0f, 187.5f}})
    {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " bin " << c.bin);
        const double expected = std::pow(10.0, -air.absorptionDbPerMetre(c.frequency) * c.distance / 20.0) * air.levelScale;
        // The 1e-30 term keeps the tolerance above zero when a far, high entry such as row 99, bin
        // 127 is almost nothing.
        EXPECT_NEAR(air.absorption[size_t(c.row)][size_t(c.bin)], expected, expected * 1e-4 + 1e-30);
    }
    EXPECT_GT(air.absorption[99][1], air.absorption[99][2]); // higher bins lose more over the same distance
}

TEST(Atmosphere, UpdateWithoutDirtyMarkChangesNothing)
{
    Atmosphere air = updated(0.0f, 22.0f, 75.0f);
    const Atmosphere before = air;
    air.temperature = 35.0f;
    // Without the dirty mark the new temperature, bin count and rate are all ignored, and the rows
    // keep 128 entries.
    air.update(64, 44100.0f); // other bin count and rate, but not dirty
    expectSameDerivedValues(air, before);
    EXPECT_EQ(air.absorption[0].size(), size_t(kBins));

    // Once dirty is set, the same call rebuilds with 64 bins and takes up the 35 deg C temperature
    // that was set earlier.
    air.dirty = true; // a sample-rate change works through the dirty mark
    air.update(64, 44100.0f);
    EXPECT_EQ(air.absorption[0].size(), 64u);
    EXPECT_NE(air.speedOfSound, before.speedOfSound);
}

TEST(Atmosphere, ZeroOrNegativeBinCountLeavesEmptyRows)
{
    for (int bins : {0, -3})
    {
        SCOPED_TRACE(bins);
        // Bin counts of zero or below still make all 100 distance rows, but each row is empty, and
        // the scalar results are still derived.
        const Atmosphere air = updated(0.0f, 22.0f, 75.0f, bins);
        ASSERT_EQ(air.absorption.size(), 100u);
        for (const std::vector<float>& row : air.absorption)
            EXPECT_TRUE(row.empty());
        EXPECT_NEAR(air.speedOfSound, 345.66f, 0.005f);
    }
}

TEST(Atmosphere, SaturationPressureNeverExceedsPressure)
{
    struct Case
    {
        float altitude, temperature;
    };
    // These hot cases, at 99 % humidity, push the saturation pressure of water vapour toward or
    // past the ambient pressure.
    for (const Case& c : {Case{0.0f, 120.0f}, Case{8.0f, 95.0f}, Case{0.0f, 60.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.altitude << " km, " << c.temperature << " C");
        const Atmosphere air = updated(c.altitude, c.temperature, 99.0f);
        EXPECT_LE(air.saturationPressure, air.pressure);
        EXPECT_TRUE(std::isfinite(air.speedOfSound));
    }
    // At 120 deg C the bound is reached, not just respected: the saturation pressure comes out
    // equal to the pressure.
    EXPECT_EQ(updated(0.0f, 120.0f, 99.0f).saturationPressure, updated(0.0f, 120.0f, 99.0f).pressure);
}

// Checks every derived value a tracer reads, and absorptionDbPerMetre at 0 Hz, 1 kHz and the top
// bin frequency, for NaN or infinity.
bool allFinite(const Atmosphere& air)
{
    if (!std::isfinite(air.speedOfSound) || !std::isfinite(air.levelScale))
        return false;
    for (const std::vector<float>& row : air.absorption)
        for (float entry : row)
            if (!std::isfinite(entry))
                return false;
    for (float f : {0.0f, 1000.0f, 23812.5f})
        if (!std::isfinite(air.absorptionDbPerMetre(f)))
            return false;
    return true;
}

// A project may carry any altitude and temperature: the air is derived from
// them clamped to the editor's ranges (0 to 100 km, -100 to 100 deg C), and the
// inputs keep what was given.
TEST(Atmosphere, ClampsAltitudeAndTemperatureToTheEditorsRanges)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float altitude, temperature;
        float altitudeUsed, temperatureUsed;
    };
    // The infinities and the absolute-zero temperature must land on the range ends, and the
    // clamped results must be finite.
    const Case cases[] = {
        {-1.0e6f, 22.0f, 0.0f, 22.0f},    {-0.5f, 22.0f, 0.0f, 22.0f},     {150.0f, 22.0f, 100.0f, 22.0f},
        {inf, 22.0f, 100.0f, 22.0f},      {-inf, 22.0f, 0.0f, 22.0f},      {0.0f, -273.15f, 0.0f, -100.0f},
        {0.0f, -300.0f, 0.0f, -100.0f},   {0.0f, 1000.0f, 0.0f, 100.0f},   {0.0f, inf, 0.0f, 100.0f},
        {1.0e6f, -1.0e6f, 100.0f, -100.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.altitude << " km, " << c.temperature << " deg C");
        const Atmosphere air = updated(c.altitude, c.temperature, 75.0f);
        const Atmosphere clamped = updated(c.altitudeUsed, c.temperatureUsed, 75.0f);
        EXPECT_TRUE(allFinite(clamped));
        expectSameDerivedValues(air, clamped);
        // The clamp applies only to the derivation, and the stored inputs keep the values the
        // project gave.
        EXPECT_EQ(air.altitude, c.altitude);
        EXPECT_EQ(air.temperature, c.temperature);
    }
}

TEST(Atmosphere, InputsThatBreakTheFormulasKeepTheLastFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float altitude, temperature, humidity;
    };
    const Case cases[] = {
        {"NaN temperature", 0.0f, nan, 75.0f},
        {"NaN altitude", nan, 22.0f, 75.0f},
        {"NaN humidity", 0.0f, 22.0f, nan},
    };
    // The values that a never-updated Atmosphere should fall back to when its first inputs are not
    // finite.
    const Atmosphere defaults = updated(0.0f, 22.0f, 75.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A finite, non-default update comes first, so keeping the last good values can be told
        // apart from resetting to the defaults.
        Atmosphere air = updated(1.0f, 10.0f, 40.0f);
        const Atmosphere lastGood = air;
        air.altitude = c.altitude;
        air.temperature = c.temperature;
        air.humidityPct = c.humidity;
        air.dirty = true;
        // Dirty is set by hand, so this call really runs the derivation with the NaN input.
        air.update(kBins, kRate);
        EXPECT_TRUE(allFinite(air));
        expectSameDerivedValues(air, lastGood);
        // The mark is cleared even though the result was rejected, so later calls do not retry the
        // same inputs.
        EXPECT_FALSE(air.dirty);
        EXPECT_THAT(air.altitude, testing::NanSensitiveFloatEq(c.altitude)); // the inputs stay as given
        EXPECT_THAT(air.temperature, testing::NanSensitiveFloatEq(c.temperature));
        EXPECT_THAT(air.humidityPct, testing::NanSensitiveFloatEq(c.humidity));

        // Before any finite update, the defaults' values stand in.
        const Atmosphere fresh = updated(c.altitude, c.temperature, c.humidity);
        EXPECT_TRUE(allFinite(fresh));
        // A NaN input in the very first update gives the sea-level, 22 deg C, 75 % values, not
        // NaN.
        expectSameDerivedValues(fresh, defaults);
    }
}

// The pure-tone absorption of ISO 9613-1 as the standard writes it, with its own
// constants, at sea-level pressure.
double isoAbsorptionDbPerMetre(double frequency, double celsius, double humidityPct)
{
    const double pr = 101.325;  // reference pressure, kPa
    const double pa = 101.325;  // ambient pressure, kPa
    const double t0 = 293.15;   // reference temperature, K
    const double t01 = 273.16;  // triple-point isotherm temperature, K
    // Since the ambient pressure equals the reference pressure, every pa / pr factor below is 1.
    const double t = celsius + 273.15;
    const double c = -6.8346 * std::pow(t01 / t, 1.261) + 4.6151;
    // h is the molar concentration of water vapour in percent, found from the saturation exponent
    // c at temperature t.
    const double h = humidityPct * std::pow(10.0, c) * (pr / pa);
    // frO and frN are the relaxation frequencies of oxygen and nitrogen, and each rises with
    // humidity.
    const double frO = (pa / pr) * (24.0 + 4.04e4 * h * (0.02 + h) / (0.391 + h));
    const double frN = (pa / pr) * std::pow(t / t0, -0.5)
        * (9.0 + 280.0 * h * std::exp(-4.170 * (std::pow(t / t0, -1.0 / 3.0) - 1.0)));
    const double f2 = frequency * frequency;
    // The factor 8.686 converts nepers per metre to decibels per metre, and the sum adds classical
    // absorption to the two relaxation terms.
    return 8.686 * f2
        * (1.84e-11 * std::pow(pa / pr, -1.0) * std::pow(t / t0, 0.5)
           + std::pow(t / t0, -2.5)
               * (0.01275 * std::exp(-2239.1 / t) / (frO + f2 / frO)
                  + 0.1068 * std::exp(-3352.0 / t) / (frN + f2 / frN)));
}

TEST(Atmosphere, AbsorptionAgreesWithTheStandardAtTwentyDegrees)
{
    const double frequencies[] = {125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000,
                                  2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000};
    // The humidity loop runs from 10 % to 90 % in steps of 10 and checks the third-octave
    // frequencies from 125 Hz to 16 kHz at each step.
    for (float humidity = 10.0f; humidity <= 90.0f; humidity += 10.0f)
    {
        const Atmosphere air = updated(0.0f, 20.0f, humidity);
        for (double f : frequencies)
        {
            SCOPED_TRACE(testing::Message() << humidity << " %, " << f << " Hz");
            const double iso = isoAbsorptionDbPerMetre(f, 20.0, humidity);
            // The bound is relative, 0.5 % of the standard's value, so low and high frequencies
            // are held to the same proportion.
            EXPECT_NEAR(air.absorptionDbPerMetre(float(f)), iso, 0.005 * iso);
        }
    }
}

} // namespace
