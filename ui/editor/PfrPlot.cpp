/*
 * The constructor lays out a fixed polar chart: title, rings, spokes, labels and the curve's
 * angles. beforeDraw copies the public fields into the chart and overwrites each curve point's
 * value with the pattern's level at that angle and band. The angles are never touched again, so
 * only the values move.
 */
#include "PfrPlot.hpp"

#include "PanelParts.hpp"
#include "Pattern.hpp"

#include <cmath>

namespace Tessaro
{

PfrPlot::PfrPlot(Element* parent)
    : Box(parent)
{
    name = "PfrPlot";
    width = StyleValue::fraction(1.0f);
    borderColor = StyleColor::rgba(1.0f, 1.0f, 1.0f, 0.667f);

    titleText = chartTitle(this, 12.0f);

    polarPlot = new Elements::PolarPlot(this);
    polarPlot->width = StyleValue::fraction(1.0f);
    polarPlot->height = StyleValue::pixels(160.0f);
    polarPlot->borderColor = StyleColor::rgba(0.0f, 0.0f, 0.0f, 0.0f);
    // The curve's points span angle 0 to 2π at value 0; beforeDraw keeps their x and replaces only
    // y.
    resampleCurve(polarPlot->curve, {Pos{0.0f, 0.0f, true}, Pos{2.0f * kPi, 0.0f, true}});
    // Gives spokes at k·π/6 for k = 0…11, which is every 30 degrees. The last is at 330, so none
    // repeats 0.
    for (int k = 0; k < 12; ++k)
        polarPlot->spokes.push_back(static_cast<float>(k) * kPi / 6.0f);
    polarPlot->spokeFrom = -15.0f;
    polarPlot->spokeTo = 0.0f;
    polarPlot->rings = {-15.0f, -10.0f, -5.0f, 0.0f};
    polarPlot->angleLabelValue = -2.0f;
    polarPlot->ringLabelAngle = 0.0f;
    polarPlot->ringLabels = {{-5.0f, "-5 dB"}, {-10.0f, "-10 dB"}, {-15.0f, "-15 dB"}};
    polarPlot->angleLabels = {{0.0f, "0"},
                              {kPi / 6.0f, "+30"},
                              {kPi / 3.0f, "+60"},
                              {kPi / 2.0f, "+90"},
                              {2.0f * kPi / 3.0f, "+120"},
                              {5.0f * kPi / 6.0f, "+150"},
                              {kPi, "180"},
                              {7.0f * kPi / 6.0f, "-150"},
                              {4.0f * kPi / 3.0f, "-120"},
                              {3.0f * kPi / 2.0f, "-90"},
                              {5.0f * kPi / 3.0f, "-60"},
                              {11.0f * kPi / 6.0f, "-30"}};
}

void PfrPlot::beforeDraw(Dynamic::Event& event)
{
    titleText->printf(title.c_str());
    polarPlot->valueMin = minDb;
    polarPlot->valueMax = maxDb;
    polarPlot->rotation = rotation;
    polarPlot->lineColor = lineColor;
    polarPlot->fillColor = fillColor;
    // Without a pattern the colours keep their hue but become fully transparent, hiding the last
    // values left in the curve. The next frame that has a pattern restores them from lineColor and
    // fillColor.
    if (!pattern)
    {
        polarPlot->lineColor.a = 0.0f;
        polarPlot->fillColor.a = 0.0f;
    }
    else
    {
        for (Pos& point : polarPlot->curve.points)
            point.y = pattern->levelAt(point.x, band);
    }
    Box::beforeDraw(event);
}

} // namespace Tessaro
