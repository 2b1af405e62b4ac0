// What a VST2 host reads from the built module: the effect record, parameter
// 0 and the MIDI can-dos, through both entry functions.

#include "Vst2Instance.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace TestHost;

namespace
{
constexpr int32_t kEditorFlag = 1 << 0;     // the effect has an editor
constexpr int32_t kReplacingFlag = 1 << 4;  // process_float is valid
constexpr int32_t kChunkFlag = 1 << 5;      // state as one chunk
} // namespace

TEST(Vst2Effect, RecordCarriesIdentityAndLayoutThroughBothEntries)
{
    Vst2Module module(TESSARO_VST2_MODULE);
    for (const char* entry : {"VSTPluginMain", "main"})
    {
        SCOPED_TRACE(entry);
        Vst2Instance instance(module, entry);
        const vst_effect& effect = instance.effect();
        EXPECT_EQ(effect.unique_id, ('T' << 24) | ('s' << 16) | ('x' << 8) | 'q');
        EXPECT_EQ(effect.version, 2305);  // 0.9.1
        EXPECT_EQ(effect.num_inputs, 1);
        EXPECT_EQ(effect.num_outputs, 8);
        EXPECT_EQ(effect.num_params, 1);
        EXPECT_EQ(effect.num_programs, 1);
        EXPECT_EQ(effect.flags & kReplacingFlag, kReplacingFlag);
        EXPECT_EQ(effect.flags & kChunkFlag, kChunkFlag);
        EXPECT_EQ(effect.flags & kEditorFlag, kEditorFlag);
        EXPECT_NE(effect.process_float, nullptr);
    }
}

TEST(Vst2Effect, EntryReachesThePluginInAHostThatExportsItsOwnMain)
{
    // Ardour's session tool exports main, and so does this test (ENABLE_EXPORTS):
    // VSTPluginMain must reach the module's main, never the host's.
    void* hostMain = dlsym(RTLD_DEFAULT, "main");
    ASSERT_NE(hostMain, nullptr);
    Vst2Module module(TESSARO_VST2_MODULE);
    ASSERT_NE(reinterpret_cast<void*>(module.entry("main")), hostMain);
    Vst2Instance instance(module, "VSTPluginMain");
    EXPECT_EQ(instance.effect().num_outputs, 8);
}

TEST(Vst2Effect, ParameterZeroIsNamedLabelledAndShown)
{
    Vst2Module module(TESSARO_VST2_MODULE);
    Vst2Instance instance(module);
    EXPECT_EQ(instance.paramName(0), "Dummy Param");
    // VST2 labels are 8 bytes with the NUL; hosts show the unit cut short.
    const std::string label = instance.paramLabel(0);
    EXPECT_FALSE(label.empty());
    EXPECT_EQ(std::string("stateChanges").compare(0, label.size(), label), 0) << label;
    EXPECT_EQ(instance.parameter(0), 0.5f);  // 0 within -1..1
    EXPECT_EQ(std::stof(instance.paramDisplay(0)), 0.0f);
    instance.setParameter(0, 1.0f);
    EXPECT_EQ(instance.parameter(0), 1.0f);
    EXPECT_EQ(std::stof(instance.paramDisplay(0)), 1.0f);
    EXPECT_EQ(instance.dispatch(VST_EFFECT_OPCODE_PARAM_ISAUTOMATABLE, 0), 1);
}

TEST(Vst2Effect, AnswersThatItTakesMidiEvents)
{
    Vst2Module module(TESSARO_VST2_MODULE);
    Vst2Instance instance(module);
    EXPECT_EQ(instance.canDo("receiveVstEvents"), 1);
    EXPECT_EQ(instance.canDo("receiveVstMidiEvent"), 1);
    EXPECT_EQ(instance.canDo("sendVstMidiEvent"), -1);
    instance.setMainsOn(true);
    EXPECT_GE(instance.hostCalls().midiRequests.load(), 1);  // asks the host for MIDI when resumed
}
