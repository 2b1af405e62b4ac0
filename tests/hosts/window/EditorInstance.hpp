#pragma once

// One plug-in instance with its editor, as the window host drives it, for
// either plug-in format (ClapEditorInstance, Vst2EditorInstance).
//
// Threads: the audio thread calls process and takeParameterValues; everything
// else runs on the host's main thread, which is also its UI thread.

#include "StateBlob.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace TestHost
{

struct WindowSize
{
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
};

// The resize hints of a plug-in's editor, as the format gives them.
struct ResizeHints
{
    bool horizontal = false;       // the width may change
    bool vertical = false;         // the height may change
    bool preserveAspect = false;   // width and height change together
    uint32_t aspectWidth = 0;      // the kept ratio's width, when preserved
    uint32_t aspectHeight = 0;     // the kept ratio's height, when preserved
};

// What a plug-in answers about resizing between creating its editor and
// embedding it: hosts ask then, and fix their window when the answer is no.
struct ResizeAnswers
{
    bool resizable = false;                 // the host may resize the editor
    std::optional<ResizeHints> hints;       // when the plug-in gave hints
    std::optional<WindowSize> adjusted;     // the editor's size as the plug-in adjusts it, when it does
    std::optional<WindowSize> smallest;     // 1 x 1 as the plug-in adjusts it: its minimum size
};

// The requested size when the host's count of size requests has moved past
// the count seen, which it then takes; nothing otherwise.
inline std::optional<WindowSize> takeNewRequest(int requests, int& seen, WindowSize requested)
{
    if (requests == seen)
        return std::nullopt;
    seen = requests;
    return requested;
}

class EditorInstance
{
public:
    virtual ~EditorInstance() = default;

    // State as the format's blob; load answers whether the plug-in took it.
    virtual bool loadState(const Blob& blob) = 0;
    virtual Blob saveState() = 0;

    // Starts processing at the rate, in blocks of at most maxFrames.
    virtual void activate(double sampleRate, uint32_t maxFrames) = 0;
    // One block of silence (audio thread).
    virtual void process(uint32_t frames) = 0;
    // Parameter values that the plug-in sent since the last call, as (index,
    // value) in the format's terms (CLAP plain values, VST2 normalised ones);
    // called on the audio thread after each block.
    virtual std::vector<std::pair<uint32_t, double>> takeParameterValues() = 0;

    // The editor's size as the plug-in reports it before opening.
    virtual WindowSize editorSize() = 0;
    // After editorSize, before openEditor: the plug-in's answers about resizing.
    virtual ResizeAnswers resizeAnswers() = 0;
    // Embeds the editor in the X window parent and shows it.
    virtual void openEditor(unsigned long parent) = 0;
    // The editor's timer: called every 16 ms while it is open.
    virtual void idleEditor() = 0;
    virtual void closeEditor() = 0;

    // The size the editor asked its window to have since the last call, if it did.
    virtual std::optional<WindowSize> takeResizeRequest() = 0;
    // The user resized the host's window: the size the editor takes for it, or
    // nothing when its window has a fixed size.
    virtual std::optional<WindowSize> resizeFromHost(WindowSize size) = 0;
};

} // namespace TestHost
