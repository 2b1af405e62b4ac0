// The editor's window, frame, repaint throttle and commit, through the editor's
// framework entry points.

#include "EditorFixture.hpp"

#include "World.hpp"

TEST_F(EditorTest, FirstFrameSizesTheWindowTo800By600AndAsksForOneMoreFrame)
{
    EXPECT_TRUE(host.windowSizes.empty());
    editor.drawCanvas(nullptr);
    EXPECT_EQ(host.windowSizes, (std::vector<std::pair<uint32_t, uint32_t>>{{800, 600}}));
    EXPECT_EQ(host.canvasSizes, (std::vector<std::pair<uint32_t, uint32_t>>{{800, 600}}));
    EXPECT_EQ(host.redraws, 1);
    EXPECT_EQ(editor.root->w, 800.0f);
    EXPECT_EQ(editor.interface->world->w, 800.0f);
    advanceMs(100);
    editor.drawCanvas(nullptr);
    EXPECT_EQ(host.windowSizes.size(), 1u);
    EXPECT_EQ(host.redraws, 1);
}
