#pragma once

// Tells the window host when an editor has shown a frame. The host program
// defines glXSwapBuffers itself and exports it (swap-exports.list): a plug-in
// that the host loads binds its buffer swaps to that definition, which passes
// each one on to Mesa's and then reports the drawable, the editor's X window.
// A swap ends a frame that the editor drew on the host's UI thread, so the
// report comes on that thread, between the plug-in's own calls.

#include <functional>

namespace TestHost
{

// Called after every buffer swap with the swapped drawable; empty: nothing.
void watchBufferSwaps(std::function<void(unsigned long drawable)> onSwap);

} // namespace TestHost
