// Destroying a tree: every element goes once, and shared view records are never
// read after their owner freed them (run under AddressSanitizer to see the latter).

#include "Element.hpp"
#include "WorldView.hpp"

#include <gtest/gtest.h>

namespace
{

int destroyed = 0;

// Reads the view record in its destructor, as a room element that unbinds from
// the view on its way out would.
class ViewReader : public Element
{
public:
    ViewReader(Element* parent)
        : Element(parent)
    {
        view = parent->view;
    }
    ~ViewReader() override
    {
        if (view)
            lastScaleSeen = view->scale.x;
        ++destroyed;
    }
    static float lastScaleSeen;
};
float ViewReader::lastScaleSeen = 0.0f;

} // namespace

TEST(ElementLifetime, ClosingFreesTheWholeTreeWithoutReadingAFreedView)
{
    destroyed = 0;
    auto* root = new Element(nullptr);
    auto* world = new Element(root);
    world->adoptView(new WorldView);
    world->view->scale.x = 42.0f;
    EXPECT_EQ(world->view->owner, world);
    auto* room = new ViewReader(world);
    for (int i = 0; i < 3; ++i)
        new ViewReader(new ViewReader(room));
    delete root;
    EXPECT_EQ(destroyed, 7);
    EXPECT_FLOAT_EQ(ViewReader::lastScaleSeen, 42.0f);
}

TEST(ElementLifetime, AnElementThatOnlyPointsToAViewLeavesItAlone)
{
    WorldView record; // on the stack: freeing it would be an invalid free
    {
        Element owner(nullptr);
        owner.view = &record;
        record.owner = &owner;
        new Element(&owner);
    }
    record.scale.x = 3.0f;
    EXPECT_FLOAT_EQ(record.scale.x, 3.0f);
}

TEST(ElementLifetime, ChildrenInheritRootEngineAndDebugHover)
{
    Element root(nullptr);
    root.engine = reinterpret_cast<Engine*>(&root); // any non-null marker
    root.debugHover = true;
    auto* child = new Element(&root);
    auto* grandChild = new Element(child);
    EXPECT_EQ(root.root, &root);
    EXPECT_EQ(grandChild->root, &root);
    EXPECT_EQ(grandChild->engine, root.engine);
    EXPECT_TRUE(grandChild->debugHover);
    EXPECT_EQ(grandChild->parent, child);
    EXPECT_EQ(root.children.size(), 1u);
}
