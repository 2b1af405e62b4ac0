// The layout passes: sizes, flow, wrapping, alignment, anchors and nesting.

#include "ElementFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace
{

StyleValue px(float v) { return StyleValue::pixels(v); }
StyleValue frac(float v) { return StyleValue::fraction(v); }

// Adds a child to parent with fixed pixel width and height.
Element* sized(Element* parent, float width, float height)
{
    auto* e = new Element(parent);
    e->width = px(width);
    e->height = px(height);
    return e;
}

struct Expect
{
    Element* element;
    Rect rect;
};

struct LayoutCase
{
    const char* name;
    // Builds below the root (800 x 600 at the origin) and names what to check.
    std::function<std::vector<Expect>(Element& root)> build;
};

// Each case builds its tree on a fresh root and returns the rectangles to check after one layout.
const LayoutCase layoutCases[] = {
    {"a pixel width wins over wider content",
     [](Element& root) {
         Element* box = sized(&root, 50, 20);
         // The 80 px child does not widen the 50 px box.
         sized(box, 80, 10);
         return std::vector<Expect>{{box, {0, 0, 50, 20}}};
     }},
    {"without a width an element takes its visible children's size",
     [](Element& root) {
         auto* row = new Element(&root);
         row->direction = flowRow;
         sized(row, 30, 10);
         sized(row, 30, 25);
         // The hidden child is ignored, so the row is 30 + 30 = 60 wide and as high as its tallest
         // visible child, 25.
         sized(row, 100, 100)->visible = false;
         return std::vector<Expect>{{row, {0, 0, 60, 25}}};
     }},
    {"column measure adds heights and margins",
     [](Element& root) {
         auto* column = new Element(&root);
         Element* a = sized(column, 40, 10);
         a->marginTop = px(3);
         a->marginBottom = px(2);
         Element* b = sized(column, 20, 10);
         b->marginLeft = px(30);
         // The column is 3 + 10 + 2 + 10 = 25 high and max(40, 30 + 20) = 50 wide. b starts at y 3
         // + 10 + 2 = 15 and at x 30 from its margin.
         return std::vector<Expect>{{column, {0, 0, 50, 25}}, {a, {0, 3, 40, 10}}, {b, {30, 15, 20, 10}}};
     }},
    {"100 % with 4 px margins fits a 220 px parent",
     [](Element& root) {
         Element* panel = sized(&root, 220, 100);
         auto* fill = new Element(panel);
         fill->width = frac(1.0f);
         fill->height = px(10);
         fill->marginLeft = px(4);
         fill->marginRight = px(4);
         // 100 % is taken from the parent's 220 px less both margins, so 220 − 8 = 212, starting
         // at x 4.
         return std::vector<Expect>{{fill, {4, 0, 212, 10}}};
     }},
    {"relative margins are fractions of the element's own size",
     [](Element& root) {
         auto* row = new Element(&root);
         row->direction = flowRow;
         Element* a = sized(row, 100, 10);
         a->marginLeft = frac(0.1f);
         Element* b = sized(row, 10, 10);
         // a's margin is 0.1 of its own 100 px width, so a starts at 10 and b at 10 + 100 = 110.
         return std::vector<Expect>{{a, {10, 0, 100, 10}}, {b, {110, 0, 10, 10}}};
     }},
    {"fractional sizes follow the parent",
     [](Element& root) {
         Element* parent = sized(&root, 300, 200);
         auto* half = new Element(parent);
         half->width = frac(0.25f);
         half->height = frac(0.5f);
         // 0.25 × 300 = 75 and 0.5 × 200 = 100.
         return std::vector<Expect>{{half, {0, 0, 75, 100}}};
     }},
    {"the maximum applies before the minimum",
     [](Element& root) {
         Element* e = sized(&root, 100, 10);
         e->maxWidth = px(50);
         e->minWidth = px(80);
         e->maxHeight = frac(0.01f);
         // Width 100 is capped to 50 and then raised to 80. The height fraction refers to the 600
         // px root, so 0.01 × 600 = 6 caps the 10 px height.
         return std::vector<Expect>{{e, {0, 0, 80, 6}}};
     }},
    {"a wrapping row starts a new line at the edge",
     [](Element& root) {
         Element* row = sized(&root, 100, 100);
         row->direction = flowRow;
         row->overflow = overflowWrap;
         row->alignY = 7;
         Element* a = sized(row, 40, 10);
         Element* b = sized(row, 40, 10);
         Element* c = sized(row, 40, 15);
         // a and b fill 80 of the 100 px, so c, which would end at 120, starts a new line at x 0.
         return std::vector<Expect>{{a, {0, 0, 40, 10}}, {b, {40, 0, 40, 10}}, {c, {0, 15, 40, 15}}};
     }},
    {"start alignment pulls every wrapped line back to the top edge",
     [](Element& root) {
         Element* row = sized(&root, 100, 100);
         row->direction = flowRow;
         row->overflow = overflowWrap;
         sized(row, 80, 10);
         Element* wrapped = sized(row, 40, 15);
         // With the default vertical alignment the second line is expected at y 0.
         return std::vector<Expect>{{wrapped, {0, 0, 40, 15}}};
     }},
    {"a child wider than the row wraps even as the first of its line",
     [](Element& root) {
         Element* row = sized(&root, 100, 100);
         row->direction = flowRow;
         row->overflow = overflowWrap;
         row->alignY = 7;
         Element* wide = sized(row, 150, 20);
         wide->marginBottom = px(5);
         // The expected y of 25 equals the child's 20 px height plus its 5 px bottom margin.
         return std::vector<Expect>{{wide, {0, 25, 150, 20}}};
     }},
    {"a centred column centres each child on its own",
     [](Element& root) {
         Element* column = sized(&root, 200, 100);
         column->alignX = alignCenter;
         Element* a = sized(column, 20, 10);
         Element* b = sized(column, 60, 10);
         // Each child is centred on its own width: (200 − 20) / 2 = 90 and (200 − 60) / 2 = 70.
         return std::vector<Expect>{{a, {90, 0, 20, 10}}, {b, {70, 10, 60, 10}}};
     }},
    {"a centred row centres the line as a whole and each child across it",
     [](Element& root) {
         Element* row = sized(&root, 200, 100);
         row->direction = flowRow;
         row->alignX = alignCenter;
         row->alignY = alignCenter;
         Element* a = sized(row, 20, 10);
         Element* b = sized(row, 60, 30);
         // The 80 px line starts at (200 − 80) / 2 = 60. Across it each child centres on its own
         // height: (100 − 10) / 2 = 45 and (100 − 30) / 2 = 35.
         return std::vector<Expect>{{a, {60, 45, 20, 10}}, {b, {80, 35, 60, 30}}};
     }},
    {"end alignment moves the line to the far edges",
     [](Element& root) {
         Element* row = sized(&root, 200, 100);
         row->direction = flowRow;
         row->alignX = alignEnd;
         row->alignY = alignEnd;
         Element* a = sized(row, 30, 10);
         Element* b = sized(row, 30, 20);
         // The 60 px line ends at 200, so it starts at 140. Its 20 px height sits at 100 − 20 =
         // 80, and both children share that top rather than aligning one by one.
         return std::vector<Expect>{{a, {140, 80, 30, 10}}, {b, {170, 80, 30, 20}}};
     }},
    {"anchors place a child but it still advances the flow",
     [](Element& root) {
         Element* column = sized(&root, 200, 100);
         column->alignX = alignCenter;
         column->alignY = 7; // keeps the flowed y, so the advance shows
         Element* anchored = sized(column, 30, 20);
         anchored->right = px(10);
         anchored->bottom = frac(0.1f);
         Element* next = sized(column, 40, 10);
         // The anchored child sits at x 200 − 10 − 30 = 160. Its bottom gap is 0.1 × 100 = 10, so
         // y = 100 − 10 − 20 = 70. next still follows it in the flow at y 20 and is centred at
         // (200 − 40) / 2 = 80.
         return std::vector<Expect>{{anchored, {160, 70, 30, 20}}, {next, {80, 20, 40, 10}}};
     }},
    {"right wins over left and bottom over top",
     [](Element& root) {
         Element* e = sized(&root, 10, 10);
         e->left = px(5);
         e->right = px(0);
         e->top = px(5);
         e->bottom = px(0);
         // The right and bottom anchors at 0 put the 10 px box at 800 − 10 and 600 − 10.
         return std::vector<Expect>{{e, {790, 590, 10, 10}}};
     }},
    {"nested boxes add up their offsets",
     [](Element& root) {
         Element* outer = sized(&root, 400, 300);
         outer->left = px(100);
         outer->top = px(50);
         outer->direction = flowRow;
         Element* spacer = sized(outer, 30, 10);
         auto* inner = new Element(outer);
         inner->marginLeft = px(5);
         inner->marginTop = px(7);
         Element* leaf = sized(inner, 20, 20);
         leaf->marginLeft = px(2);
         // inner starts after the 30 px spacer plus its own margins, at (100 + 30 + 5, 50 + 7).
         // Its width of 22 is the leaf's 20 plus the leaf's 2 px margin.
         return std::vector<Expect>{{spacer, {100, 50, 30, 10}},
                                    {inner, {135, 57, 22, 20}},
                                    {leaf, {137, 57, 20, 20}}};
     }},
    {"invisible children keep their last rectangle and take no room",
     [](Element& root) {
         Element* column = sized(&root, 200, 100);
         Element* hidden = sized(column, 50, 50);
         hidden->visible = false;
         hidden->x = 11;
         hidden->y = 12;
         hidden->w = 50;
         hidden->h = 50;
         Element* shown = sized(column, 10, 10);
         // Layout leaves the hidden child's hand-set rectangle as it is, and the shown child takes
         // the top of the column.
         return std::vector<Expect>{{hidden, {11, 12, 50, 50}}, {shown, {0, 0, 10, 10}}};
     }},
};

} // namespace

