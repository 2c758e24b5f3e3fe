/*
 * Drives the device's X display from outside: it lists the top-level application windows with
 * their titles, classes and owning pids, asks windows to close through WM_DELETE_WINDOW, saves the
 * root window as a PNG, resizes the screen, and fakes clicks, keys and text with XTest. Every
 * function works on a Display the caller opened with OpenDisplay, whose error handler drops X
 * errors, so a request on a window that vanished meanwhile fails quietly instead of ending the
 * process. EndProgramsAskingFirst joins the window listing to EndProcesses: windows are grouped by
 * owner pid and each is asked to close before signals follow.
 */
#include "xdisplay.h"
#include "programs.h"

#include "device_services.h"
#include "display_authority.h"
#include "wstr.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>
#include <png.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace devicectl {
namespace {

// Installed process-wide by OpenDisplay; returning 0 discards the error, so failures show only
// through the return values of calls such as XGetWindowAttributes.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// Returns an empty string when the property is absent.
std::string TextProperty(Display* display, Window window, Atom property) {
    XTextProperty prop;
    if (!XGetTextProperty(display, window, &prop, property) || prop.value == nullptr)
        return {};
    std::string text;
    char** list = nullptr;
    int count = 0;
    // Prefers Xlib's UTF-8 conversion and keeps only the first list entry; when that fails, the
    // raw property bytes are used as they are.
    if (Xutf8TextPropertyToTextList(display, &prop, &list, &count) >= Success && count > 0 &&
        list != nullptr)
        text = list[0];
    else
        text.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
    if (list != nullptr)
        XFreeStringList(list);
    XFree(prop.value);
    return text;
}

// The owner's process through the device layer's X-Resource query, on a
// connection of our own to the same display.
pid_t WindowPid(xcb_connection_t* connection, Window window) {
    std::vector<unsigned> pids;
    // Takes the first pid the query reports; -1 when the query fails or reports none.
    if (!platform::XClientProcessIds(connection, window, &pids) || pids.empty())
        return -1;
    return static_cast<pid_t>(pids.front());
}

// Under a reparenting window manager the root's children are its frames:
// the program's own window inside carries WM_STATE. Any other window stands
// for itself.
Window ProgramWindowIn(Display* display, Window window, Atom wmState, int depth) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Only two longs of WM_STATE are read, because only the property's presence matters, shown by
    // a type other than None.
    if (XGetWindowProperty(display, window, wmState, 0, 2, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
        XFree(data);
        if (type != None)
            return window;
    }
    // Depth bounds the search: ListTopWindows passes 3, so the frame and three levels below it are
    // checked for WM_STATE, and 0 means none was found.
    if (depth == 0)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        // Children are walked from the topmost down, and the first subtree holding a WM_STATE
        // window wins.
        for (unsigned i = count; i-- > 0 && found == 0;)
            found = ProgramWindowIn(display, children[i], wmState, depth - 1);
        if (children)
            XFree(children);
    }
    return found;
}

// Counts the mask's trailing zero bits, e.g. 0xF800 gives 11; an empty mask gives 0.
int Shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales a colour channel of `bits` bits to 8 bits.
unsigned Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    // Example with a 5-6-5 visual: red mask 0xF800 on pixel 0xF800 gives value 31 and max 31, so
    // 255; a green value of 32 out of max 63 gives 32*255/63 = 129.
    unsigned long value = (pixel & mask) >> Shift(mask);
    unsigned long max = mask >> Shift(mask);
    return static_cast<unsigned>(value * 255 / max);
}

// Holds libpng's structures and the output file so that every return from WritePng, including one
// after a libpng error jump, releases them.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    ~PngWriter() {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file)
            std::fclose(file);
    }
};

