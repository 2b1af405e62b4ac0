// Geometry of the basic widgets: box borders, circle placement, grid lines and
// the vertical spacer.

#include "Box.hpp"
#include "Circle.hpp"
#include "ElementFixtures.hpp"
#include "Grid.hpp"
#include "VerticalSpacer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Elements::BorderLine;
using Elements::GridLine;

TEST(Box, ThinBordersSnapToPixelCentresAndWideOnesStayOnTheEdge)
{
    Elements::Box box(nullptr);
    box.x = 10.3f;
    box.y = 20.0f;
    box.w = 50.0f;
    box.h = 30.0f;
    box.borderLeft.color = StyleColor::rgba(1, 0, 0, 1);
    box.borderBottom.color = StyleColor::rgba(0, 1, 0, 1);
    box.borderBottom.width = StyleValue::fraction(0.1f); // 3 px of the height
    const std::vector<BorderLine> lines = box.borderLines();
    ASSERT_EQ(lines.size(), 2u); // right and top have no colour
    EXPECT_FLOAT_EQ(lines[0].x0, 10.5f);
    EXPECT_FLOAT_EQ(lines[0].x1, 10.5f);
    EXPECT_FLOAT_EQ(lines[0].y1, 50.5f);
    EXPECT_FLOAT_EQ(lines[1].width, 3.0f);
    EXPECT_FLOAT_EQ(lines[1].x0, 10.3f);
    EXPECT_FLOAT_EQ(lines[1].y0, 50.0f);
}

// The box-wide borderColor and borderWidth are expected to win on all four sides, so the red set
// on borderTop never shows: every line is 2 px wide at alpha 0.5.
TEST(Box, GeneralBorderStyleOverridesEverySide)
{
    Elements::Box box(nullptr);
    box.x = 0;
    box.y = 0;
    box.w = 40;
    box.h = 20;
    box.borderColor = StyleColor::rgba(1, 1, 1, 0.5f);
    box.borderWidth = StyleValue::pixels(2.0f);
    box.borderTop.color = StyleColor::rgba(1, 0, 0, 1);
    const std::vector<BorderLine> lines = box.borderLines();
    ASSERT_EQ(lines.size(), 4u);
    for (const BorderLine& line : lines)
    {
        EXPECT_FLOAT_EQ(line.width, 2.0f);
        EXPECT_FLOAT_EQ(line.color.a, 0.5f);
    }
    // Left, right, top, bottom.
    EXPECT_FLOAT_EQ(lines[1].x0, 40.0f);
    EXPECT_FLOAT_EQ(lines[3].y0, 20.0f);

    box.w = 0; // an empty box draws no border at all
    EXPECT_TRUE(box.borderLines().empty());
    box.w = 40;
    box.borderColor.a = 0; // transparent sides are left out
    EXPECT_TRUE(box.borderLines().empty());
}

// The circle's square is its centre minus the radius on each axis, (100 − 6, 50 − 6) = (94, 44),
// and its side is 2 × 6 = 12.
TEST(Circle, CentreAndRadiusGiveItsSquare)
{
    TestRoot root;
    auto* circle = new Elements::Circle(&root);
    circle->center = Pos{100, 50, true};
    circle->radius = 6;
    layOut(root);
    EXPECT_FLOAT_EQ(circle->x, 94);
    EXPECT_FLOAT_EQ(circle->y, 44);
    EXPECT_FLOAT_EQ(circle->w, 12);
    EXPECT_FLOAT_EQ(circle->h, 12);

    // A centre with a NaN coordinate that is not marked valid gives no anchors.
    auto* loose = new Elements::Circle(&root);
    loose->center = Pos{std::nanf(""), 5, false};
    layOut(root);
    // With no left anchor set, layout has nothing to place this circle by.
    EXPECT_FALSE(loose->left.set);
}

