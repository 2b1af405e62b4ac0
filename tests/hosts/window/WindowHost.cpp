/*
 * Runs a plug-in's editors in real X windows on two threads. The main thread serves the loop in
 * serveUntil: the editors' timer every 16 ms, the host's own X events and FIFO commands. audioLoop
 * calls each instance's process on its own thread at the block period. The constructor loads the
 * module, builds and restores every slot, activates them, hooks buffer swaps and starts the audio;
 * the destructor undoes this in reverse, with slots destroyed before the module. onSwap runs
 * inside the plug-in's buffer swap, learns the editor's child window from its first swap, counts
 * frames and hands the first viewable one to showFirstFrame.
 */
#include "WindowHost.hpp"

#include "ClapEditorInstance.hpp"
#include "CommandFifo.hpp"
#include "SwapWatch.hpp"
#include "Vst2EditorInstance.hpp"
#include "WindowImage.hpp"

#include <X11/Xlib.h>
#include <poll.h>

#include <sstream>
#include <stdexcept>

namespace TestHost
{

namespace
{
// Sets both the tick spacing and the restart point after a late tick in serveUntil.
constexpr std::chrono::milliseconds kTimerPeriod{16};  // the editors' timer, as hosts run it
// A window's x position is index times this, so instance 2 opens at x = 1640.
constexpr int kWindowSpacing = 820;                     // pixels between two editors' windows
// A cycle whose editor draws nothing within this ends run with 1.
constexpr std::chrono::seconds kFirstFrameLimit{20};    // a cycle's editor must draw within this

// The size check comes first so the subtraction cannot wrap: for "a.clap" against ".clap" the
// compare starts at offset 1.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

// The order matters: display, module, instances, state loads, activation, then the swap hook and
// the audio thread last, once the slots vector is complete.
WindowHost::WindowHost(const WindowHostOptions& hostOptions)
    : options(hostOptions),
      log(hostOptions.logPath),
      connection(XOpenDisplay(nullptr), &XCloseDisplay),
      display(connection.get())
{
    // XOpenDisplay with a null name uses the DISPLAY environment variable; null means no server
    // could be reached.
    if (display == nullptr)
        throw std::runtime_error("cannot open the X display");
    // Only the ".clap" suffix selects CLAP; any other path is opened as a VST2 module.
    const bool clap = endsWith(options.modulePath, ".clap");
    if (clap)
        clapModule = std::make_unique<ClapModule>(options.modulePath);
    else
        vst2Module = std::make_unique<Vst2Module>(options.modulePath);
    for (int i = 0; i < options.instances; ++i)
    {
        Slot added;
        if (clap)
            added.instance = std::make_unique<ClapEditorInstance>(*clapModule);
        else
            added.instance = std::make_unique<Vst2EditorInstance>(*vst2Module);
        // Loads pair with instances from index 0: with fewer loads, the later instances keep their
        // initial state, and loads beyond the instance count are never read. A refused blob
        // throws, so the host does not start.
        if (static_cast<size_t>(i) < options.loads.size()
            && !added.instance->loadState(readFile(options.loads[static_cast<size_t>(i)])))
            throw std::runtime_error("instance " + std::to_string(i) + " refused " + options.loads[static_cast<size_t>(i)]);
        slots.push_back(std::move(added));
    }
    // Activation follows every load, so each instance is restored before its first block.
    for (Slot& each : slots)
        each.instance->activate(options.sampleRate, options.frames);
    // Without a FIFO, commands stays null and serveUntil polls fd -1, which poll skips.
    if (!options.commandPath.empty())
        commands = std::make_unique<CommandFifo>(options.commandPath);
    watchBufferSwaps([this](unsigned long drawable) { onSwap(drawable); });
    // From here on the slots vector is not resized, as audioLoop indexes it.
    audio = std::thread([this] { audioLoop(); });
}

WindowHost::~WindowHost()
{
    // Editors close first, while their instances and the audio are still alive.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].window != 0)
            closeEditor(i);
    // Unhooked before the slots go, so no later swap reaches onSwap.
    watchBufferSwaps(nullptr);
    // audioLoop checks the flag once per pass, so the join waits at most about one block period
    // plus the blocks in progress.
    stopAudio = true;
    audio.join();
    // Cleared explicitly so the instances are gone before either module is released.
    slots.clear();
    clapModule.reset();
    vst2Module.reset();
    log.line("quit");
}

int WindowHost::run()
{
    // Starting at now makes the first serveUntil pass tick at once.
    nextTick = Clock::now();
    for (int cycle = 1; cycle <= options.cycles; ++cycle)
    {
        openEditor(0);
        // frames is raised only by onSwap; the deadline counts from after the editor opened.
        if (!serveUntil([this] { return slots[0].frames > 0; }, Clock::now() + kFirstFrameLimit))
        {
            log.line("error cycle %d: the editor drew no frame", cycle);
            return 1;
        }
        closeEditor(0);
        log.line("cycle %d", cycle);
    }
    // Commands are served after the cycles; with an unreachable deadline this returns only once
    // "quit" arrives.
    if (commands)
        serveUntil([this] { return quitting; }, Clock::time_point::max());
    // A failed cycle has already returned 1, so failures here come from commands and first-frame
    // captures.
    return failures == 0 ? 0 : 1;
}

bool WindowHost::serveUntil(const std::function<bool()>& done, Clock::time_point deadline)
{
    while (!done())
    {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // A due tick runs before anything else; continue skips the poll so done() and the deadline
        // are checked again right after it.
        if (now >= nextTick)
        {
            tick();
            // Steps keep a fixed cadence; after a stall, say now = nextTick + 40 ms, the next tick
            // is set to now + 16 ms instead of firing catch-up ticks.
            nextTick += kTimerPeriod;
            if (nextTick < now)
                nextTick = now + kTimerPeriod;
            continue;
        }
        // Xlib can hold events already read from the socket, which poll cannot see, so they are
        // drained before waiting.
        handleXEvents();
        pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {commands ? commands->fd() : -1, POLLIN, 0}};
        // Rounding up avoids waking just before nextTick and spinning: 3.2 ms left waits 4 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(nextTick, deadline) - now);
        // X input only ends the wait; the next pass drains it. FIFO lines run in the order read.
        if (poll(watched, 2, static_cast<int>(wait.count())) > 0 && commands && (watched[1].revents & POLLIN) != 0)
            for (const std::string& line : commands->readLines())
                execute(line);
    }
    return true;
}

// Every instance is idled, open or not; a size request taken while the window is closed is
// dropped.
void WindowHost::tick()
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        Slot& each = slots[i];
        each.instance->idleEditor();
        const std::optional<WindowSize> requested = each.instance->takeResizeRequest();
        if (!requested || each.window == 0)
            continue;
        // Recording the size first makes the ConfigureNotify this resize produces match each.size,
        // so handleXEvents does not take it for a resize from outside.
        each.size = *requested;
        XResizeWindow(display, each.window, requested->width, requested->height);
        XFlush(display);
        log.line("resize-request %zu %u %u", i, requested->width, requested->height);
    }
}

