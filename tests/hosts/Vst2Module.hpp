#pragma once

// A VST2 plug-in library as a host holds it: the module file loaded once and
// its entry functions (VSTPluginMain, and main, which older Linux hosts call).
// Or an entry function already in the process. Instances are Vst2Instance
// objects, which must go before their module. Used on the host's main thread.

#include "SharedLibrary.hpp"

// DPF's copy of the VST2 ABI header spells calling conventions Windows-style.
#ifndef __cdecl
#define __cdecl
#endif
#include <xaymar-vst2/vst.h>

#include <memory>
#include <string>

namespace TestHost
{

// The host callback as hosts really define it: the last argument is a float
// passed in a floating-point register (the ABI header declares an int32).
using Vst2HostCallback = intptr_t (*)(vst_effect* effect, int32_t opcode, int32_t index,
                                      intptr_t value, void* ptr, float opt);

// An entry function: VSTPluginMain or main.
using Vst2EntryFunction = const vst_effect* (*)(Vst2HostCallback hostCallback);

class Vst2Module
{
public:
    // Loads the file; throws std::runtime_error when it cannot be loaded.
    explicit Vst2Module(const std::string& modulePath);
    // An entry function linked into the process, answered for every name.
    explicit Vst2Module(Vst2EntryFunction entry);
    Vst2Module(const Vst2Module&) = delete;
    Vst2Module& operator=(const Vst2Module&) = delete;

    // The named entry function; throws when the module does not export it.
    Vst2EntryFunction entry(const char* name = "VSTPluginMain") const;

private:
    std::unique_ptr<SharedLibrary> library;  // null for an entry in the process
    Vst2EntryFunction linkedEntry = nullptr; // the entry in the process
};

} // namespace TestHost