bool WritePng(const std::filesystem::path& path, int width, int height,
              const std::vector<unsigned char>& rgb, std::string* error) {
    PngWriter w;
    w.file = std::fopen(path.c_str(), "wb");
    if (w.file == nullptr) {
        *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (w.png != nullptr)
        w.info = png_create_info_struct(w.png);
    if (w.info == nullptr) {
        *error = "out of memory";
        return false;
    }
    // libpng reports errors by jumping back here; the partly written file is then removed by
    // WriteScreenshot.
    if (setjmp(png_jmpbuf(w.png))) {
        *error = "cannot write " + path.string();
        return false;
    }
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    // Rows are packed RGB with 3 bytes per pixel and no padding, so row y starts at byte
    // y*width*3.
    for (int y = 0; y < height; ++y)
        png_write_row(w.png, rgb.data() + static_cast<size_t>(y) * width * 3);
    png_write_end(w.png, nullptr);
    // Flushing here surfaces a failed write that fclose in the destructor would report to nobody.
    if (std::fflush(w.file) != 0) {
        *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The RandR 1.0 way: one of the sizes the server lists. Xephyr takes only
// this way (and resizes its window); Xvfb takes the window system's way.
void SetListedSize(Display* display, Window root, int width, int height) {
    // Only an exact match among the listed sizes is applied; with none, the screen stays as is and
    // SetScreenSize reports the mismatch.
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
    if (config == nullptr)
        return;
    int count = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &count);
    for (int i = 0; i < count; ++i) {
        if (sizes[i].width == width && sizes[i].height == height) {
            XRRSetScreenConfig(display, config, root, i, RR_Rotate_0, CurrentTime);
            break;
        }
    }
    XRRFreeScreenConfigInfo(config);
    XSync(display, False);
}

} // namespace

Display* OpenDisplay(const std::string& name) {
    if (name.empty())
        return nullptr;
    // Set before the connection opens and left in place for the rest of the process.
    XSetErrorHandler(IgnoreXError);
    return device::OpenXDisplay(name);
}

std::vector<TopWindow> ListTopWindows(Display* display) {
    std::vector<TopWindow> windows;
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return windows;
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom wmState = XInternAtom(display, "WM_STATE", False);
    // A separate xcb connection serves the pid queries for all windows and is closed after the
    // loop.
    xcb_connection_t* connection = device::ConnectDisplay(DisplayString(display), nullptr);
    // XQueryTree lists the children bottom first.
    for (unsigned i = count; i-- > 0;) {
        TopWindow w;
        w.id = children[i];
        // A window manager's frame is replaced by the program window inside it, so class, title,
        // pid and close requests all concern the program's own window.
        if (Window program = ProgramWindowIn(display, w.id, wmState, 3))
            w.id = program;
        XClassHint hint = {nullptr, nullptr};
        bool hasClass = XGetClassHint(display, w.id, &hint);
        if (hasClass) {
            // res_class wins; res_name is the fallback when the class is empty.
            if (hint.res_class && *hint.res_class)
                w.className = hint.res_class;
            else if (hint.res_name)
                w.className = hint.res_name;
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        w.title = TextProperty(display, w.id, netName);
        if (w.title.empty())
            w.title = TextProperty(display, w.id, XA_WM_NAME);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, w.id, &attributes))
            continue; // gone meanwhile
        if (!hasClass && w.title.empty())
            continue; // not an application's window
        // IsUnviewable (mapped under an unmapped ancestor) also counts as visible.
        w.visible = attributes.map_state != IsUnmapped;
        // A pid of -1 means no owner was found; EndProgramsAskingFirst files such windows under
        // -1, which no running process has.
        w.pid = WindowPid(connection, w.id);
        windows.push_back(w);
    }
    if (children)
        XFree(children);
    xcb_disconnect(connection);
    return windows;
}

bool RequestClose(Display* display, Window window) {
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* list = nullptr;
    int count = 0;
    bool takes = false;
    // Only a window listing WM_DELETE_WINDOW in WM_PROTOCOLS is sent the request; false tells
    // EndProcesses it could not ask, so that process gets SIGTERM at once.
    if (XGetWMProtocols(display, window, &list, &count)) {
        takes = std::find(list, list + count, deleteWindow) != list + count;
        XFree(list);
    }
    if (!takes)
        return false;
    SendCloseRequest(display, window);
    XFlush(display);
    return true;
}

void SendCloseRequest(Display* display, Window window) {
    // Builds the ICCCM WM_PROTOCOLS client message by hand and sends it straight to the window
    // with an empty event mask; unlike RequestClose it checks no protocols and does not flush.
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
}

void ScreenSize(Display* display, int* width, int* height) {
    Window root = DefaultRootWindow(display), ignoredRoot;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    // A failed XGetGeometry leaves w and h at 0, so the size reads as 0x0.
    XGetGeometry(display, root, &ignoredRoot, &x, &y, &w, &h, &border, &depth);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

bool WriteScreenshot(Display* display, const std::filesystem::path& file, std::string* error) {
    int width, height;
    ScreenSize(display, &width, &height);
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        *error = "cannot read the screen";
        return false;
    }
    // Each pixel is split by the default visual's red, green and blue masks, and Channel scales
    // each part to 8 bits.
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            rgb[at++] = static_cast<unsigned char>(Channel(pixel, visual->red_mask));
            rgb[at++] = static_cast<unsigned char>(Channel(pixel, visual->green_mask));
            rgb[at++] = static_cast<unsigned char>(Channel(pixel, visual->blue_mask));
        }
    }
    XDestroyImage(image);
    if (!WritePng(file, width, height, rgb, error)) {
        // A failed write leaves no partial file behind.
        std::remove(file.c_str());
        return false;
    }
    return true;
}

bool SetScreenSize(Display* display, int width, int height, std::string* error) {
    int w, h;
    ScreenSize(display, &w, &h);
    // A matching size needs no RandR request at all.
    if (w == width && h == height)
        return true;
    int event, errorBase;
    if (!XRRQueryExtension(display, &event, &errorBase)) {
        *error = "the display cannot change its size (no RandR)";
        return false;
    }
    // The platform layer's resize is tried first; only when it reports failure is the RandR 1.0
    // listed-size way used, the one Xephyr takes. Either way the size is read back, and only an
    // exact match counts.
    if (!platform::SetDisplaySize(width, height))
        SetListedSize(display, DefaultRootWindow(display), width, height);
    ScreenSize(display, &w, &h);
    if (w != width || h != height) {
        *error = "the display cannot take the size " + std::to_string(width) + "x" +
                 std::to_string(height);
        return false;
    }
    return true;
}