void WindowHost::handleXEvents()
{
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        // StructureNotifyMask also brings map and destroy notices; only ConfigureNotify is
        // handled.
        if (event.type != ConfigureNotify)
            continue;
        const XConfigureEvent& configure = event.xconfigure;
        for (size_t i = 0; i < slots.size(); ++i)
        {
            Slot& each = slots[i];
            const WindowSize size{static_cast<uint32_t>(configure.width), static_cast<uint32_t>(configure.height)};
            // An event at the recorded size is the echo of the host's own resize, or a move, and
            // is skipped.
            if (each.window != configure.window || (size.width == each.size.width && size.height == each.size.height))
                continue;
            // Resized from outside, as a user resizes a host's window; a
            // window that the plug-in called fixed keeps its size.
            const std::optional<WindowSize> taken =
                each.resizable ? each.instance->resizeFromHost(size) : std::nullopt;
            // A refused or fixed resize snaps back: a fixed 400 x 300 window dragged to 500 x 300
            // is resized to 400 x 300 and logged as "resized I 400 300".
            const WindowSize kept = taken ? *taken : each.size;
            each.size = kept;
            if (kept.width != size.width || kept.height != size.height)
                XResizeWindow(display, each.window, kept.width, kept.height);
            XFlush(display);
            log.line("resized %zu %u %u", i, kept.width, kept.height);
        }
    }
}

