#ifndef DISTRHO_PLUGIN_INFO_H_INCLUDED
#define DISTRHO_PLUGIN_INFO_H_INCLUDED

// Compile-time configuration of the plug-in for DPF's wrappers.

#define DISTRHO_PLUGIN_BRAND "Tessaro Audio"
#define DISTRHO_PLUGIN_NAME  "Tessaro"
#define DISTRHO_PLUGIN_URI   "https://tessaro.audio/plugins/tessaro"
#define DISTRHO_PLUGIN_CLAP_ID "audio.tessaro.TessaroNew"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"

// The room editor (ui/editor/): a DGL top-level widget that draws through its own
// NanoVG canvas sub-widget, reaching the Engine through the plug-in object. The
// CLAP window follows the host's size requests; DPF keeps the VST2 one fixed.
#define DISTRHO_PLUGIN_HAS_UI        1
#define DISTRHO_UI_USER_RESIZABLE    1
// The editor's size (the one it sets at its first frame): the framework makes
// the window at this size and reports it to hosts before any editor exists,
// so that the first frame is already drawn at it.
#define DISTRHO_UI_DEFAULT_WIDTH     800
#define DISTRHO_UI_DEFAULT_HEIGHT    600
// The smallest editor window, which the CLAP resize hints and adjust_size keep
// to from before the editor exists: the panel's contents reach 576 px down,
// and the room of a new project, which the view centres on the window's
// centre, reaches 156 px right of it (a corner's disc), so it lies whole left
// of the 220-pixel panel from 752 px on.
#define TESSARO_UI_MINIMUM_WIDTH     760
#define TESSARO_UI_MINIMUM_HEIGHT    600
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1
// True within the design: the audio callback waits only on the room's lock,
// which an editor event, a state restore or an owner removal holds briefly; it
// asks for memory only when a source's first restart makes its slots and
// tracer (pages the system hands out zeroed, none written at once, a bounded
// number per call), never in the steady state; and it keeps each call's work
// bounded (the tracing budget, the convolvers' long blocks spread over calls).
#define DISTRHO_PLUGIN_IS_RT_SAFE    1
#define DISTRHO_PLUGIN_IS_SYNTH      0
#define DISTRHO_PLUGIN_NUM_INPUTS    1
#define DISTRHO_PLUGIN_NUM_OUTPUTS   8
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
#define DISTRHO_PLUGIN_WANT_STATE    1
// The framework asks the plug-in for every state at every save.
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1

#endif
