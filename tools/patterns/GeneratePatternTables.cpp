// Writes patterns/PatternData.cpp, the levels of the built-in directivity tables.
//
//   GeneratePatternTables OUTPUT.cpp
//
// "Winds" is data as measured. Every other table is drawn from a smooth polar
// shape of its kind: a first-order pattern (omni, cardioid, supercardioid,
// figure-of-eight) with high-frequency beaming, a floor and a turn, whose
// parameters are chosen per band to follow the table's known levels at 0, 90,
// 180 and 270 degrees in its lowest, a middle and its highest band, and are
// blended over the bands between. A low-order Fourier term then takes the
// shape exactly through the known levels, a smooth bump places the table's
// quietest or loudest level where none of the known levels lies, the levels are
// held to the table's range and rounded to hundredths of a dB, and the points
// around each known level that falls between two angles are set so that the
// interpolation meets it. Every rule is checked before anything is written.
// The arithmetic is closed-form, so a run reproduces the committed file byte for byte.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
const double kTellingAngles[4] = {0.0, 90.0, 180.0, 270.0};

// A first-order polar shape in dB: gain on its axis (turned by skew degrees),
// order 1 omni, 0.5 cardioid, about 0.37 supercardioid, 0 figure-of-eight;
// beam narrows it towards high frequencies; floorDb keeps nulls finite.
struct Shape
{
    double gain, order, beam, floorDb, skew;
};

double shapeLevel(const Shape& s, double degrees)
{
    const double c = std::cos((degrees - s.skew) * kPi / 180.0);
    const double g = s.order + (1.0 - s.order) * c;
    const double floorPower = std::pow(10.0, s.floorDb / 10.0);
    const double power = g * g * std::exp(-s.beam * (1.0 - c)) + floorPower;
    return s.gain + 10.0 * std::log10(power / (1.0 + floorPower));
}

// Levels that Pattern::levelAt must give at 0, 90, 180 and 270 degrees in one band.
struct Known
{
    int band;
    double levels[4];
    Shape shape; // the shape fitted to them
};

// A table's lowest or highest level, placed in a band without known levels where
// that band's shape is lowest or highest.
struct Pin
{
    int band;
    long level;   // hundredths of a dB
};

struct TableSpec
{
    const char* symbol;
    int id;
    const char* name;
    std::vector<double> frequencies;
    std::vector<long> rows;          // angles in hundredths of a degree, in the order given
    int variantRow;                  // a closing repeat of 0 degrees given 0.03 dB lower, or -1
    long lowest, highest;            // range in hundredths of a dB
    bool exactKnown;                 // known levels hold unrounded (else to two decimals)
    std::vector<Known> known;        // three bands, ascending
    std::vector<Pin> pins;
    std::vector<std::vector<long>> measured; // given levels per band and point (hundredths), instead of shapes
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "GeneratePatternTables: %s\n", message.c_str());
    std::exit(1);
}

long pointAngle(long rowAngle)
{
    return ((rowAngle % 36000) + 36000) % 36000;
}

std::vector<long> pointsOf(const TableSpec& t)
{
    std::vector<long> points;
    for (long row : t.rows)
        points.push_back(pointAngle(row));
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

size_t indexOf(const std::vector<long>& points, long angle)
{
    const auto it = std::find(points.begin(), points.end(), angle);
    if (it == points.end())
        fail("no point at " + std::to_string(angle));
    return size_t(it - points.begin());
}

// Where a look-up at an angle lands: one point (weight 0), or between two points
// with the weight of the upper one. End points hold; there is no wrap-around.
struct Lookup
{
    size_t lower, upper;
    double weight;
};

Lookup lookupAt(const std::vector<long>& points, double degrees)
{
    const double a = degrees * 100.0;
    if (a <= double(points.front()))
        return {0, 0, 0.0};
    if (a >= double(points.back()))
        return {points.size() - 1, points.size() - 1, 0.0};
    size_t i = 0;
    while (double(points[i + 1]) <= a)
        ++i;
    if (double(points[i]) == a)
        return {i, i, 0.0};
    return {i, i + 1, (a - double(points[i])) / double(points[i + 1] - points[i])};
}

double valueAt(const std::vector<double>& levels, const Lookup& l)
{
    return levels[l.lower] * (1.0 - l.weight) + levels[l.upper] * l.weight;
}

// The Fourier term c0 + c1 cos + c2 sin + c3 cos 2 that takes a band exactly through
// its four known levels.
using Correction = std::array<double, 4>;

double correctionAt(const Correction& c, double degrees)
{
    const double r = degrees * kPi / 180.0;
    return c[0] + c[1] * std::cos(r) + c[2] * std::sin(r) + c[3] * std::cos(2.0 * r);
}

Correction solveCorrection(const std::vector<long>& points, const std::vector<double>& levels, const double known[4])
{
    double m[4][5];
    for (int k = 0; k < 4; ++k)
    {
        const Lookup l = lookupAt(points, kTellingAngles[k]);
        for (int j = 0; j < 4; ++j)
        {
            Correction unit = {0, 0, 0, 0};
            unit[size_t(j)] = 1.0;
            m[k][j] = correctionAt(unit, double(points[l.lower]) / 100.0) * (1.0 - l.weight)
                + correctionAt(unit, double(points[l.upper]) / 100.0) * l.weight;
        }
        m[k][4] = known[k] - valueAt(levels, l);
    }
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        for (int j = 0; j < 5; ++j)
            std::swap(m[col][j], m[pivot][j]);
        for (int r = 0; r < 4; ++r)
        {
            if (r == col)
                continue;
            const double f = m[r][col] / m[col][col];
            for (int j = col; j < 5; ++j)
                m[r][j] -= f * m[col][j];
        }
    }
    return {m[0][4] / m[0][0], m[1][4] / m[1][1], m[2][4] / m[2][2], m[3][4] / m[3][3]};
}

