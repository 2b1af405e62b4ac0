/*
 * Drives the plug-in through DPF's PluginExporter as a host wrapper would, and checks how
 * instances share the one Engine. Each real instance registers an owner id and a source at its
 * first block, and destroying instances removes their sources until the last one returns the
 * Engine to its default room. Instance builds an exporter after setting DPF's next-buffer-size,
 * sample-rate and dummy globals, and runBlock feeds one block with prefilled outputs. Because
 * Engine::instance() is shared, each test relies on its instances being destroyed by its end, so
 * the next test starts from the room that expectDefaultRoom checks.
 */
#include "DistrhoPluginInternal.hpp"

#include "Engine.hpp"
#include "Pattern.hpp"
#include "TessaroPlugin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using DISTRHO::PluginExporter;
using DISTRHO::TessaroPlugin;

namespace
{

// One plug-in instance made as a wrapper makes it, through DPF's exporter.
class Instance
{
public:
    // The exporter reads DPF's d_next globals while it builds the plug-in, so they are set first.
    // The dummy flag is cleared right after so that later instances are real unless asked
    // otherwise.
    explicit Instance(bool dummy = false)
    {
        DISTRHO::d_nextBufferSize = 256;
        DISTRHO::d_nextSampleRate = 48000.0;
        DISTRHO::d_nextPluginIsDummy = dummy;
        exporter = std::make_unique<PluginExporter>(nullptr, nullptr, nullptr, nullptr);
        DISTRHO::d_nextPluginIsDummy = false;
    }

    // Views the exporter's plug-in as TessaroPlugin; the reference lasts only as long as exporter
    // does.
    TessaroPlugin& plugin() { return *static_cast<TessaroPlugin*>(exporter->getInstancePointer()); }

    // Runs one block with the outputs filled with `fill` beforehand.
    void runBlock(float fill = 7.0f, uint32_t frames = 64)
    {
        // Gives a mono input of constant 0.5 and prefills all eight outputs with fill, so a test
        // can tell whether the plug-in wrote to them: a real instance leaves 0, a dummy leaves 7.
        input.assign(frames, 0.5f);
        std::array<float*, 8> outputs{};
        for (size_t channel = 0; channel < buffers.size(); ++channel)
        {
            buffers[channel].assign(frames, fill);
            outputs[channel] = buffers[channel].data();
        }
        const float* inputs[] = {input.data()};
        // No MIDI events are passed: a null pointer with a count of 0.
        exporter->run(inputs, outputs.data(), frames, nullptr, 0);
    }

    // True only when every sample of all eight buffers from the last runBlock equals value.
    bool outputsAre(float value) const
    {
        for (const std::vector<float>& buffer : buffers)
            for (float sample : buffer)
                if (sample != value)
                    return false;
        return true;
    }

    std::unique_ptr<PluginExporter> exporter;
    std::vector<float> input;
    std::array<std::vector<float>, 8> buffers;
};

Engine& engine()
{
    return Engine::instance();
}

// Describes the Engine with no live instance, which the destruction tests expect to be restored.
void expectDefaultRoom()
{
    EXPECT_EQ(engine().room.walls.size(), 4u);
    EXPECT_EQ(engine().room.mics.size(), 2u);
    EXPECT_TRUE(engine().room.sources.empty());
    EXPECT_EQ(engine().stateId.load(), -1);
    EXPECT_EQ(engine().view.scale.x, 10.0f);
}

// A room change that only the return to the default room undoes.
void editRoom()
{
    // Under an exclusive hold on the room lock, drops one wall and sets state id 77. Both differ
    // from the default, so expectDefaultRoom detects whether the room was reset.
    ExclusiveHold hold(engine().room.lock);
    engine().room.walls.pop_back();
    engine().stateId = 77;
}

} // namespace

