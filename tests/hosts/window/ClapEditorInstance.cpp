/*
 * Wraps a ClapInstance and drives its CLAP gui extension for an embedded X11 editor, turning each
 * EditorInstance call into the plug-in's gui functions. The created flag records that gui.create
 * has run without a matching destroy. editorSize creates the editor on first use, and
 * resizeAnswers and openEditor both go through it, so neither needs an earlier call. closeEditor
 * and the destructor destroy the editor only when it was created. State, activation and processing
 * pass straight to the ClapInstance, while resize requests and sent parameter values are read from
 * its host-side records, with counters marking how many were already taken.
 */
#include "ClapEditorInstance.hpp"

#include <stdexcept>

namespace TestHost
{

// gui is looked up in the initializer list through instance, which works because instance is
// declared before gui and so is constructed first.
ClapEditorInstance::ClapEditorInstance(const ClapModule& module)
    : instance(module),
      gui(instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI))
{
    // The null test comes first so that is_api_supported is only called on an extension that
    // exists; the false argument asks for an embedded window, not a floating one.
    if (gui == nullptr || !gui->is_api_supported(&instance.plugin(), CLAP_WINDOW_API_X11, false))
        throw std::runtime_error("the plug-in has no embeddable X11 editor");
}

ClapEditorInstance::~ClapEditorInstance()
{
    // The editor is destroyed here, before the member instance and its plug-in are destroyed after
    // this body.
    if (created)
        closeEditor();
}

bool ClapEditorInstance::loadState(const Blob& blob)
{
    return instance.loadState(blob);
}

Blob ClapEditorInstance::saveState()
{
    return instance.saveState();
}

void ClapEditorInstance::activate(double sampleRate, uint32_t maxFrames)
{
    instance.activate(sampleRate, 1, maxFrames);
}

void ClapEditorInstance::process(uint32_t frames)
{
    instance.process(frames);
}

std::vector<std::pair<uint32_t, double>> ClapEditorInstance::takeParameterValues()
{
    const auto& sent = instance.sentParamValues();
    std::vector<std::pair<uint32_t, double>> values;
    // parameterValuesSeen persists across calls, so each call returns only the values appended
    // since the previous one, or an empty vector when there are none.
    for (; parameterValuesSeen < sent.size(); ++parameterValuesSeen)
        values.emplace_back(sent[parameterValuesSeen].param_id, sent[parameterValuesSeen].value);
    return values;
}

WindowSize ClapEditorInstance::editorSize()
{
    const clap_plugin_t* plugin = &instance.plugin();
    if (!created)
    {
        if (!gui->create(plugin, CLAP_WINDOW_API_X11, false))
            throw std::runtime_error("gui.create failed");
        created = true;
        // The scale is set once, right after create and before any size is read.
        gui->set_scale(plugin, 1.0);
    }
    WindowSize size;
    if (!gui->get_size(plugin, &size.width, &size.height))
        throw std::runtime_error("gui.get_size failed");
    return size;
}

ResizeAnswers ClapEditorInstance::resizeAnswers()
{
    const clap_plugin_t* plugin = &instance.plugin();
    const WindowSize size = editorSize();
    ResizeAnswers answers;
    answers.resizable = gui->can_resize(plugin);
    clap_gui_resize_hints_t hints{};
    if (gui->get_resize_hints(plugin, &hints))
        answers.hints = ResizeHints{hints.can_resize_horizontally, hints.can_resize_vertically,
                                    hints.preserve_aspect_ratio, hints.aspect_ratio_width, hints.aspect_ratio_height};
    WindowSize adjusted = size;
    // adjust_size rewrites its arguments in place, so it gets a copy, and the copy is kept only
    // when the plug-in returns true.
    if (gui->adjust_size(plugin, &adjusted.width, &adjusted.height))
        answers.adjusted = adjusted;
    // Asking to adjust 1 x 1 makes the plug-in round up to the smallest size it accepts.
    WindowSize smallest{1, 1};
    if (gui->adjust_size(plugin, &smallest.width, &smallest.height))
        answers.smallest = smallest;
    return answers;
}

void ClapEditorInstance::openEditor(unsigned long parent)
{
    // This call is made only for its side effect of creating the editor when no earlier call has.
    editorSize();
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    if (!gui->set_parent(&instance.plugin(), &window) || !gui->show(&instance.plugin()))
        throw std::runtime_error("gui.set_parent or gui.show failed");
}

void ClapEditorInstance::idleEditor()
{
    instance.idle();
}

void ClapEditorInstance::closeEditor()
{
    if (!created)
        return;
    gui->hide(&instance.plugin());
    gui->destroy(&instance.plugin());
    created = false;
}

std::optional<WindowSize> ClapEditorInstance::takeResizeRequest()
{
    const ClapHostCalls& calls = instance.hostCalls();
    return takeNewRequest(calls.resizeRequests.load(), resizeRequestsSeen,
                          WindowSize{calls.requestedWidth, calls.requestedHeight});
}

std::optional<WindowSize> ClapEditorInstance::resizeFromHost(WindowSize size)
{
    const clap_plugin_t* plugin = &instance.plugin();
    if (!created || !gui->can_resize(plugin))
        return std::nullopt;
    // The result of adjust_size is ignored; set_size gets whatever values it leaves in size.
    gui->adjust_size(plugin, &size.width, &size.height);
    if (!gui->set_size(plugin, size.width, size.height))
        return std::nullopt;
    return size;
}

} // namespace TestHost
