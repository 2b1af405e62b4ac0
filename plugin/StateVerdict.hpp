#pragma once

// What the plug-in's state slots tell the framework's state loads. DPF's
// Plugin::setState returns nothing, so its CLAP state load and VST2 chunk load
// (our mended copy, cmake/Dpf.cmake) ask through these two calls, on the
// host's main thread. plugin is the framework's instance pointer
// (PluginExporter::getInstancePointer), a TessaroPlugin.
//
// A load is whole or nothing: the framework first asks stateAcceptable for
// every state of the blob or chunk and applies none when one is refused; then,
// after each setState, stateTaken tells whether the state took effect (it
// fails only when memory or the room's lock fails). Either way the host hears
// that the load failed. Each refusal prints one line on the standard error
// stream naming the state and the reason.

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

// True when setState would take the text; otherwise prints the refusal line.
// Changes nothing.
bool stateAcceptable(void* plugin, const char* key, const char* value) noexcept;

// False when the last setState refused its text (its line is printed).
bool stateTaken(void* plugin) noexcept;

END_NAMESPACE_DISTRHO
