#pragma once

#include <cstdint>
#include <vector>

// The air of the room: three inputs edited by the user and everything derived
// from them (speed of sound, relaxation frequencies, a table of linear air
// attenuation over distance rows and frequency bins). A member of the Engine;
// updated under the Engine's exclusive lock, read by the tracer under the shared lock.
struct Atmosphere
{
    bool dirty = true;                   // derived values and table must be recomputed
    float referencePressure = 101325.0f; // reference pressure of the absorption terms, Pa
    float molarMassDryAir = 0.02897f;    // kg/mol
    float molarMassWater = 0.018015f;    // kg/mol
    float heatCapacityRatio = 1.4f;      // ratio of specific heats
    float gasConstant = 8.314f;          // J/(mol K)
    float seaLevelPressure = 101325.0f;  // pressure at altitude 0, Pa
    float gravity = 9.80665f;            // m/s^2
    float altitude = 0.0f;               // input, km
    float temperature = 22.0f;           // input, deg C
    float humidityPct = 75.0f;           // input, relative humidity, percent
    float relativeHumidity = 0.0f;       // humidityPct / 100, clamped to 0.01..0.99
    float altitudeMetres = 0.0f;         // m, from the altitude within its range
    float temperatureKelvin = 0.0f;      // K, from the temperature within its range
    float saturationPressure = 0.0f;     // saturation vapour pressure, Pa (never above pressure)
    float pressure = 0.0f;               // barometric pressure at the altitude, Pa
    float relativePressure = 0.0f;       // pressure / referencePressure
    float vapourPressure = 0.0f;         // partial pressure of water vapour, Pa
    float vapourFraction = 0.0f;         // mole fraction of water vapour
    float dryFraction = 0.0f;            // 1 - vapourFraction
    float molarMass = 0.0f;              // molar mass of the moist air, kg/mol
    float density = 0.0f;                // kg/m^3
    float levelScale = 0.0f;             // factor applied to every table entry
    float speedOfSound = 0.0f;           // m/s
    std::vector<std::vector<float>> absorption; // [row][bin] linear attenuation
    int32_t rowCount = 100;              // distance rows
    float maxDistance = 10000.0f;        // distance span of the rows, m
    float rowsPerMetre = -1.0f;          // rowCount / maxDistance; -1 until the first update
    float saturationLog = 0.0f;          // log10(saturation pressure / reference pressure)
    float molarConcentration = 0.0f;     // h, molar concentration of water vapour, percent
    float relativeTemperature = 0.0f;    // temperatureKelvin / 293.15
    float oxygenRelaxation = 0.0f;       // frO, Hz
    float nitrogenRelaxation = 0.0f;     // frN, Hz

    // The editor's ranges of the inputs. A project may carry any value: update
    // derives from the input clamped to its range (humidity to 1..99 percent)
    // and leaves the input as it was.
    static constexpr float minAltitude = 0.0f;       // km
    static constexpr float maxAltitude = 100.0f;     // km
    static constexpr float minTemperature = -100.0f; // deg C
    static constexpr float maxTemperature = 100.0f;  // deg C

    // Recomputes the derived values and refills the table (rowCount rows of binCount
    // bins at sampleRate) when dirty; otherwise returns at once. Called by
    // Engine::update and the atmosphere panel under the exclusive lock. Inputs that
    // make a formula non-finite keep the last finite derived values (those of the
    // default inputs before any), so the table and the speed of sound stay finite.
    void update(int binCount, float sampleRate);

    // Air absorption in dB per metre at a frequency in Hz, from the last update.
    float absorptionDbPerMetre(float frequency) const;
};
