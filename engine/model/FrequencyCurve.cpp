#include "FrequencyCurve.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

void resampleCurve(FrequencyCurve& curve, const std::vector<Pos>& input)
{
    if (input.size() < 2)
        throw std::invalid_argument("At least two points are required for interpolation.");

    const size_t m = curve.sampleCount;
    const size_t n = input.size();
    curve.points.resize(m);
    // A single output point sits on the first input point instead of at 0 * inf.
    const float step = m > 1 ? (input[n - 1].x - input[0].x) / static_cast<float>(m - 1) : 0.0f;

    // The segment index only moves forward, so the scan is linear over the curve.
    size_t i = 0;
    for (size_t j = 0; j < m; ++j)
    {
        const float x = static_cast<float>(j) * step + input[0].x;
        while (i < n - 2 && x > input[i + 1].x)
            ++i;
        const Pos& a = input[i];
        const Pos& b = input[i + 1];
        const float y = (b.y - a.y) * ((x - a.x) / (b.x - a.x)) + a.y;
        curve.points[j] = Pos{x, y, true};
    }
}

float FrequencyCurve::valueAt(float x) const
{
    if (points.empty() || std::isnan(x))
        return std::numeric_limits<float>::quiet_NaN();
    const ptrdiff_t last = static_cast<ptrdiff_t>(points.size()) - 1;
    if (x <= points[0].x)
        return points[0].y;
    if (x >= points[last].x)
        return points[last].y;

    ptrdiff_t lo = 0;
    ptrdiff_t hi = last;
    while (lo <= hi)
    {
        const ptrdiff_t mid = lo + (hi - lo) / 2;
        if (x == points[mid].x)
            return points[mid].y;
        if (x > points[mid].x)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Points out of order or not numbers can end the search outside the curve.
    if (hi < 0)
        return points[0].y;
    if (lo > last)
        return points[last].y;
    const Pos& below = points[hi];
    const Pos& above = points[lo];
    return below.y + (x - below.x) / (above.x - below.x) * (above.y - below.y);
}
