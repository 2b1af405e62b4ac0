#pragma once

// The CLAP plug-in linked into a test binary, for tests that drive it through
// its real entry and also look inside the process's shared Engine.
//
// Only binaries made with tessaro_add_inprocess_plugin_test (tests/hosts/
// CMakeLists.txt) have this entry: they compile DPF's CLAP wrapper and link the
// plug-in's own library, so clap_entry and Engine::instance() live in the test
// process itself. Each test case runs in a process of its own, so each starts
// with no Engine (the first instance builds it, as in a host).
//
//   TestHost::ClapModule module(clap_entry, TestHost::kInProcessPluginPath);
//   TestHost::ClapInstance a(module), b(module);
//   a.activate(); a.process(256);
//   Engine& engine = Engine::instance();   // the same room the instances share
//
// Touch the Engine's records only under RoomModel::lock, as the plug-in does,
// and never while a call into an instance is running on another thread.

// Declares clap_entry, which the wrapper defines in the test binary.
#include <clap/entry.h>

namespace TestHost
{

// What the in-process entry is told it was loaded from.
inline constexpr const char* kInProcessPluginPath = "in-process/tessaro.clap";

} // namespace TestHost