TEST(TessaroPlugin, EachInstanceBecomesOneSourceAtItsFirstBlockAndRendersSilence)
{
    Instance a;
    expectDefaultRoom();
    EXPECT_EQ(a.plugin().engine, &engine());
    EXPECT_FALSE(a.plugin().registered);

    // Registration happens at the first block, not at construction: registered was false until
    // now. b is made only after a ran, so a's source comes first.
    a.runBlock();
    Instance b;
    b.runBlock();

    const int32_t idA = a.plugin().ownerId;
    const int32_t idB = b.plugin().ownerId;
    EXPECT_NE(idA, 0);
    EXPECT_NE(idB, 0);
    EXPECT_NE(idA, idB);
    EXPECT_TRUE(a.plugin().registered && b.plugin().registered);
    // ownerIds and sources keep registration order, and the second source's name gets a " (1)"
    // suffix to stay distinct.
    EXPECT_EQ(engine().ownerIds, (std::vector<int32_t>{idA, idB}));
    ASSERT_EQ(engine().room.sources.size(), 2u);
    EXPECT_EQ(engine().room.sources[0].owner, idA);
    EXPECT_EQ(engine().room.sources[0].name, "Source");
    EXPECT_EQ(engine().room.sources[1].owner, idB);
    EXPECT_EQ(engine().room.sources[1].name, "Source (1)");
    // The outputs were prefilled with 7 and read 0 after the block, so the instance wrote silence.
    EXPECT_TRUE(a.outputsAre(0.0f));

    a.runBlock();  // later blocks register nothing more
    EXPECT_EQ(a.plugin().ownerId, idA);
    EXPECT_EQ(engine().room.sources.size(), 2u);
}

TEST(TessaroPlugin, ARestoredOwnerIdIsKeptWhenFreeAndRedrawnWhenTaken)
{
    Instance a;
    Instance b;
    for (Instance* instance : {&a, &b})
    {
        instance->plugin().ownerId = 42;  // as "PluginState" {"ownerId":42} leaves it
        instance->plugin().stateReceived = true;
    }

    // Both instances claim 42. a runs first and keeps it, so b finds it taken and draws another
    // nonzero id.
    a.runBlock();
    b.runBlock();

    EXPECT_EQ(a.plugin().ownerId, 42);
    EXPECT_NE(b.plugin().ownerId, 42);
    EXPECT_NE(b.plugin().ownerId, 0);
}

TEST(TessaroPlugin, ANullPluginStateDrawsAFreshId)
{
    Instance a;
    // A "null" PluginState carries no owner id, so the first block draws a fresh one. The single
    // source also shows that the earlier tests left the room empty.
    a.exporter->setState("PluginState", "null");

    a.runBlock();

    EXPECT_NE(a.plugin().ownerId, 0);
    EXPECT_TRUE(a.plugin().registered);
    ASSERT_EQ(engine().room.sources.size(), 1u);
    EXPECT_EQ(engine().room.sources[0].owner, a.plugin().ownerId);
}

TEST(TessaroPlugin, DestroyingInstancesRemovesTheirSourcesAndTheLastLeavesTheDefaultRoom)
{
    auto a = std::make_unique<Instance>();
    auto b = std::make_unique<Instance>();
    a->runBlock();
    b->runBlock();
    const int32_t idB = b->plugin().ownerId;
    // before is read after both registrations, so only the changes from the destruction count.
    const int32_t before = engine().changeCounter;

    a.reset();

    ASSERT_EQ(engine().room.sources.size(), 1u);
    EXPECT_EQ(engine().room.sources[0].owner, idB);
    EXPECT_EQ(engine().ownerIds, (std::vector<int32_t>{idB}));
    EXPECT_EQ(engine().changeCounter, before + 2);  // the removal, then the instance's own mark
    EXPECT_TRUE(engine().needsUpdate);

    // Editing before the last destruction shows that the last instance restores the default room
    // rather than leaving the edit in place.
    editRoom();
    b.reset();
    expectDefaultRoom();
    EXPECT_TRUE(engine().ownerIds.empty());
}

TEST(TessaroPlugin, AnInstanceThatNeverRanStillCountsForTheRoom)
{
    auto restored = std::make_unique<Instance>();  // waits for its first block
    auto running = std::make_unique<Instance>();
    running->runBlock();
    editRoom();

    // running goes first while restored still lives, and the room keeps the edit (three walls, id
    // 77). So an instance that never ran still counts as live.
    running.reset();
    EXPECT_EQ(engine().room.walls.size(), 3u);
    EXPECT_EQ(engine().stateId.load(), 77);

    const int32_t before = engine().changeCounter;
    restored.reset();
    // restored had no source to remove, so only its own mark raises changeCounter, by 1. Being the
    // last instance, it also resets the room.
    EXPECT_EQ(engine().changeCounter, before + 1);
    expectDefaultRoom();
}

