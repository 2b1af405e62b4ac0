#pragma once

// What the plug-in's state slots tell the framework's state loads and saves.
// DPF's Plugin::setState returns nothing, and its getState answers a text
// whatever happened, so its CLAP state load and save and its VST2 chunk load
// and save (our mended copy, cmake/Dpf.cmake) ask through these calls, on the
// host's main thread. plugin is the framework's instance pointer
// (PluginExporter::getInstancePointer), a TessaroPlugin.
//
// A load is whole or nothing: the framework first asks stateAcceptable for
// every state of the blob or chunk and applies none when one is refused; then,
// after each setState, stateTaken tells whether the state took effect (it
// fails only when memory or the room's lock fails). Either way the host hears
// that the load failed. Each refusal prints one line on the standard error
// stream naming the state and the reason.
//
// A save is whole or nothing too: after each getState the framework asks
// stateServed about its copy of the text, and a state that could not be built
// (memory ran out) or whose copy memory could not hold fails the save, so that
// a host never keeps a project with an empty or outdated room.

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

// True when setState would take the text; otherwise prints the refusal line.
// Changes nothing.
bool stateAcceptable(void* plugin, const char* key, const char* value) noexcept;

// False when the last setState refused its text (its line is printed).
bool stateTaken(void* plugin) noexcept;

// True when value, the framework's copy of what the last getState of key
// answered, is the whole state; otherwise prints one line naming the state and
// the reason.
bool stateServed(void* plugin, const char* key, const char* value) noexcept;

END_NAMESPACE_DISTRHO
