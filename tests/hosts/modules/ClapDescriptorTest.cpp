// What a CLAP host reads from the built module before and after creating an
// instance: the descriptor, parameter 0, the audio and note ports.

#include "ClapInstance.hpp"

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <gtest/gtest.h>


using namespace TestHost;

namespace
{
// True when text ends with end. The size check comes first so that text.size() - end.size() cannot
// wrap around: for "ab" against ".TessaroNew" it returns false without comparing.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
} // namespace

TEST(ClapModule, DescriptorNamesTheRoomEffect)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ASSERT_EQ(module.pluginCount(), 1u);
    const clap_plugin_descriptor_t& descriptor = module.descriptor();
    EXPECT_TRUE(clap_version_is_compatible(descriptor.clap_version));
    // Only the end of the id is fixed, so any prefix before ".TessaroNew" passes.
    EXPECT_TRUE(endsWith(descriptor.id, ".TessaroNew")) << descriptor.id;
    EXPECT_STREQ(descriptor.name, "Tessaro");
    EXPECT_STREQ(descriptor.vendor, "Tessaro Audio");
    EXPECT_STREQ(descriptor.description, "Acoustic Room Simulation");
    EXPECT_STREQ(descriptor.version, "");
    EXPECT_STREQ(descriptor.url, "");
    EXPECT_STREQ(descriptor.manual_url, "");
    EXPECT_STREQ(descriptor.support_url, "");
    // The features are compared as a whole vector, so both their count and their order count:
    // exactly "audio-effect" and then "stereo".
    EXPECT_EQ(module.features(), (std::vector<std::string>{"audio-effect", "stereo"}));
}

TEST(ClapModule, InstancesCarryTheFactorysDescriptor)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance instance(module);
    // This compares pointers, so the instance must point at the very descriptor the module hands
    // out, not at a copy with equal fields.
    EXPECT_EQ(instance.plugin().desc, &module.descriptor());
}

TEST(ClapModule, InstancesOfferAnX11EditorDrivenByHostTimers)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance instance(module);
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    // The false argument asks only about an embedded X11 window, not a floating one.
    EXPECT_TRUE(gui->is_api_supported(&instance.plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_NE(instance.extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT), nullptr);
}

TEST(ClapModule, ParameterZeroIsTheAutomatableChangeSignal)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance instance(module);
    // Exactly one parameter, so index 0 is the only one the checks below can read.
    ASSERT_EQ(instance.paramCount(), 1u);
    const clap_param_info_t info = instance.paramInfo(0);
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, "Dummy Param");
    EXPECT_STREQ(info.module, "dummy_param");  // DPF puts the symbol in the module path
    EXPECT_EQ(info.min_value, -1.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, 0.0);
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
    // Any one of these three flags being set fails the check.
    EXPECT_FALSE(info.flags & (CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_HIDDEN));
    EXPECT_EQ(instance.paramValue(0), 0.0);
}

TEST(ClapModule, ParameterZeroTakesHostChangesInABlock)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance instance(module);
    // The value is queued for the next process call, and it is read only after that block. So -1.0
    // shows that the block applied the change.
    instance.activate();
    instance.queueParamValue(0, -1.0);
    // Only CLAP_PROCESS_ERROR fails here; any other status the block returns passes.
    ASSERT_NE(instance.process(64), CLAP_PROCESS_ERROR);
    EXPECT_EQ(instance.paramValue(0), -1.0);
}

TEST(ClapModule, PortsAreOneMonoInputEightOutputsAndOneMidiInput)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance instance(module);

    // Passing true lists the input ports, and false the output ports below.
    const auto inputs = instance.audioPorts(true);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].channel_count, 1u);
    EXPECT_TRUE(inputs[0].flags & CLAP_AUDIO_PORT_IS_MAIN);

    const auto outputs = instance.audioPorts(false);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].channel_count, 8u);
    EXPECT_TRUE(outputs[0].flags & CLAP_AUDIO_PORT_IS_MAIN);

    const auto notes = instance.notePorts(true);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_STREQ(notes[0].name, "Event/MIDI Input");
    EXPECT_TRUE(notes[0].supported_dialects & CLAP_NOTE_DIALECT_MIDI);
    // The module must declare no note output port.
    EXPECT_TRUE(instance.notePorts(false).empty());
}