double blend(double a, double b, double t)
{
    return a + (b - a) * t;
}

Shape blendShapes(const Shape& a, const Shape& b, double t)
{
    return {blend(a.gain, b.gain, t), blend(a.order, b.order, t), blend(a.beam, b.beam, t),
            blend(a.floorDb, b.floorDb, t), blend(a.skew, b.skew, t)};
}

Correction blendCorrections(const Correction& a, const Correction& b, double t)
{
    return {blend(a[0], b[0], t), blend(a[1], b[1], t), blend(a[2], b[2], t), blend(a[3], b[3], t)};
}

// A raised cosine over +-90 degrees around a point, 1 at its centre.
double bump(long pointHundredths, long centreHundredths)
{
    long d = std::labs(pointHundredths - centreHundredths);
    d = std::min(d, 36000 - d);
    return d >= 9000 ? 0.0 : 0.5 + 0.5 * std::cos(kPi * double(d) / 9000.0);
}

bool isKnownBand(const TableSpec& t, int band)
{
    for (const Known& k : t.known)
        if (k.band == band)
            return true;
    return false;
}

// Smooth levels per band and point, before rounding.
std::vector<std::vector<double>> smoothLevels(const TableSpec& t, const std::vector<long>& points)
{
    const int bands = int(t.frequencies.size());
    std::vector<std::vector<double>> levels(size_t(bands), std::vector<double>(points.size()));
    std::vector<Correction> corrections(static_cast<size_t>(bands));
    for (const Known& k : t.known)
    {
        std::vector<double>& band = levels[size_t(k.band)];
        for (size_t i = 0; i < points.size(); ++i)
            band[i] = shapeLevel(k.shape, double(points[i]) / 100.0);
        corrections[size_t(k.band)] = solveCorrection(points, band, k.levels);
    }
    for (size_t n = 0; n + 1 < t.known.size(); ++n)
    {
        const Known& a = t.known[n];
        const Known& b = t.known[n + 1];
        for (int band = a.band + 1; band < b.band; ++band)
        {
            const double w = double(band - a.band) / double(b.band - a.band);
            const Shape s = blendShapes(a.shape, b.shape, w);
            for (size_t i = 0; i < points.size(); ++i)
                levels[size_t(band)][i] = shapeLevel(s, double(points[i]) / 100.0);
            corrections[size_t(band)] = blendCorrections(corrections[size_t(a.band)], corrections[size_t(b.band)], w);
        }
    }
    for (int band = 0; band < bands; ++band)
        for (size_t i = 0; i < points.size(); ++i)
            levels[size_t(band)][i] += correctionAt(corrections[size_t(band)], double(points[i]) / 100.0);

    // Each pin's band reaches its level there; the neighbouring bands without known
    // levels follow halfway, so the extreme is not a lone spike over frequency.
    for (const Pin& pin : t.pins)
    {
        if (isKnownBand(t, pin.band))
            fail(std::string(t.symbol) + ": a pin on a band with known levels");
        const std::vector<double>& own = levels[size_t(pin.band)];
        const bool lowest = pin.level == t.lowest;
        const size_t at = size_t((lowest ? std::min_element(own.begin(), own.end())
                                         : std::max_element(own.begin(), own.end())) - own.begin());
        const long centre = points[at];
        const double amount = double(pin.level) / 100.0 - own[at];
        for (int band = std::max(pin.band - 1, 0); band <= std::min(pin.band + 1, bands - 1); ++band)
        {
            if (isKnownBand(t, band))
                continue;
            const double share = band == pin.band ? 1.0 : 0.5;
            for (size_t i = 0; i < points.size(); ++i)
                levels[size_t(band)][i] += share * amount * bump(points[i], centre);
        }
    }
    return levels;
}

