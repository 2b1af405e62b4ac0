#pragma once

// A host with editor windows, for driving a plug-in's editor under an X server
// (tests/ui/editor/window/). It loads a CLAP or VST2 module, makes instances,
// restores their states, runs their audio on a thread of its own at real-time
// pace (blocks of silence) and serves its main loop on the main thread, which
// is also the UI thread:
//  - every 16 ms each instance's editor timer (CLAP timer-support, VST2 editor
//    idle), then the windows' size requests from the editors;
//  - its own X events: a top-level window resized from outside (xdotool
//    windowsize) resizes the editor when the plug-in said it may before its
//    editor was embedded (as hosts decide once, then fix a window or not);
//  - commands, one per line, from a FIFO.
//
// Commands (I is an instance index):
//   open I [PATH]  the editor in a new top-level window at (820 I, 0); with
//                  PATH, its first frame as the window showed it when the
//                  frame's buffer swap returned, to PATH (binary PPM)
//   open-at I W H [PATH]
//                  like open, as a host that restores a saved editor size: the
//                  window is made W x H, and right after show, before the
//                  editor's first frame, the editor is resized to it as from
//                  outside (below); a fixed editor keeps its size
//   close I        closes the editor and destroys its window
//   sync I         exposes the editor's window: the next "frame I" line is a
//                  frame drawn after every input event that the X server had
//                  delivered when the command ran
//   save I PATH    the state blob to PATH and its "ControllerState" text to PATH.json
//   load I PATH    restores a state blob
//   pause, resume  stops and restarts calling the instances' process (a timed
//                  gesture then meets no audio block holding the room's lock)
//   quit           closes every editor and ends the program
//
// Log lines: "audio running" (after the first block), "audio paused" (no block
// runs from then on), "audio resumed", "parameter I ID VALUE",
// "resizing I yes|no hints H V P AW AH|none adjust W H|none smallest W H|none"
// (the plug-in's answers before its editor is embedded: may the host resize
// it, the resize hints as 0/1 flags for horizontal, vertical, aspect kept,
// with the kept ratio, the editor's size as the plug-in adjusts it, and 1 x 1
// as it adjusts that),
// "window I XID W H", "first-frame I W H" (the editor's window size when its
// first frame was shown), "frame I N" (N counts the editor's frames since it
// opened), "resize-request I W H" (the editor sized its window), "resized I W H"
// (after a resize from outside), "sync I", "saved I PATH", "loaded I PATH ok|failed",
// "closed I", "cycle K", "error LINE: WHAT", "quit".

#include "EditorInstance.hpp"
#include "LineLog.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

namespace TestHost
{

class ClapModule;
class CommandFifo;
class Vst2Module;

struct WindowHostOptions
{
    std::string modulePath;              // a .clap file, else a VST2 module
    std::string logPath;                 // empty: standard output
    std::string commandPath;             // the FIFO; empty: no commands
    int instances = 1;                   // made in order
    std::vector<std::string> loads;      // state blobs, one per instance from the first
    int cycles = 0;                      // > 0: open and close editor 0 this often, then end
    double sampleRate = 48000.0;         // Hz
    uint32_t frames = 512;               // frames per block
};

class WindowHost
{
public:
    // Opens the X display, loads the module, makes and restores the instances,
    // activates them and starts the audio. Throws std::runtime_error on failure.
    explicit WindowHost(const WindowHostOptions& options);
    // Closes open editors, stops the audio, destroys instances, then the module.
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Serves commands until "quit", or runs the cycles. Returns 0, or 1 when a
    // command or a cycle failed.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    struct Slot
    {
        std::unique_ptr<EditorInstance> instance;
        unsigned long window = 0;        // top-level window; 0 while the editor is closed
        unsigned long editorWindow = 0;  // the editor's child window, known from its first frame
        WindowSize size;                 // the top-level window's size as the host set it
        bool resizable = false;          // the plug-in's answer before embedding: resizes from outside reach the editor
        int frames = 0;                  // frames since the editor opened
        bool firstFrameShown = false;    // a frame was swapped while the window was on screen
        std::string firstFramePath;      // where the first frame goes ("open I PATH"); empty: nowhere
    };

    // The main loop until done() holds or the deadline passes (false then).
    bool serveUntil(const std::function<bool()>& done, Clock::time_point deadline);
    void tick();
    void handleXEvents();
    void execute(const std::string& line);
    void onSwap(unsigned long drawable);
    void audioLoop();

    // With hostSize, the window is made at that size and the editor resized to
    // it right after show ("open-at").
    void openEditor(size_t index, const std::string& firstFramePath = "",
                    std::optional<WindowSize> hostSize = std::nullopt);
    void askResizing(size_t index);
    // Records the editor's first frame on screen; false while its window is not yet viewable.
    bool showFirstFrame(size_t index);
    void closeEditor(size_t index);
    void syncEditor(size_t index);
    void save(size_t index, const std::string& path);
    void load(size_t index, const std::string& path);
    Slot& slot(size_t index);

    WindowHostOptions options;
    LineLog log;
    std::unique_ptr<Display, int (*)(Display*)> connection;  // the host's own, closed last
    Display* display;                                        // connection's display
    std::unique_ptr<ClapModule> clapModule;                  // one of the two modules
    std::unique_ptr<Vst2Module> vst2Module;
    std::vector<Slot> slots;                                 // one per instance; destroyed before the module
    std::unique_ptr<CommandFifo> commands;                   // null without a command path
    std::thread audio;                                       // runs audioLoop
    std::atomic<bool> stopAudio{false};
    std::atomic<bool> pauseAudio{false};                     // "pause" and "resume" commands
    Clock::time_point nextTick;                              // when the editor timers fire next
    bool quitting = false;                                   // "quit" arrived
    int failures = 0;                                        // commands or cycles that failed
};

} // namespace TestHost
