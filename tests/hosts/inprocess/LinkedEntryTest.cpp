// The plug-in linked into the test process answers through its real entry as
// the module file does, so in-process tests see what hosts see.

#include "ClapInstance.hpp"
#include "InProcessPlugin.hpp"

#include <gtest/gtest.h>

using namespace TestHost;

TEST(LinkedEntry, InstancesProcessAndKeepTheirStateLikeTheModule)
{
    ClapModule module(clap_entry, kInProcessPluginPath);
    EXPECT_STREQ(module.descriptor().name, "Tessaro");
    ClapInstance first(module);
    ClapInstance second(module);
    first.activate();
    second.activate();
    ASSERT_NE(first.process(256), CLAP_PROCESS_ERROR);
    ASSERT_NE(second.process(256), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(second.loadState(first.saveState(), 3));
}