long toHundredths(double level)
{
    return std::lround(level * 100.0);
}

bool meetsKnown(const TableSpec& t, const std::vector<long>& band, const Lookup& l, double known)
{
    const double v = double(band[l.lower]) * (1.0 - l.weight) + double(band[l.upper]) * l.weight;
    const double target = known * 100.0;
    // Rounded levels keep clear of the rounding boundary, so that single-precision
    // look-ups round the same way.
    return t.exactKnown ? std::fabs(v - target) < 1e-6 : std::fabs(v - target) < 0.45;
}

// Sets the one or two points of each known level so that the look-up meets it,
// as close to the smooth levels as possible.
void placeKnownLevels(const TableSpec& t, const std::vector<long>& points, const std::vector<double>& smooth,
                      std::vector<long>& band, const Known& k)
{
    for (int n = 0; n < 4; ++n)
    {
        const Lookup l = lookupAt(points, kTellingAngles[n]);
        if (l.lower == l.upper)
        {
            band[l.lower] = toHundredths(k.levels[n]);
            continue;
        }
        const double sa = smooth[l.lower] * 100.0;
        const double sb = smooth[l.upper] * 100.0;
        double best = 1e300;
        long bestA = 0, bestB = 0;
        for (long a = std::lround(sa) - 6; a <= std::lround(sa) + 6; ++a)
            for (long b = std::lround(sb) - 6; b <= std::lround(sb) + 6; ++b)
            {
                if (std::min(a, b) < t.lowest || std::max(a, b) > t.highest)
                    continue;
                std::vector<long> trial = band;
                trial[l.lower] = a;
                trial[l.upper] = b;
                const double cost = (a - sa) * (a - sa) + (b - sb) * (b - sb);
                if (meetsKnown(t, trial, l, k.levels[n]) && cost < best)
                {
                    best = cost;
                    bestA = a;
                    bestB = b;
                }
            }
        if (best == 1e300)
            fail(std::string(t.symbol) + ": no levels meet a known level");
        band[l.lower] = bestA;
        band[l.upper] = bestB;
    }
}

std::vector<std::vector<long>> pointLevels(const TableSpec& t, const std::vector<long>& points)
{
    if (!t.measured.empty())
        return t.measured;
    const std::vector<std::vector<double>> smooth = smoothLevels(t, points);
    std::vector<std::vector<long>> levels;
    for (const std::vector<double>& band : smooth)
    {
        std::vector<long> rounded;
        for (double level : band)
            rounded.push_back(std::clamp(toHundredths(level), t.lowest, t.highest));
        levels.push_back(rounded);
    }
    for (const Known& k : t.known)
        placeKnownLevels(t, points, smooth[size_t(k.band)], levels[size_t(k.band)], k);
    return levels;
}

void check(const TableSpec& t, const std::vector<long>& points, const std::vector<std::vector<long>>& levels)
{
    long lowest = levels[0][0], highest = levels[0][0];
    for (const std::vector<long>& band : levels)
        for (long level : band)
        {
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
        }
    if (lowest != t.lowest || highest != t.highest)
        fail(std::string(t.symbol) + ": range " + std::to_string(lowest) + " to " + std::to_string(highest));
    if (highest > 0)
        fail(std::string(t.symbol) + ": a level above 0 dB");
    for (const Known& k : t.known)
        for (int n = 0; n < 4; ++n)
            if (!meetsKnown(t, levels[size_t(k.band)], lookupAt(points, kTellingAngles[n]), k.levels[n]))
                fail(std::string(t.symbol) + ": band " + std::to_string(k.band) + " misses a known level");
}

// A float literal with two decimals, from hundredths.
std::string literal(long hundredths)
{
    char text[32];
    const long a = std::labs(hundredths);
    std::snprintf(text, sizeof text, "%s%ld.%02ldf", hundredths < 0 ? "-" : "", a / 100, a % 100);
    return text;
}

void writeList(std::ostringstream& out, const std::vector<std::string>& items)
{
    for (size_t i = 0; i < items.size(); ++i)
        out << (i % 12 == 0 ? "    " : " ") << items[i] << "," << ((i % 12 == 11 || i + 1 == items.size()) ? "\n" : "");
}

