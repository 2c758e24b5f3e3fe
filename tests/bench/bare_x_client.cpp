// The anchor of a program's start to its first paint: the least an X client
// does to show a window. It connects to $DISPLAY, maps a window, waits for
// the window's first Expose, fills it, and then creates the file named by its
// argument. It runs until it is killed.
#include <X11/Xlib.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_x_client FILE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bare_x_client: no display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 240, 268, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose)
            break;
    }
    XFillRectangle(display, window, DefaultGC(display, screen), 0, 0, 240, 26);
    XSync(display, False);
    if (FILE* done = std::fopen(argv[1], "w"))
        std::fclose(done);
    for (;;)
        pause();
}