// Each case lists the expected line positions in a 60 × 30 rectangle at the origin. In the first
// case vertical lines fall at −3 + 25 = 22 and 47, and 72 lies past the edge; after the half-pixel
// shift these are 22.5 and 47.5. The third and fourth cases show that a line on the far edge is
// kept, for example x 60 with a 20 px spacing. A zero scale with its flag false still counts as a
// scale, so the spacing is used only when the scale is NaN.
TEST(Grid, LinesPassThroughTheOriginInsideTheRectangle)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        Pos scale;
        StyleValue spacing;
        Pos origin;
        std::vector<float> horizontal; // y of each horizontal line
        std::vector<float> vertical;   // x of each vertical line
    };
    // Rectangle (0, 0, 60, 30), 1 px lines, so positions sit on pixel centres.
    const Case cases[] = {
        {"first vertical line after an origin left of the rectangle", {25, 25, true}, StyleValue::pixels(10),
         {-3, 0, true}, {0.5f, 25.5f}, {22.5f, 47.5f}},
        {"negative scales give the same distances", {-25, -25, true}, StyleValue::pixels(10), {-3, 0, true},
         {0.5f, 25.5f}, {22.5f, 47.5f}},
        {"spacing applies only without a numeric scale", {nan, nan, false}, StyleValue::pixels(20),
         {0, 0, true}, {0.5f, 20.5f}, {0.5f, 20.5f, 40.5f, 60.5f}},
        {"relative spacing follows width and height", {nan, nan, false}, StyleValue::fraction(0.5f),
         {0, 0, true}, {0.5f, 15.5f, 30.5f}, {0.5f, 30.5f, 60.5f}},
        {"a zero scale on one axis leaves only that axis empty", {0, 10, true}, StyleValue::pixels(10),
         {0, 0, true}, {0.5f, 10.5f, 20.5f, 30.5f}, {}},
        {"a zero scale draws nothing", {0, 0, true}, StyleValue::pixels(10), {0, 0, true}, {}, {}},
        {"an unset zero scale is still a scale", {0, 0, false}, StyleValue::pixels(10), {0, 0, true}, {}, {}},
        {"infinite and NaN distances draw nothing", {inf, nan, true}, StyleValue::pixels(10), {0, 0, true}, {},
         {}},
        {"distances too small to see draw nothing", {1e-30f, 0.2f, true}, StyleValue::pixels(10), {0, 0, true},
         {}, {}},
        {"a NaN origin draws nothing but ends", {10, 10, true}, StyleValue::pixels(10), {nan, nan, true}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Elements::Grid grid(nullptr);
        grid.w = 60;
        grid.h = 30;
        grid.scale = c.scale;
        grid.spacing = c.spacing;
        grid.origin = c.origin;
        const std::vector<GridLine> lines = grid.lines();
        std::vector<float> horizontal;
        std::vector<float> vertical;
        for (const GridLine& line : lines)
        {
            // A line is counted as horizontal when both ends share a y and differ in x; any other
            // line, including one of zero length, is counted as vertical.
            if (line.y0 == line.y1 && line.x0 != line.x1)
                horizontal.push_back(line.y0);
            else
                vertical.push_back(line.x0);
        }
        EXPECT_EQ(horizontal, c.horizontal);
        EXPECT_EQ(vertical, c.vertical);
    }
}

// The origin 3.25 and scale 20 give vertical lines at 3.25, 23.25 and 43.25, and 63.25 lies past
// 50. The last one is expected to keep its fraction because a 2 px line is not snapped. Lines are
// still produced although the height is 0.
TEST(Grid, WideLinesAreNotSnapped)
{
    Elements::Grid grid(nullptr);
    grid.w = 50;
    grid.h = 0;
    grid.scale = Pos{20, 20, true};
    grid.origin = Pos{3.25f, 0, true};
    grid.lineWidth = StyleValue::pixels(2.0f);
    const std::vector<GridLine> lines = grid.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_FLOAT_EQ(lines.back().x0, 43.25f);
}

// The column is expected to be 10 + 12 + 10 = 32 px high with a 12 px gap between its neighbours,
// while the spacer's own height is 0.
TEST(VerticalSpacer, SeparatesColumnNeighboursBySize)
{
    TestRoot root;
    auto* column = new Element(&root);
    auto* above = new Element(column);
    above->height = StyleValue::pixels(10);
    auto* spacer = new Elements::VerticalSpacer(column, StyleValue::pixels(12));
    auto* below = new Element(column);
    below->height = StyleValue::pixels(10);
    layOut(root);
    EXPECT_FLOAT_EQ(column->h, 32);
    EXPECT_FLOAT_EQ(below->y - (above->y + above->h), 12);
    EXPECT_FLOAT_EQ(spacer->h, 0);
}
