// An ordinary application for the process tests: an X client of the display in
// $DISPLAY with the windows, threads and CPU load its arguments ask for. It
// runs until it is killed.
//
//   --window CLASS TITLE     a mapped top-level window (repeatable)
//   --hidden CLASS TITLE     an unmapped top-level window (repeatable)
//   --thread NICE            an idle thread at that nice value (repeatable)
//   --burn PERCENT           a thread that keeps that share of one core busy
//   --short-thread MS        a busy thread that ends after MS milliseconds
//   --dock CLASS TITLE       a mapped window of type dock (a desktop's panel)
//   --closable               the windows take WM_DELETE_WINDOW: the program
//                            ends when one is asked to close
//   --linger MS              with --closable: the window goes at once, the
//                            program ends MS milliseconds later
//
// The threads are set up before the program connects to the display, so once
// it shows up among the display's clients its threads are all in place.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> settledThreads{0};

void IdleThread(int nice) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
    settledThreads++;
    for (;;)
        pause();
}

void BurnThread(int percent) {
    using namespace std::chrono;
    settledThreads++;
    const auto period = milliseconds(10);
    for (;;) {
        auto start = steady_clock::now();
        auto busyUntil = start + period * percent / 100;
        while (steady_clock::now() < busyUntil) {
        }
        std::this_thread::sleep_until(start + period);
    }
}

void ShortThread(int milliseconds) {
    settledThreads++;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
    }
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

struct WindowRequest {
    const char* className;
    const char* title;
    bool mapped;
    bool dock = false;
};

int main(int argc, char** argv) {
    std::vector<WindowRequest> windows;
    std::vector<std::thread> threads;
    bool closable = false;
    int lingerMs = 0;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if ((option == "--window" || option == "--hidden" || option == "--dock") && i + 2 < argc) {
            windows.push_back({argv[i + 1], argv[i + 2], option != "--hidden", option == "--dock"});
            i += 2;
        } else if (option == "--closable") {
            closable = true;
        } else if (option == "--linger" && i + 1 < argc) {
            lingerMs = std::atoi(argv[++i]);
        } else if (option == "--thread" && i + 1 < argc) {
            threads.emplace_back(IdleThread, std::atoi(argv[++i]));
        } else if (option == "--burn" && i + 1 < argc) {
            threads.emplace_back(BurnThread, std::atoi(argv[++i]));
        } else if (option == "--short-thread" && i + 1 < argc) {
            threads.emplace_back(ShortThread, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "tasks_client: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    while (settledThreads < static_cast<int>(threads.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "tasks_client: no display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(display);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    for (const WindowRequest& request : windows) {
        Window window = XCreateSimpleWindow(display, root, 0, 0, 100, 40, 0, 0, 0xFFFFFF);
        XClassHint hint;
        hint.res_name = const_cast<char*>(request.className);
        hint.res_class = const_cast<char*>(request.className);
        XSetClassHint(display, window, &hint);
        XStoreName(display, window, request.title);
        XChangeProperty(display, window, netName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(request.title),
                        static_cast<int>(std::strlen(request.title)));
        if (request.dock) {
            Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
            Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
            XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&dock), 1);
        }
        if (closable) {
            Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
            XSetWMProtocols(display, window, &deleteWindow, 1);
        }
        if (request.mapped)
            XMapWindow(display, window);
    }
    XSync(display, False);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (closable && event.type == ClientMessage && event.xclient.message_type == protocols) {
            if (lingerMs > 0) {
                XDestroyWindow(display, event.xclient.window);
                XSync(display, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
            }
            return 0;
        }
    }
}