TEST(Layout, PlacesElementsByTheirStyle)
{
    for (const LayoutCase& c : layoutCases)
    {
        SCOPED_TRACE(c.name);
        TestRoot root;
        const std::vector<Expect> expected = c.build(root);
        layOut(root);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE(i);
            const Element& e = *expected[i].element;
            EXPECT_FLOAT_EQ(e.x, expected[i].rect.x);
            EXPECT_FLOAT_EQ(e.y, expected[i].rect.y);
            EXPECT_FLOAT_EQ(e.w, expected[i].rect.w);
            EXPECT_FLOAT_EQ(e.h, expected[i].rect.h);
        }
    }
}

// A plain Element root resolves against a zero rectangle, so 100 % gives a width of 0 while the 40
// px height holds.
TEST(Layout, RootWithoutOverrideResolvesAgainstNothing)
{
    Element root(nullptr);
    root.width = frac(1.0f);
    root.height = px(40);
    const Rect parent = root.parentRect();
    EXPECT_EQ(parent.w, 0.0f);
    layOut(root);
    EXPECT_EQ(root.w, 0.0f);
    EXPECT_EQ(root.h, 40.0f);
}

// a's margin box starts at (20 − 5, 30). b's ends at x 100 + 10 and y 200 + 10 + 4 = 214, so the
// union is 110 − 15 = 95 wide and 214 − 30 = 184 high.
TEST(Layout, ContentBoundsUniteTheChildrensMarginBoxes)
{
    TestRoot root;
    Element* a = sized(&root, 10, 10);
    a->left = px(20);
    a->top = px(30);
    a->marginLeft = px(5);
    Element* b = sized(&root, 10, 10);
    b->left = px(100);
    b->top = px(200);
    b->marginBottom = px(4);
    layOut(root);
    EXPECT_FLOAT_EQ(root.contentBounds.x, 15);
    EXPECT_FLOAT_EQ(root.contentBounds.y, 30);
    EXPECT_FLOAT_EQ(root.contentBounds.w, 95);
    EXPECT_FLOAT_EQ(root.contentBounds.h, 184);

    // With no children the bounds keep their starting values, x 1e9 and w −2e9.
    Element empty(nullptr);
    empty.computeContentBounds();
    EXPECT_FLOAT_EQ(empty.contentBounds.x, 1e9f);
    EXPECT_FLOAT_EQ(empty.contentBounds.w, -2e9f);
}

// scrollY moves the children down by 15 and leaves the box where it is.
TEST(Layout, ScrollOffsetMovesTheChildrenDown)
{
    TestRoot root;
    Element* box = sized(&root, 100, 100);
    box->scrollY = 15;
    Element* leaf = sized(box, 10, 10);
    layOut(root);
    EXPECT_FLOAT_EQ(box->y, 0);
    EXPECT_FLOAT_EQ(leaf->y, 15);
}
