// The six layout passes. They read the style fields and write only the
// rectangle, Element::line and Element::contentBounds; every frame runs them
// over the whole tree from the root.

#include "Element.hpp"

#include <algorithm>
#include <cfloat>

namespace
{

struct Margins
{
    float left, right, top, bottom;
};

// Margins resolve against the element's own size; unset ones are 0 anyway.
Margins marginsOf(const Element& e, float cw, float ch)
{
    // A 10 % left margin on a 200 px wide child resolves to 20 px.
    return Margins{e.marginLeft.resolve(cw), e.marginRight.resolve(cw), e.marginTop.resolve(ch),
                   e.marginBottom.resolve(ch)};
}

// Anchors against the parent's rectangle; right wins over left, bottom over top.
void applyAnchors(Element& child, const Rect& p)
{
    // Right is applied after left, so it wins while the width stays the same. For a parent at x 0
    // with w 300, a 100 px child with right 20 gets x 180.
    if (child.left.set)
        child.x = p.x + child.left.resolve(p.w);
    if (child.right.set)
        child.x = p.x + p.w - child.w - child.right.resolve(p.w);
    if (child.top.set)
        child.y = p.y + child.top.resolve(p.h);
    if (child.bottom.set)
        child.y = p.y + p.h - child.h - child.bottom.resolve(p.h);
}

} // namespace

void Element::layoutTree()
{
    // The order matters. Sizes must be final before flowing, alignment shifts the flowed
    // positions, scrolling moves the aligned ones, and bounds see the scrolled result.
    measure();
    resolveSize();
    positionChildren();
    align();
    applyScroll(0.0f);
    computeContentBounds();
}

Rect Element::measure()
{
    float totalW = 0.0f;
    float totalH = 0.0f;
    for (Element* child : children)
    {
        if (!child->visible)
            continue;
        const Rect size = child->measure();
        const Margins m = marginsOf(*child, size.w, size.h);
        // Other directions add nothing. In a row, children 40 and 60 px wide with 5 px left
        // margins each measure 110 px, and the row is as tall as its tallest child with margins.
        if (direction == flowRow)
        {
            totalW += size.w + m.left + m.right;
            totalH = std::max(totalH, size.h + m.top + m.bottom);
        }
        else if (direction == flowColumn)
        {
            totalH += size.h + m.top + m.bottom;
            totalW = std::max(totalW, size.w + m.left + m.right);
        }
    }
    // Only pixel sizes win here. Relative sizes need the parent and are resolved in the next pass.
    if (width.set && width.unit == unitPixels)
        totalW = width.value;
    if (height.set && height.unit == unitPixels)
        totalH = height.value;
    w = totalW;
    h = totalH;
    return Rect{0.0f, 0.0f, w, h};
}

Rect Element::resolveSize()
{
    const Rect p = parentRect();
    if (width.set)
        w = width.resolve(p.w);
    if (height.set)
        h = height.resolve(p.h);
    // Max is applied before min, so the minimum wins when the two conflict.
    if (maxWidth.set)
        w = std::min(w, maxWidth.resolve(p.w));
    if (minWidth.set)
        w = std::max(w, minWidth.resolve(p.w));
    if (maxHeight.set)
        h = std::min(h, maxHeight.resolve(p.h));
    if (minHeight.set)
        h = std::max(h, minHeight.resolve(p.h));
    // A fractional size makes room for its set margins, so that 100 % with
    // margins fits the parent together with them.
    if (width.unit == unitFraction)
    {
        // The right margin resolves against the width already reduced by the left one.
        if (marginLeft.set)
            w -= marginLeft.resolve(w);
        if (marginRight.set)
            w -= marginRight.resolve(w);
    }
    if (height.unit == unitFraction)
    {
        if (marginTop.set)
            h -= marginTop.resolve(h);
        if (marginBottom.set)
            h -= marginBottom.resolve(h);
    }
    // Children are resolved after this element, so their parentRect sees its final size.
    for (Element* child : children)
        if (child->visible)
            child->resolveSize();
    return Rect{x, y, w, h};
}

void Element::positionChildren()
{
    // Flow starts at this element's top-left corner and overwrites the positions from the last
    // frame.
    float cx = x;
    float cy = y;
    int32_t lineNumber = 0;
    for (Element* child : children)
    {
        if (!child->visible)
            continue;
        const float cw = child->w;
        const float ch = child->h;
        const Margins m = marginsOf(*child, cw, ch);
        if (direction == flowRow)
        {
            // Wraps when the child with its margins would pass the right edge. The next line
            // starts below this child's height and bottom margin, not the tallest one on the line.
            if (overflow == overflowWrap && cx + cw + m.left + m.right > x + w)
            {
                cx = x;
                cy = cy + ch + m.bottom;
                ++lineNumber;
            }
            child->x = cx + m.left;
            child->y = cy + m.top;
            cx += m.left + cw + m.right;
        }
        else if (direction == flowColumn)
        {
            if (overflow == overflowWrap && cy + ch + m.top + m.bottom > y + h)
            {
                cy = y;
                cx = cx + cw + m.right;
                ++lineNumber;
            }
            child->x = cx + m.left;
            child->y = cy + m.top;
            cy += m.top + ch + m.bottom;
        }
        // align groups children into flow lines by this number.
        child->line = lineNumber;
    }
    const Rect self{x, y, w, h};
    // Anchored axes override the flowed position.
    for (Element* child : children)
        if (child->visible)
            applyAnchors(*child, self);
    // Recurses into invisible children too, unlike the other passes.
    for (Element* child : children)
        child->positionChildren();
}

