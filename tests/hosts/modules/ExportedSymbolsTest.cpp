// The symbols each built module file exports, read from the file itself:
// exactly the entries hosts look for, nothing that could clash in a host.

#include "ElfSymbols.hpp"

#include <gtest/gtest.h>

using namespace TestHost;

TEST(ExportedSymbols, EachModuleExportsExactlyItsEntries)
{
    struct Case
    {
        const char* path;
        std::vector<std::string> symbols;
    };
    const Case cases[] = {
        {TESSARO_CLAP_MODULE, {"clap_entry"}},
        {TESSARO_VST2_MODULE, {"VSTPluginMain", "main"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(exportedSymbols(c.path), c.symbols);
    }
}

TEST(ExportedSymbols, AFileThatIsNoSharedObjectIsRefused)
{
    EXPECT_THROW(exportedSymbols(__FILE__), std::runtime_error);
    EXPECT_THROW(exportedSymbols("/nonexistent/module.so"), std::runtime_error);
}
