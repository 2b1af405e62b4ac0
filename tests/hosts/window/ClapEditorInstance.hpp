#pragma once

// A CLAP instance with its gui extension, embedded as an X11 child window, the
// editor driven by the host's timer (timer-support) as ClapInstance::idle
// fires it.

#include "ClapInstance.hpp"
#include "EditorInstance.hpp"

#include <clap/ext/gui.h>

namespace TestHost
{

class ClapEditorInstance : public EditorInstance
{
public:
    // Creates and inits the module's plug-in; throws when it has no X11 gui.
    explicit ClapEditorInstance(const ClapModule& module);
    ~ClapEditorInstance() override;

    bool loadState(const Blob& blob) override;
    Blob saveState() override;
    void activate(double sampleRate, uint32_t maxFrames) override;
    void process(uint32_t frames) override;
    std::vector<std::pair<uint32_t, double>> takeParameterValues() override;

    // create (X11, embedded), set_scale 1, get_size.
    WindowSize editorSize() override;
    // can_resize, get_resize_hints, adjust_size of the editor's size and of
    // 1 x 1: a host asks them before set_parent, while the framework has built
    // no UI yet.
    ResizeAnswers resizeAnswers() override;
    // set_parent, then show (which registers the editor's timer).
    void openEditor(unsigned long parent) override;
    void idleEditor() override;
    // hide, then destroy.
    void closeEditor() override;

    std::optional<WindowSize> takeResizeRequest() override;
    // can_resize, adjust_size, set_size.
    std::optional<WindowSize> resizeFromHost(WindowSize size) override;

private:
    ClapInstance instance;
    const clap_plugin_gui_t* gui;      // the plug-in's extension
    bool created = false;              // gui.create called, no destroy yet
    int resizeRequestsSeen = 0;        // gui.request_resize calls taken so far
    size_t parameterValuesSeen = 0;    // sent parameter values taken so far (audio thread)
};

} // namespace TestHost
