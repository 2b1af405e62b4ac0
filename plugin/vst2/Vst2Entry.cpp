// DPF names its VST2 entry "main" on Linux (an assembler label on VSTPluginMain).
// Hosts look for VSTPluginMain first, so the module exports both names.
extern "C" {
const void* tessaroDpfVstMain(void* audioMaster) asm("main");

__attribute__((visibility("default"))) const void* VSTPluginMain(void* audioMaster)
{
    return tessaroDpfVstMain(audioMaster);
}
}
