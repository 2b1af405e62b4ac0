#pragma once

// A VST2 effect with its editor, embedded as an X11 child window (the editor
// opcodes: get rect, create with the parent window, idle every 16 ms, destroy).
// The editor's window size requests are granted; the host never resizes it.

#include "EditorInstance.hpp"
#include "Vst2Instance.hpp"

namespace TestHost
{

class Vst2EditorInstance : public EditorInstance
{
public:
    // Opens the effect through VSTPluginMain; throws when it has no editor.
    explicit Vst2EditorInstance(const Vst2Module& module);
    ~Vst2EditorInstance() override;

    bool loadState(const Blob& blob) override;
    Blob saveState() override;
    void activate(double sampleRate, uint32_t maxFrames) override;
    void process(uint32_t frames) override;
    std::vector<std::pair<uint32_t, double>> takeParameterValues() override;

    WindowSize editorSize() override;
    // VST2 has no such questions: a fixed window.
    ResizeAnswers resizeAnswers() override { return ResizeAnswers{}; }
    void openEditor(unsigned long parent) override;
    void idleEditor() override;
    void closeEditor() override;

    std::optional<WindowSize> takeResizeRequest() override;
    // A VST2 editor's window keeps the size the editor gave it.
    std::optional<WindowSize> resizeFromHost(WindowSize) override { return std::nullopt; }

private:
    Vst2Instance instance;
    bool open = false;                // the editor window exists
    int resizeRequestsSeen = 0;       // size requests taken so far
    size_t automationsSeen = 0;       // automation calls taken so far (audio thread)
};

} // namespace TestHost