// The first word of the line picks the command; any throw from parsing or from the command counts
// one failure and logs "error LINE: WHAT", and the host goes on.
void WindowHost::execute(const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    size_t index = 0;
    words >> command;
    // A blank line is ignored, not counted.
    if (command.empty())
        return;
    try
    {
        if (command == "quit")
        {
            quitting = true;
            return;
        }
        if (command == "pause" || command == "resume")
        {
            // audioLoop sees the flag on its next pass and logs the change itself.
            pauseAudio = command == "pause";
            return;
        }
        // Every other command needs an index, so "close x" fails here.
        if (!(words >> index))
            throw std::invalid_argument("no instance index");
        WindowSize size;
        if (command == "open-at" && !(words >> size.width >> size.height))
            throw std::invalid_argument("no window size");
        std::string path;
        // The rest of the line, after leading spaces, is the path and may contain spaces; empty
        // when absent.
        std::getline(words >> std::ws, path);
        if (command == "open")
            openEditor(index, path);
        else if (command == "open-at")
            openEditor(index, path, size);
        else if (command == "close")
            closeEditor(index);
        else if (command == "sync")
            syncEditor(index);
        else if (command == "save" && !path.empty())
            save(index, path);
        else if (command == "load" && !path.empty())
            load(index, path);
        else
            throw std::invalid_argument("unknown command");
    }
    catch (const std::exception& error)
    {
        ++failures;
        log.line("error %s: %s", line.c_str(), error.what());
    }
}

// The out_of_range thrown here reaches execute's handler like any command error.
WindowHost::Slot& WindowHost::slot(size_t index)
{
    if (index >= slots.size())
        throw std::out_of_range("no instance " + std::to_string(index));
    return slots[index];
}

void WindowHost::openEditor(size_t index, const std::string& firstFramePath, std::optional<WindowSize> hostSize)
{
    Slot& opened = slot(index);
    if (opened.window != 0)
        throw std::logic_error("the editor is open already");
    // The editor's size and the resizing answers are taken before embedding; resizable stays fixed
    // until the next open.
    opened.size = opened.instance->editorSize();
    askResizing(index);
    const WindowSize made = hostSize.value_or(opened.size);
    const int screen = DefaultScreen(display);
    // A top-level window under the root, placed at index times 820, with no border and a black
    // background.
    opened.window = XCreateSimpleWindow(display, RootWindow(display, screen),
                                        static_cast<int>(index) * kWindowSpacing, 0,
                                        made.width, made.height, 0,
                                        BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, opened.window, "Tessaro test host");
    XSelectInput(display, opened.window, StructureNotifyMask);
    // The plug-in's own connection must find the window.
    XSync(display, False);
    // Per-open state starts over: frames counts from 0 and the editor's child is unknown until its
    // first swap.
    opened.frames = 0;
    opened.editorWindow = 0;
    opened.firstFramePath = firstFramePath;
    opened.instance->openEditor(opened.window);
    // For open-at, a fixed or refusing editor leaves opened.size at the editor's own size, and the
    // window made at hostSize is resized back to it.
    if (hostSize)
    {
        const std::optional<WindowSize> taken = opened.resizable ? opened.instance->resizeFromHost(*hostSize)
                                                                 : std::nullopt;
        if (taken)
            opened.size = *taken;
        if (opened.size.width != made.width || opened.size.height != made.height)
            XResizeWindow(display, opened.window, opened.size.width, opened.size.height);
    }
    // XSync makes the map processed by the server before the "window" line is logged.
    XMapWindow(display, opened.window);
    XSync(display, False);
    log.line("window %zu %lu %u %u", index, opened.window, opened.size.width, opened.size.height);
}

void WindowHost::askResizing(size_t index)
{
    Slot& asked = slot(index);
    const ResizeAnswers answers = asked.instance->resizeAnswers();
    asked.resizable = answers.resizable;
    std::string hints = "none";
    if (const std::optional<ResizeHints>& given = answers.hints)
        hints = std::to_string(given->horizontal) + " " + std::to_string(given->vertical) + " "
              + std::to_string(given->preserveAspect) + " " + std::to_string(given->aspectWidth) + " "
              + std::to_string(given->aspectHeight);
    const auto text = [](const std::optional<WindowSize>& size) {
        return size ? std::to_string(size->width) + " " + std::to_string(size->height) : std::string("none");
    };
    log.line("resizing %zu %s hints %s adjust %s smallest %s", index, answers.resizable ? "yes" : "no",
             hints.c_str(), text(answers.adjusted).c_str(), text(answers.smallest).c_str());
}

// The plug-in closes its editor while the parent window still exists; the window is destroyed
// after.
void WindowHost::closeEditor(size_t index)
{
    Slot& closed = slot(index);
    if (closed.window == 0)
        throw std::logic_error("the editor is not open");
    closed.instance->closeEditor();
    XDestroyWindow(display, closed.window);
    XSync(display, False);
    // A zero window marks the slot closed for tick, onSwap and the destructor.
    closed.window = 0;
    closed.editorWindow = 0;
    log.line("closed %zu", index);
}

