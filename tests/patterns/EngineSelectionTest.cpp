/*
 * Checks that one update after marking a source dirty leaves both default microphones and that
 * source with the table of their type, not dirty, and baked at the engine's bin count, angle count
 * and sample rate. The expected grid comes from building the same table afresh and preparing it at
 * those settings.
 */
#include "Engine.hpp"
#include "PatternTables.hpp"

#include <gtest/gtest.h>

namespace {

// The grid a pattern built by `build` gets at the engine's settings.
std::vector<std::vector<float>> bakedGrid(void (*build)(Pattern&), const Engine& engine)
{
    // A fresh pattern, so the expected grid does not depend on the shared table's earlier state.
    Pattern pattern;
    build(pattern);
    pattern.prepare(engine.binCount, engine.angleCount, engine.sampleRate);
    return pattern.grid;
}

TEST(EngineSelection, DirtyRecordsGetTheTableOfTheirTypeBakedAtTheEngineSettings)
{
    Engine engine; // the default room: two microphones of type 1
    // The first update is expected to leave one source, which the asserted size checks.
    engine.registerOwner(7);
    engine.update();
    ASSERT_EQ(engine.room.sources.size(), 1u);
    // A float type of 3.0 with the source and room marked changed and needsUpdate set is what
    // makes the second update select and bake a new table.
    engine.room.sources[0].type = 3.0f;
    engine.room.sources[0].dirty = true;
    engine.room.changed = true;
    engine.needsUpdate = true;
    engine.update();

    struct Case
    {
        const char* label;
        const Pattern* pattern;
        int id;
        const char* name;
        void (*build)(Pattern&);
    };
    // The source of type 3 expects id 3, the name "Pfr" and the winds builder.
    const Case cases[] = {
        {"first microphone", engine.room.mics[0].pattern, 1, "SM-57", buildSm57Pattern},
        {"second microphone", engine.room.mics[1].pattern, 1, "SM-57", buildSm57Pattern},
        {"source of type 3", engine.room.sources[0].pattern, 3, "Pfr", buildWindsPattern},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_NE(c.pattern, nullptr);
        EXPECT_EQ(c.pattern->id, c.id);
        EXPECT_EQ(c.pattern->name, c.name);
        EXPECT_FALSE(c.pattern->dirty);
        EXPECT_EQ(c.pattern->gridBins, engine.binCount);
        EXPECT_EQ(c.pattern->gridAngles, engine.angleCount);
        EXPECT_EQ(c.pattern->gridSampleRate, engine.sampleRate);
        // Grids are compared element by element and exactly, so any difference in settings shows.
        EXPECT_EQ(c.pattern->grid, bakedGrid(c.build, engine));
    }
}

} // namespace
