// A window with one of every element widget, for looking at, screenshots and
// input tests under Xvfb.
//
//   tessaro_elements_demo [--log FILE] [--cycles N]
//
// Without --cycles the window stays open until it is closed or Escape is
// pressed; the log names the window ("window <X id>"), each drawn frame's
// number, the widgets' rectangles after the first frame and what reached them.
// With --cycles N it opens a window, draws a frame and closes it N times,
// each time with a new application, as a host opening and closing an editor.

#include "Canvas.hpp"
#include "DemoTree.hpp"
#include "Input.hpp"
#include "InputCodes.hpp"
#include "LineLog.hpp"

#include "Application.hpp"
#include "TopLevelWidget.hpp"
#include "Window.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{

// The window's one top-level widget: feeds the framework's callbacks into the
// tree and draws it through its canvas.
class DemoHost : public DGL::TopLevelWidget
{
public:
    DemoHost(DGL::Window& window, TestHost::LineLog& demoLog)
        : DGL::TopLevelWidget(window),
          canvas(this),
          tree(demoLog),
          log(demoLog)
    {
        tree.root->on(&Element::invalidate, [this](Dynamic::Event&) { repaint(); });
        event.charactersFromInput = true;
        canvas.drawCallback = [this](DGL::NanoVG& context) { drawFrame(context); };
        setSize(800, 600);
    }

    ~DemoHost() override
    {
        // The tree holds images of the canvas's context: free it while the
        // canvas lives (the window makes its GL context current around this).
        delete tree.root;
        tree.root = nullptr;
    }

    int framesDrawn = 0;

protected:
    void onDisplay() override {}

    void onResize(const ResizeEvent& ev) override
    {
        canvas.setSize(ev.size.getWidth(), ev.size.getHeight());
        TopLevelWidget::onResize(ev);
    }

    bool onMouse(const MouseEvent& ev) override
    {
        Dynamic::routeButton(*tree.root, event, ButtonCode::fromFramework(ev.button), ev.press);
        afterInput(true);
        return true;
    }

    bool onMotion(const MotionEvent& ev) override
    {
        Dynamic::routeMotion(*tree.root, event, static_cast<float>(ev.pos.getX()), static_cast<float>(ev.pos.getY()));
        afterInput(true);
        return true;
    }

    bool onScroll(const ScrollEvent& ev) override
    {
        Dynamic::routeScroll(*tree.root, event, static_cast<float>(ev.delta.getX()),
                             static_cast<float>(ev.delta.getY()));
        afterInput(true);
        return true;
    }

    bool onKeyboard(const KeyboardEvent& ev) override
    {
        // Closes on the release: a test tool that sends the press and then the
        // release would otherwise find the window gone in between.
        if (ev.key == KeyCode::escape)
        {
            if (!ev.press)
                getWindow().close();
            return true;
        }
        Dynamic::routeKey(*tree.root, event, ev.key, ev.press);
        afterInput(false);
        return true;
    }

    bool onCharacterInput(const CharacterInputEvent& ev) override
    {
        Dynamic::routeCharacter(*tree.root, event, ev.character);
        afterInput(false);
        return true;
    }

private:
    void afterInput(bool applyCursor)
    {
        tree.reportChanges();
        if (applyCursor)
            getWindow().setCursor(CursorCode::toFramework(event.cursor));
    }

    void drawFrame(DGL::NanoVG& context)
    {
        tree.root->renderFrame(event, context);
        ++framesDrawn;
        log.line("frame %d %ux%u canvas %ux%u", framesDrawn, getWindow().getWidth(), getWindow().getHeight(), canvas.getWidth(), canvas.getHeight());
        if (framesDrawn == 1)
            tree.reportLayout();
    }

    Elements::Canvas canvas;
    DemoTree tree;
    Dynamic::Event event;
    TestHost::LineLog& log;
};

class DemoWindow : public DGL::Window
{
public:
    // Created at its final size: a window resized after it was realised can show
    // its first frame in the old buffer size under Mesa's software GL.
    DemoWindow(DGL::Application& app, TestHost::LineLog& log)
        : DGL::Window(app, 0, 800, 600, 0.0, false)
    {
        // The canvas creates its NanoVG context at construction: the window's GL
        // context must be current then.
        const ScopedGraphicsContext scoped(*this);
        host.reset(new DemoHost(*this, log));
        setTitle("Tessaro elements demo");
        setSize(800, 600);
    }

    ~DemoWindow() override
    {
        const ScopedGraphicsContext scoped(*this);
        host.reset();
    }

    std::unique_ptr<DemoHost> host;
};

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char** argv)
{
    std::string logPath;
    int cycles = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logPath = argv[++i];
        else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
            cycles = std::atoi(argv[++i]);
    }
    TestHost::LineLog log(logPath);

    if (cycles > 0)
    {
        for (int cycle = 1; cycle <= cycles; ++cycle)
        {
            DGL::Application app;
            DemoWindow window(app, log);
            window.show();
            for (int spin = 0; spin < 400 && window.host->framesDrawn == 0; ++spin)
            {
                app.idle();
                sleepMs(5);
            }
            if (window.host->framesDrawn == 0)
            {
                log.line("cycle %d drew nothing", cycle);
                return 1;
            }
            window.close();
            app.idle();
            log.line("cycle %d", cycle);
        }
        return 0;
    }

    DGL::Application app;
    DemoWindow window(app, log);
    window.show();
    log.line("window %lu", static_cast<unsigned long>(window.getNativeWindowHandle()));
    app.exec(10);
    return 0;
}