void WindowHost::syncEditor(size_t index)
{
    Slot& synced = slot(index);
    if (synced.editorWindow == 0)
        throw std::logic_error("the editor has drawn no frame yet");
    // The exposure reaches the editor's connection after every input event
    // that the server had delivered; the editor handles those first, then
    // draws. XSync: the server has generated the exposure when the line is out.
    XClearArea(display, synced.editorWindow, 0, 0, 0, 0, True);
    XSync(display, False);
    log.line("sync %zu", index);
}

// The blob is written before the key check, so a state without "ControllerState" still leaves PATH
// on disk while the command fails.
void WindowHost::save(size_t index, const std::string& path)
{
    const Blob blob = slot(index).instance->saveState();
    writeFile(path, blob);
    const std::optional<std::string> room = blobValue(blob, "ControllerState");
    if (!room)
        throw std::runtime_error("the state holds no ControllerState");
    writeFile(path + ".json", Blob(room->begin(), room->end()));
    log.line("saved %zu %s", index, path.c_str());
}

void WindowHost::load(size_t index, const std::string& path)
{
    // A refused blob is only logged as "failed" and does not count as a failure.
    const bool taken = slot(index).instance->loadState(readFile(path));
    log.line("loaded %zu %s %s", index, path.c_str(), taken ? "ok" : "failed");
}

// A drawable counts for at most one slot: the first slot whose editor window it is returns at
// once.
void WindowHost::onSwap(unsigned long drawable)
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        Slot& each = slots[i];
        if (each.window == 0)
            continue;
        if (each.editorWindow == 0)
        {
            // The editor's window is the child that the plug-in made in ours.
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            // XQueryTree returns 0 on failure; only the parent is used, so the child list is freed
            // right away.
            if (XQueryTree(display, drawable, &root, &parent, &children, &count) != 0)
            {
                if (children != nullptr)
                    XFree(children);
                if (parent == each.window)
                    each.editorWindow = drawable;
            }
        }
        if (each.editorWindow == drawable)
        {
            // Tried on every swap until one succeeds, since swaps before the window is viewable
            // return false.
            if (!each.firstFrameShown)
                each.firstFrameShown = showFirstFrame(i);
            // Pre-incremented, so the first frame is logged as 1.
            log.line("frame %zu %d", i, ++each.frames);
            return;
        }
    }
}

bool WindowHost::showFirstFrame(size_t index)
{
    Slot& shown = slot(index);
    // The plug-in's connection has sent the frame; the round trip on ours
    // lets the server take it before the window is read.
    XSync(display, False);
    // A frame swapped before the window is on screen is seen by nobody (and
    // the server refuses to read such a window): the first one a user sees
    // comes later.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, shown.editorWindow, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    // Called from within the plug-in's buffer swap: nothing may escape.
    try
    {
        // With no path only the size is read; otherwise the pixels are written as a PPM.
        const WindowSize size = shown.firstFramePath.empty()
                                    ? windowSize(display, shown.editorWindow)
                                    : writeWindowImage(display, shown.editorWindow, shown.firstFramePath);
        log.line("first-frame %zu %u %u", index, size.width, size.height);
    }
    catch (const std::exception& error)
    {
        ++failures;
        log.line("error first-frame %zu: %s", index, error.what());
    }
    // True even after an error, so a failed capture is not retried on later swaps.
    return true;
}

void WindowHost::audioLoop()
{
    // One block's length: 512 frames at 48000 Hz is about 10.67 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.frames / options.sampleRate));
    Clock::time_point next = Clock::now();
    bool first = true;
    bool paused = false;
    while (!stopAudio)
    {
        // Logged once the last block before a pause has returned: from then on
        // the editor never waits on the audio thread.
        if (pauseAudio != paused)
        {
            // Checked before the blocks, so "audio paused" is logged only after the previous
            // pass's blocks have returned.
            paused = !paused;
            log.line(paused ? "audio paused" : "audio resumed");
        }
        // While paused no block runs, yet the loop keeps its pace and still sees stopAudio.
        for (size_t i = 0; i < slots.size() && !paused; ++i)
        {
            slots[i].instance->process(options.frames);
            for (const auto& [id, value] : slots[i].instance->takeParameterValues())
                log.line("parameter %zu %u %g", i, id, value);
        }
        // Logged after the first pass's blocks, which is never paused since pauseAudio starts
        // false and paused only flips at the top of a pass.
        if (first)
            log.line("audio running");
        first = false;
        // Real-time pace; a late block starts the clock again rather than rushing.
        next += period;
        const Clock::time_point now = Clock::now();
        if (next < now)
            next = now;
        std::this_thread::sleep_until(next);
    }
}

} // namespace TestHost