void writeTable(std::ostringstream& out, std::ostringstream& records, const TableSpec& t)
{
    const std::vector<long> points = pointsOf(t);
    const std::vector<std::vector<long>> levels = pointLevels(t, points);
    check(t, points, levels);

    std::vector<std::string> frequencies, angles;
    for (double f : t.frequencies)
        frequencies.push_back(literal(std::lround(f * 100.0)));
    for (long a : t.rows)
        angles.push_back(literal(a));
    out << "const float " << t.symbol << "Frequencies[] = {\n";
    writeList(out, frequencies);
    out << "};\nconst float " << t.symbol << "Angles[] = {\n";
    writeList(out, angles);
    out << "};\nconst float " << t.symbol << "Levels[] = {\n";
    for (size_t b = 0; b < levels.size(); ++b)
    {
        std::vector<std::string> row;
        for (size_t r = 0; r < t.rows.size(); ++r)
        {
            const long level = levels[b][indexOf(points, pointAngle(t.rows[r]))];
            row.push_back(literal(int(r) == t.variantRow ? level - 3 : level));
        }
        out << "    // " << t.frequencies[b] << " Hz\n";
        writeList(out, row);
    }
    out << "};\n\n";
    records << "const PatternTable " << t.symbol << "Table = {" << t.id << ", \"" << t.name << "\", "
            << t.frequencies.size() << ", " << t.symbol << "Frequencies, " << t.rows.size() << ", " << t.symbol
            << "Angles, " << t.symbol << "Levels};\n";
}

std::vector<long> steps(long from, long step, int count)
{
    std::vector<long> out;
    for (int i = 0; i < count; ++i)
        out.push_back(from + step * i);
    return out;
}

