/*
 * Adapts a Vst2Instance to EditorInstance, turning each editor call into a dispatcher opcode and
 * handling state as the effect's chunk. The open flag follows a successful WINDOW_CREATE until
 * WINDOW_DESTROY. Idling and closing are therefore skipped when no editor is embedded, which lets
 * the destructor call closeEditor unconditionally. Parameter values and resize requests come from
 * the instance's recorded host calls, with counters marking how many have been taken.
 */
#include "Vst2EditorInstance.hpp"

#include <stdexcept>

namespace TestHost
{

namespace
{
constexpr int32_t kHasEditor = 1 << 0;  // the effect record's flag
} // namespace

Vst2EditorInstance::Vst2EditorInstance(const Vst2Module& module)
    : instance(module)
{
    if ((instance.effect().flags & kHasEditor) == 0)
        throw std::runtime_error("the effect has no editor");
}

Vst2EditorInstance::~Vst2EditorInstance()
{
    closeEditor();
}

bool Vst2EditorInstance::loadState(const Blob& blob)
{
    // A setChunk result of 0 is read as a refused load.
    return instance.setChunk(blob) != 0;
}

Blob Vst2EditorInstance::saveState()
{
    return instance.chunk();
}

void Vst2EditorInstance::activate(double sampleRate, uint32_t maxFrames)
{
    instance.setSampleRate(static_cast<float>(sampleRate));
    instance.setBlockSize(static_cast<int32_t>(maxFrames));
    instance.setMainsOn(true);
}

void Vst2EditorInstance::process(uint32_t frames)
{
    instance.processReplacing(static_cast<int32_t>(frames));
}

std::vector<std::pair<uint32_t, double>> Vst2EditorInstance::takeParameterValues()
{
    // The editor automates from the UI thread: read under the host's lock.
    const Vst2HostCalls& calls = instance.hostCalls();
    // automationsSeen only advances while the lock is held, and each call returns just the entries
    // added since the previous one.
    std::lock_guard<std::mutex> hold(calls.automationLock);
    std::vector<std::pair<uint32_t, double>> values;
    for (; automationsSeen < calls.automations.size(); ++automationsSeen)
        values.emplace_back(static_cast<uint32_t>(calls.automations[automationsSeen].first),
                            static_cast<double>(calls.automations[automationsSeen].second));
    return values;
}

WindowSize Vst2EditorInstance::editorSize()
{
    vst_rect* rect = nullptr;
    // The rect pointer is checked as well, since a nonzero answer alone does not show that it was
    // filled.
    if (instance.dispatch(VST_EFFECT_OPCODE_WINDOW_GETRECT, 0, 0, &rect) == 0 || rect == nullptr)
        throw std::runtime_error("the effect reports no editor size");
    // The size comes from the rect's edges; for example, left 0 and right 400 give a width of 400.
    return WindowSize{static_cast<uint32_t>(rect->right - rect->left),
                      static_cast<uint32_t>(rect->bottom - rect->top)};
}

void Vst2EditorInstance::openEditor(unsigned long parent)
{
    if (instance.dispatch(VST_EFFECT_OPCODE_WINDOW_CREATE, 0, 0, reinterpret_cast<void*>(parent)) == 0)
        throw std::runtime_error("the effect did not open its editor");
    // open is set only after the effect accepted the parent, so a failed create leaves nothing for
    // closeEditor to destroy.
    open = true;
}

void Vst2EditorInstance::idleEditor()
{
    if (open)
        instance.dispatch(VST_EFFECT_OPCODE_13);
}

void Vst2EditorInstance::closeEditor()
{
    if (!open)
        return;
    instance.dispatch(VST_EFFECT_OPCODE_WINDOW_DESTROY);
    open = false;
}

std::optional<WindowSize> Vst2EditorInstance::takeResizeRequest()
{
    const Vst2HostCalls& calls = instance.hostCalls();
    return takeNewRequest(calls.resizeRequests.load(), resizeRequestsSeen,
                          WindowSize{static_cast<uint32_t>(calls.requestedWidth),
                                     static_cast<uint32_t>(calls.requestedHeight)});
}

} // namespace TestHost
