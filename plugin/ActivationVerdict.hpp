#pragma once

// What the plug-in's activation tells the framework's CLAP activation (our
// mended copy of DPF, cmake/Dpf.cmake). DPF's Plugin::activate returns
// nothing, and its CLAP activation answers true whatever happened. An
// activation brings the instance's sample rate to the shared room; when the
// room could not take it (memory ran out waiting for the room's lock) the
// instance would play a room of another rate. So the framework asks, on the
// host's main thread, right after the plug-in's activate: when refused, it
// deactivates the instance again (so that the host's next try activates it
// anew) and answers false. The plug-in has printed its one line. plugin is
// the framework's instance pointer (PluginExporter::getInstancePointer), a
// TessaroPlugin.
//
// A VST2 host hears no answer to effMainsChanged: there the line is all, and
// the room takes the rate at the instance's next activation.

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

// False when the last activate could not bring its rate to the room.
bool activationTaken(void* plugin) noexcept;

END_NAMESPACE_DISTRHO