void Element::align()
{
    // The line count is the highest line number plus one. Numbers with no visible members get
    // empty groups, which move nothing.
    int32_t lineCount = 0;
    for (Element* child : children)
        if (child->visible)
            lineCount = std::max(lineCount, child->line + 1);
    if (lineCount > 0)
    {
        std::vector<std::vector<Element*>> lines(static_cast<size_t>(lineCount));
        for (Element* child : children)
            if (child->visible && child->line >= 0)
                lines[static_cast<size_t>(child->line)].push_back(child);

        for (const std::vector<Element*>& members : lines)
        {
            // Anchored axes stay out of a line's extent. When every member is anchored, the
            // FLT_MAX sentinels are never used.
            float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
            for (Element* child : members)
            {
                const Margins m = marginsOf(*child, child->w, child->h);
                if (!child->left.set && !child->right.set)
                {
                    minX = std::min(minX, child->x - m.left);
                    maxX = std::max(maxX, child->x + child->w + m.right);
                }
                if (!child->top.set && !child->bottom.set)
                {
                    minY = std::min(minY, child->y - m.top);
                    maxY = std::max(maxY, child->y + child->h + m.bottom);
                }
            }
            for (Element* child : members)
            {
                if (!child->left.set && !child->right.set)
                {
                    // Consider a line spanning 30–130 in an element at x 0 with w 200. Start
                    // shifts it by -30 to 0–100, and end shifts it by 70 to 100–200.
                    if (alignX == alignStart)
                        child->x += x - minX;
                    else if (alignX == alignEnd)
                        child->x += x + w - maxX;
                    else if (alignX == alignCenter)
                    {
                        // On the cross axis, each child is centred on its own, ignoring margins.
                        // Along the flow, the line is centred as one block.
                        if (direction == flowColumn)
                            child->x = x + w / 2.0f - child->w / 2.0f;
                        else
                            child->x += (x + w / 2.0f) - (minX + (maxX - minX) / 2.0f);
                    }
                }
                if (!child->top.set && !child->bottom.set)
                {
                    if (alignY == alignStart)
                        child->y += y - minY;
                    else if (alignY == alignEnd)
                        child->y += y + h - maxY;
                    else if (alignY == alignCenter)
                    {
                        if (direction == flowRow)
                            child->y = y + h / 2.0f - child->h / 2.0f;
                        else
                            child->y += (y + h / 2.0f) - (minY + (maxY - minY) / 2.0f);
                    }
                }
            }
        }
    }
    const Rect self{x, y, w, h};
    for (Element* child : children)
        if (child->visible)
            applyAnchors(*child, self);
    for (Element* child : children)
        if (child->visible)
            child->align();
}

void Element::applyScroll(float offset)
{
    // Offsets accumulate. With a root scrollY of -20 and a child panel's scrollY of -50, the panel
    // moves -20 and its children move -70.
    const float o = offset + scrollY;
    for (Element* child : children)
        if (child->visible)
            child->y += o;
    for (Element* child : children)
        if (child->visible)
            child->applyScroll(o);
}

void Element::computeContentBounds()
{
    // With no visible children, the sentinels remain: x and y are 1e9, and width and height are
    // -2e9.
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (Element* child : children)
    {
        if (!child->visible)
            continue;
        // Only set margins count here.
        const float ml = child->marginLeft.set ? child->marginLeft.resolve(child->w) : 0.0f;
        const float mr = child->marginRight.set ? child->marginRight.resolve(child->w) : 0.0f;
        const float mt = child->marginTop.set ? child->marginTop.resolve(child->h) : 0.0f;
        const float mb = child->marginBottom.set ? child->marginBottom.resolve(child->h) : 0.0f;
        minX = std::min(minX, child->x - ml);
        maxX = std::max(maxX, child->x + child->w + mr);
        minY = std::min(minY, child->y - mt);
        maxY = std::max(maxY, child->y + child->h + mb);
    }
    contentBounds = Rect{minX, minY, maxX - minX, maxY - minY};
    for (Element* child : children)
        if (child->visible)
            child->computeContentBounds();
}