TEST(TessaroPlugin, DummyInstanceAnswersIdentityAndLeavesTheRoomAlone)
{
    Instance real;
    real.runBlock();
    const int32_t counter = engine().changeCounter;
    const float rate = engine().sampleRate;
    {
        // A dummy gets no engine pointer but still answers the identity queries. Its state key 0
        // is empty, unlike a real instance's "PluginState".
        Instance dummy(true);
        EXPECT_EQ(dummy.plugin().engine, nullptr);
        EXPECT_STREQ(dummy.exporter->getName(), "Tessaro");
        EXPECT_STREQ(dummy.exporter->getLabel(), "Tessaro");
        EXPECT_STREQ(dummy.exporter->getDescription(), "Acoustic Room Simulation");
        EXPECT_STREQ(dummy.exporter->getMaker(), "Tessaro Audio");
        EXPECT_EQ(dummy.exporter->getVersion(), 2305u);
        // The unique id packs four characters, with the first in the highest byte.
        EXPECT_EQ(dummy.exporter->getUniqueId(), ('T' << 24) | ('s' << 16) | ('x' << 8) | 'q');
        EXPECT_STREQ(dummy.exporter->getStateKey(0).buffer(), "");

        // The outputs stay at the prefilled 7 because the dummy writes nothing, and its
        // sample-rate change does not reach the shared Engine.
        dummy.runBlock(7.0f);
        EXPECT_TRUE(dummy.outputsAre(7.0f));
        dummy.exporter->setSampleRate(rate / 2, true);
        EXPECT_EQ(engine().sampleRate, rate);
    }
    // Once the dummy is gone, the counter, the source count and liveInstances still describe only
    // the real instance.
    EXPECT_EQ(engine().changeCounter, counter);
    EXPECT_EQ(engine().room.sources.size(), 1u);
    EXPECT_EQ(engine().liveInstances, 1);
}

TEST(TessaroPlugin, StatesAreDeclaredInRealInstances)
{
    Instance a;
    EXPECT_STREQ(a.exporter->getStateKey(0).buffer(), "PluginState");
    EXPECT_STREQ(a.exporter->getStateLabel(0).buffer(), "State of the plugin");
    EXPECT_STREQ(a.exporter->getStateKey(1).buffer(), "ControllerState");
    EXPECT_STREQ(a.exporter->getStateDefaultValue(1).buffer(), "{}");
}

TEST(TessaroPlugin, ASampleRateChangeReachesTheModelAtTheNextBlock)
{
    Instance a;
    a.runBlock();

    // setSampleRate marks the model at once: needsUpdate is set, a wall is dirty and a source
    // needs a new impulse response.
    a.exporter->setSampleRate(44100.0, true);
    EXPECT_EQ(engine().sampleRate, 44100.0f);
    EXPECT_TRUE(engine().needsUpdate);
    EXPECT_TRUE(engine().room.walls[0].dirty);
    EXPECT_TRUE(engine().room.sources[0].needsImpulseResponse);

    // The next block carries out the rebuild: walls are clean again and every microphone's pattern
    // grid is at the new rate.
    a.runBlock();
    EXPECT_FALSE(engine().room.walls[0].dirty);
    for (const MicModel& mic : engine().room.mics)
        EXPECT_EQ(mic.pattern->gridSampleRate, 44100.0f);
}

// Parameter 0 keeps what the host set, inside its range -1 .. 1; a NaN is
// taken as the default 0.
TEST(TessaroPlugin, ParameterZeroKeepsTheValueTheHostSetInsideItsRange)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        float set, kept;
    } cases[] = {
        {-1.0f, -1.0f}, {1.0f, 1.0f}, {0.25f, 0.25f}, {5.0f, 1.0f}, {-7.0f, -1.0f},
        {infinity, 1.0f}, {-infinity, -1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    Instance a;
    EXPECT_EQ(a.exporter->getParameterValue(0), 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.set);
        // Setting 0.5 first makes every case overwrite a nonzero value, so a NaN reading 0 shows
        // it is mapped to the default, not ignored. Infinities clamp like other out-of-range
        // values: 5 gives 1 and -infinity gives -1.
        a.exporter->setParameterValue(0, 0.5f);
        a.exporter->setParameterValue(0, c.set);
        EXPECT_EQ(a.exporter->getParameterValue(0), c.kept);
    }
}

// Blocks that the audio path silenced because memory ran out are reported from
// the main thread, in one line at the next activation, deactivation or state
// call, and only once.
TEST(TessaroPlugin, SilencedBlocksAreReportedOnceOnTheMainThread)
{
    Instance instance;
    instance.runBlock();
    // Adds 3 to the counter, as the audio path would after running out of memory.
    Engine::instance().silencedBlocks += 3;
    testing::internal::CaptureStderr();
    // The first deactivate prints the report. The activate, the block and the second deactivate
    // must print nothing more, so the capture holds exactly one line.
    instance.exporter->deactivate();
    instance.exporter->activate();
    instance.runBlock();
    instance.exporter->deactivate();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tessaro: 3 audio block(s) silenced: memory ran out\n");
}