std::vector<long> joined(std::initializer_list<std::vector<long>> parts)
{
    std::vector<long> out;
    for (const std::vector<long>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<double> kSourceBands = {187.5, 375, 750, 1500, 3000, 6000, 12000, 24000};
const std::vector<double> kMicBands = {125, 250, 500, 1000, 2000, 4000, 8000, 16000};

std::vector<TableSpec> tables()
{
    // 0, 4.8, ..., 177.6, then -177.6, ..., -4.8, then 0 twice.
    const std::vector<long> voiceRows = joined({steps(0, 480, 38), steps(-17760, 480, 37), {0, 0}});
    // -17.19, then 0.81, ..., 162.81, then -179.19, ..., -35.19, then -17.19 again.
    const std::vector<long> offsetRows = joined({{-1719}, steps(81, 1800, 10), steps(-17919, 1800, 9), {-1719}});
    const std::vector<long> windsRows = joined({steps(0, 3000, 7), steps(-15000, 3000, 5), {0}});
    const std::vector<long> micRows = steps(0, 500, 72);

    std::vector<TableSpec> all;
    all.push_back({"voice", 1, "Pfr", kSourceBands, voiceRows, 75, -1806, -7, true,
                   {{0, {-0.80, -0.725, -0.64, -0.415}, {-0.66, 1.00, 0.00, -17.60, 0.00}},
                    {3, {-0.08, -3.6725, -8.12, -4.625}, {-0.07, 0.53, 0.00, -7.41, 0.69}},
                    {7, {-0.35, -10.9025, -17.965, -11.485}, {-0.35, 0.50, 1.33, -17.54, 0.65}}},
                   {{2, -7}, {6, -1806}},
                   {}});
    all.push_back({"brass", 2, "Pfr", kSourceBands, offsetRows, -1, -1112, -45, false,
                   {{0, {-0.45, -1.89, -3.18, -1.52}, {-0.44, 0.85, 0.00, -10.50, -0.09}},
                    {3, {-1.91, -5.82, -7.36, -5.83}, {-1.91, 0.43, 0.00, -4.30, 0.01}},
                    {7, {-3.15, -10.47, -6.19, -6.67}, {-2.84, 0.23, 0.00, -5.48, -2.69}}},
                   {{6, -1112}},
                   {}});
    all.push_back({"strings", 4, "Pfr", kSourceBands, offsetRows, -1, -1262, -41, false,
                   {{0, {-1.51, -5.26, -6.35, -5.03}, {-1.51, 0.42, 0.00, -3.46, -0.13}},
                    {3, {-0.79, -4.37, -6.18, -3.28}, {-0.78, 0.55, 0.00, -4.05, -0.56}},
                    {7, {-2.13, -7.39, -12.56, -7.02}, {-2.13, 0.49, 0.00, -10.03, -0.33}}},
                   {{4, -41}, {6, -1262}},
                   {}});
    all.push_back({"sm57", 1, "SM-57", kMicBands, micRows, -1, -2676, 0, false,
                   {{0, {0.00, -4.84, -17.65, -6.03}, {0.00, 0.52, 0.00, -18.19, 1.16}},
                    {3, {0.00, -5.92, -18.74, -5.72}, {0.00, 0.50, 0.00, -18.69, -0.20}},
                    {7, {-0.15, -15.68, -10.98, -15.92}, {-0.15, 0.22, 0.70, -24.00, 0.20}}},
                   {{5, -2676}},
                   {}});
    all.push_back({"sm58", 2, "SM-58", kMicBands, micRows, -1, -3117, 0, false,
                   {{0, {0.00, -7.17, -15.10, -6.69}, {0.00, 0.44, 0.00, -18.17, -0.52}},
                    {3, {0.00, -7.92, -27.19, -7.41}, {0.00, 0.48, 0.31, -29.00, -0.56}},
                    {7, {0.00, -17.74, -8.24, -19.87}, {0.00, 0.15, 0.60, -29.00, 1.19}}},
                   {{4, -3117}},
                   {}});
    all.push_back({"nt2a", 3, "NT2A", kMicBands, micRows, -1, -1017, 0, false,
                   {{0, {-5.91, -10.17, -6.66, -4.50}, {-6.38, 1.00, 0.16, -3.00, -0.42}},
                    {3, {-5.70, -8.65, -6.37, -4.08}, {-5.84, 1.00, 0.13, -3.00, -0.28}},
                    {7, {-3.35, -7.02, -3.82, -7.57}, {-2.83, 0.09, 0.00, -3.00, 0.13}}},
                   {{5, 0}},
                   {}});
    all.push_back({"earLeft", 4, "Ear (L)", kMicBands, micRows, -1, -2740, -33, false,
                   {{0, {-4.41, -4.27, -4.20, -3.67}, {-4.18, 1.00, 0.00, -24.50, 90.00}},
                    {3, {-6.35, -3.97, -5.47, -6.31}, {-4.17, 1.00, 0.55, -3.00, 90.19}},
                    {7, {-14.17, -1.26, -15.03, -24.63}, {-1.26, 0.43, 1.46, -24.50, 89.07}}},
                   {{5, -33}, {6, -2740}},
                   {}});
    all.push_back({"earRight", 5, "Ear (R)", kMicBands, micRows, -1, -2485, 0, false,
                   {{0, {-4.10, -4.95, -3.94, -4.50}, {-4.14, 0.97, 0.00, -24.30, -90.01}},
                    {3, {-6.21, -5.30, -5.33, -4.53}, {-4.93, 1.00, 0.15, -3.00, -90.06}},
                    {7, {-8.62, -19.90, -16.36, -1.96}, {-1.42, 0.39, 0.73, -24.30, -81.58}}},
                   {{5, 0}, {6, -2485}},
                   {}});

    // "Winds" as measured, by band and point (0, 30, ..., 330 degrees).
    TableSpec winds{"winds", 3, "Pfr", kSourceBands, windsRows, -1, -887, -97, false, {}, {}, {}};
    winds.measured = {
        {-97, -116, -158, -221, -291, -347, -367, -340, -278, -204, -142, -105},
        {-97, -116, -158, -221, -291, -347, -367, -340, -278, -204, -142, -105},
        {-97, -116, -158, -221, -291, -348, -367, -341, -278, -204, -142, -105},
        {-127, -155, -216, -302, -396, -473, -504, -472, -389, -286, -195, -140},
        {-174, -197, -271, -379, -496, -594, -641, -619, -535, -416, -297, -210},
        {-231, -274, -388, -546, -711, -838, -887, -841, -714, -545, -382, -269},
        {-184, -200, -275, -397, -536, -645, -687, -648, -548, -422, -306, -222},
        {-199, -215, -291, -416, -555, -661, -698, -654, -552, -429, -316, -236},
    };
    all.insert(all.begin() + 2, winds);
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::ostringstream out, records;
    out << "// Generated by tools/patterns/GeneratePatternTables.cpp: change the generator and run it again,\n"
           "// never this file. Rows of (angle in degrees, level in dB) for each band, in the order the\n"
           "// builders hand them to Pattern::addBand, closing repeats included.\n\n"
           "#include \"PatternData.hpp\"\n\nnamespace {\n\n";
    for (const TableSpec& t : tables())
        writeTable(out, records, t);
    out << "} // namespace\n\n" << records.str();

    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    if (!file.flush())
        fail(std::string("cannot write ") + argv[1]);
    return 0;
}
