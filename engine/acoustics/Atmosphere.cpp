#include "Atmosphere.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Every value derived from the inputs (the table aside), in single precision,
// with the powers and exponentials of the absorption terms taken in double.
void deriveAir(Atmosphere& air)
{
    // The inputs within the editor's ranges (a project may carry any number);
    // the inputs themselves keep what was loaded.
    air.relativeHumidity = std::clamp(air.humidityPct / 100.0f, 0.01f, 0.99f);
    air.altitudeMetres = 1000.0f * std::clamp(air.altitude, Atmosphere::minAltitude, Atmosphere::maxAltitude);
    const float t = std::clamp(air.temperature, Atmosphere::minTemperature, Atmosphere::maxTemperature) + 273.15f;
    air.temperatureKelvin = t;

    const float p = air.seaLevelPressure
        * std::exp(-air.gravity * air.molarMassDryAir * air.altitudeMetres / (air.gasConstant * t));
    air.pressure = p;
    air.saturationPressure = std::min(p, 610.94f * std::exp((0.0036609923f - 1.0f / t) * 5425.1626f));
    air.vapourPressure = air.saturationPressure * air.relativeHumidity;
    air.vapourFraction = air.vapourPressure / p;
    air.dryFraction = 1.0f - air.vapourFraction;
    air.molarMass = air.molarMassWater * air.vapourFraction + air.molarMassDryAir * air.dryFraction;
    air.density = air.molarMass * p / (air.gasConstant * t);
    air.relativePressure = p / air.referencePressure;

    // The saturation exponent takes 273.15 K (the standard has the triple point, 273.16 K).
    air.saturationLog = static_cast<float>(4.6151 - 6.8346 * std::pow(273.15 / double(t), 1.261));
    const double h = double(air.relativeHumidity * 100.0f) * std::pow(10.0, double(air.saturationLog))
        / double(air.relativePressure);
    air.molarConcentration = static_cast<float>(h);
    air.relativeTemperature = t / 293.15f;
    air.oxygenRelaxation = static_cast<float>(
        double(air.relativePressure) * (24.0 + 40400.0 * h * (0.02 + h) / (0.391 + h)));
    air.levelScale = static_cast<float>(double(p / air.seaLevelPressure) * (double(t) / 273.15));
    // No exponential temperature factor on the nitrogen relaxation (the standard has one).
    air.nitrogenRelaxation = static_cast<float>(
        double(air.relativePressure) * std::pow(double(air.relativeTemperature), -0.5) * (9.0 + 280.0 * h));
    air.speedOfSound = std::sqrt(air.heatCapacityRatio * p / air.density);
    air.rowsPerMetre = float(air.rowCount) / air.maxDistance;
}

float binFrequency(int bin, int binCount, float sampleRate)
{
    return float(bin) * sampleRate / (2.0f * float(binCount));
}

float rowDistance(int row, const Atmosphere& air)
{
    return float(row) * air.maxDistance / float(air.rowCount);
}

float attenuation(float dbPerMetre, float distance, float levelScale)
{
    return std::pow(10.0f, -dbPerMetre * distance / 20.0f) * levelScale;
}

// True when every derived value and every table entry the update would write is
// finite. An entry lies between row 0 (levelScale) and the last row for its bin,
// so those bound the whole column.
bool airIsFinite(const Atmosphere& air, int binCount, float sampleRate)
{
    const float derived[] = {
        air.relativeHumidity, air.altitudeMetres, air.temperatureKelvin, air.saturationPressure,
        air.pressure, air.relativePressure, air.vapourPressure, air.vapourFraction, air.dryFraction,
        air.molarMass, air.density, air.levelScale, air.speedOfSound, air.saturationLog,
        air.molarConcentration, air.relativeTemperature, air.oxygenRelaxation, air.nitrogenRelaxation,
    };
    for (float value : derived)
        if (!std::isfinite(value))
            return false;
    if (air.rowCount < 1 || binCount < 1)
        return true;
    const float lastDistance = rowDistance(air.rowCount - 1, air);
    for (int k = 0; k < binCount; ++k)
    {
        const float alpha = air.absorptionDbPerMetre(binFrequency(k, binCount, sampleRate));
        if (!std::isfinite(alpha) || !std::isfinite(attenuation(alpha, lastDistance, air.levelScale)))
            return false;
    }
    return true;
}

} // namespace

void Atmosphere::update(int binCount, float sampleRate)
{
    if (!dirty)
        return;
    dirty = false;

    // Derive into a copy, so that inputs that break a formula (a temperature at or
    // below absolute zero, an absurd altitude, NaN from a project) leave the last
    // finite values in place. The table is set aside first: the copies allocate nothing.
    std::vector<std::vector<float>> table;
    table.swap(absorption);
    Atmosphere next = *this;
    deriveAir(next);
    bool finite = airIsFinite(next, binCount, sampleRate);
    if (!finite && rowsPerMetre < 0.0f)
    {
        // Nothing finite yet: take the values of the default inputs, keep the inputs.
        const Atmosphere defaults;
        next.altitude = defaults.altitude;
        next.temperature = defaults.temperature;
        next.humidityPct = defaults.humidityPct;
        deriveAir(next);
        finite = airIsFinite(next, binCount, sampleRate);
        next.altitude = altitude;
        next.temperature = temperature;
        next.humidityPct = humidityPct;
    }
    if (finite)
        *this = std::move(next);
    absorption.swap(table);

    const size_t rows = size_t(std::max(rowCount, 0));
    const size_t bins = size_t(std::max(binCount, 0));
    absorption.resize(rows);
    for (std::vector<float>& row : absorption)
        row.resize(bins, 0.0f);
    if (rowCount < 1 || binCount < 1)
        return;
    for (int k = 0; k < binCount; ++k)
    {
        const float alpha = absorptionDbPerMetre(binFrequency(k, binCount, sampleRate));
        for (int j = 0; j < rowCount; ++j)
            absorption[size_t(j)][size_t(k)] = attenuation(alpha, rowDistance(j, *this), levelScale);
    }
}

float Atmosphere::absorptionDbPerMetre(float frequency) const
{
    const double f2 = double(frequency) * double(frequency);
    const double t = temperatureKelvin;
    const double rt = relativeTemperature;
    const double frO = oxygenRelaxation;
    const double frN = nitrogenRelaxation;
    const double classical = 1.84e-11 / double(relativePressure) * std::pow(rt, 0.5);
    const double oxygen = 0.01275 * std::exp(-2239.1 / t) / (frO + f2 / frO);
    const double nitrogen = 0.1068 * std::exp(-3352.0 / t) / (frN + f2 / frN);
    return static_cast<float>(8.686 * f2 * (classical + std::pow(rt, -2.5) * (oxygen + nitrogen)));
}