bool FakeButton(Display* display, int x, int y, bool press, std::string* error) {
    int event, errorBase, major, minor;
    if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor)) {
        *error = "the display has no XTest";
        return false;
    }
    int w, h;
    ScreenSize(display, &w, &h);
    // Checked against the current screen: on 240x320, x may be 0..239 and y 0..319.
    if (x < 0 || y < 0 || x >= w || y >= h) {
        *error = "the point " + std::to_string(x) + "," + std::to_string(y) + " is outside the " +
                 std::to_string(w) + "x" + std::to_string(h) + " screen";
        return false;
    }
    // The pointer moves first so the event lands at x,y; each call sends only a press or only a
    // release of button 1, so a click takes two calls.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

bool FakeKey(Display* display, const std::string& name, std::string* error) {
    int event, errorBase, major, minor;
    if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor)) {
        *error = "the display has no XTest";
        return false;
    }
    // Names match regardless of case; a single letter or digit becomes its own keysym, so "A"
    // types a lowercase a.
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        KeySym keysym;
    } named[] = {{"return", XK_Return}, {"enter", XK_Return}, {"left", XK_Left},
                 {"up", XK_Up},         {"right", XK_Right},  {"down", XK_Down},
                 {"back", XK_Escape},   {"escape", XK_Escape}};
    KeySym keysym = NoSymbol;
    for (const auto& n : named)
        if (lower == n.name)
            keysym = n.keysym;
    if (keysym == NoSymbol && lower.size() == 1 &&
        std::isalnum(static_cast<unsigned char>(lower[0])))
        keysym = XStringToKeysym(lower.c_str());
    if (keysym == NoSymbol) {
        *error = "unknown key " + name;
        return false;
    }
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) {
        *error = "the display has no key " + name;
        return false;
    }
    // A press followed at once by a release, with no modifier held.
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    return true;
}

bool FakeText(Display* display, const std::string& text, std::string* error) {
    int event, errorBase, major, minor;
    if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor)) {
        *error = "the display has no XTest";
        return false;
    }
    struct Stroke {
        KeyCode code;
        bool shift;
    };
    // All keys are looked up first, so a missing one types nothing.
    std::vector<Stroke> strokes;
    // Works per UTF-16 unit: any unit outside printable Latin-1 fails the whole text before
    // anything is typed.
    std::u16string wide = WideFromUtf8(text);
    for (char16_t ch : wide) {
        // Latin-1 characters are their own keysyms.
        KeySym keysym = ch >= 0x20 && ch <= 0xff && ch != 0x7f ? KeySym(ch) : NoSymbol;
        KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (code == 0) {
            char hex[16];
            snprintf(hex, sizeof(hex), "U+%04X", unsigned(ch));
            *error = std::string("the display's keyboard has no key for ") + hex;
            return false;
        }
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(display, code, 1, &perCode);
        // Shift is held when the key's unshifted keysym is a different one, e.g. 'A', whose key
        // gives 'a' unshifted.
        bool shift = syms && perCode > 0 && syms[0] != keysym;
        if (syms)
            XFree(syms);
        strokes.push_back(Stroke{code, shift});
    }
    // With no Shift_L on the keyboard, shifted characters are typed without Shift.
    KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    for (const Stroke& s : strokes) {
        if (s.shift && shiftCode)
            XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(display, s.code, True, CurrentTime);
        XTestFakeKeyEvent(display, s.code, False, CurrentTime);
        if (s.shift && shiftCode)
            XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

bool EndProgramsAskingFirst(const std::string& displayName, const std::vector<pid_t>& programs) {
    // Without a display name or connection no windows are known, so askToClose asks nothing and
    // every program gets SIGTERM at once.
    Display* display = displayName.empty() ? nullptr : OpenDisplay(displayName);
    std::multimap<pid_t, Window> windowsOf;
    if (display != nullptr)
        for (const TopWindow& w : ListTopWindows(display))
            windowsOf.emplace(w.pid, w.id);
    // Every window of the pid is asked, not just the first; the process counts as asked when any
    // window took the request.
    auto askToClose = [&](pid_t pid) {
        bool asked = false;
        auto range = windowsOf.equal_range(pid);
        for (auto it = range.first; it != range.second; ++it)
            asked = RequestClose(display, it->second) || asked;
        return asked;
    };
    // Asked programs get 2 s to close; then all still running get SIGTERM, and SIGKILL after 1 s
    // more.
    bool ended = EndProcesses(programs, askToClose, 2000, 1000);
    // Closed only after EndProcesses returns, because askToClose uses the display.
    if (display != nullptr)
        XCloseDisplay(display);
    return ended;
}

} // namespace devicectl
