// zdevice: starts, stops, watches and drives a device from the host's command
// line. Exit codes: 0 done, 1 failed, 2 wrong usage; every error is one line
// on stderr.
#include "authority.h"
#include "desktop_start.h"
#include "programs.h"
#include "server.h"
#include "xdisplay.h"

#include "device.h"
#include "display_authority.h"
#include "device_files.h"
#include "device_services.h"
#include "factory.h"
#include "pkfuncs.h"
#include "winreg.h"
#include "winuser.h"
#include "wstr.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace devicectl;

namespace {

// Printed on stdout for --help, which exits 0; wrong usage goes to stderr through Usage instead.
const char* const kUsage =
    "usage: zdevice [--device DIR] COMMAND [ARGUMENTS]\n"
    "\n"
    "Starts, watches and drives a device (a device folder; without --device the\n"
    "folder named by ZESTARO_DEVICE, else the default device).\n"
    "\n"
    "commands:\n"
    "  start [--headless]    create the device if needed, start its display (Xephyr\n"
    "                        on the desktop, Xvfb without one or with --headless),\n"
    "                        its shell and the StartUp folder's programs\n"
    "  start --desktop       start ZestaroMonitor and Zestaro of the device as\n"
    "                        ordinary windows on the display in DISPLAY, whose\n"
    "                        programs become the tasks (no server, no shell);\n"
    "                        what runs there already is not started again\n"
    "  start --desktop --monitor  the same for ZestaroMonitor alone (at login)\n"
    "  stop                  end the device's programs and its display; after\n"
    "                        start --desktop only the suite's own programs\n"
    "  screenshot FILE.png   write the whole screen as a PNG file\n"
    "  tap X Y               press and release the pointer at a screen point\n"
    "  press X Y             press the pointer at a screen point\n"
    "  release X Y           release the pointer at a screen point\n"
    "  doubletap X Y         tap twice at a screen point, quickly\n"
    "  key NAME...           press keys one after another: Return, Left, Up, Right,\n"
    "                        Down, Back, a letter or a digit\n"
    "  type TEXT             type a text into the focused line (Latin-1 characters)\n"
    "  rotate                swap the screen's width and height\n"
    "  run PROGRAM [ARG...]  start a device program (\"\\Program Files\\A\\a.exe\",\n"
    "                        or a bare name found in \\Windows), its output going\n"
    "                        nowhere; prints its pid\n"
    "  windows               list the top-level windows, top first: handle, process,\n"
    "                        visible or hidden, class, title (tab-separated)\n"
    "  send [--timeout S] CLASS TITLE MESSAGE [WPARAM LPARAM]\n"
    "                        send the registered message MESSAGE to the window of\n"
    "                        that class and title and print its result; fails\n"
    "                        when no answer comes within S seconds (20)\n"
    "  reset                 soft-reset the device: its programs end, the StartUp\n"
    "                        programs start again\n"
    "  env                   print DISPLAY and XAUTHORITY for the device, for a\n"
    "                        shell: eval \"$(zdevice env)\" lets X tools reach it\n"
    "\n"
    "exit codes: 0 done, 1 failed, 2 wrong usage\n";

const char* const kShellDevicePath = "\\Windows\\shell32.exe";
// Converted once to UTF-8 so WaitForTaskbar can compare it directly with the class names
// ListTopWindows reports.
const std::string kTaskbarClass = Utf8FromWide(platform::kTaskbarClass);

// Exit code 1, for a command that was well formed but could not be carried out.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zdevice: %s\n", message.c_str());
    return 1;
}

// Exit code 2, for arguments the tool rejects before touching the device.
int Usage(const std::string& message) {
    std::fprintf(stderr, "zdevice: %s (zdevice --help tells more)\n", message.c_str());
    return 2;
}

// Installed as the X I/O error handler: it ends the whole process with code 1 instead of
// returning, so a command cut off midway prints one line rather than carrying on with a dead
// connection.
int LostDisplay(Display*) {
    std::fprintf(stderr, "zdevice: lost the connection to the device display\n");
    std::exit(1);
}

// Accepts an optional leading minus, then decimal or, after 0x or 0X, hexadecimal; a plus sign,
// spaces and trailing text are refused. For example "-0x1F" gives -31, and "12a" fails because
// from_chars stops before the 'a'. Magnitudes above INT64_MAX are refused.
bool ParseInt(const std::string& text, long long* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    int base = 10;
    bool negative = false;
    if (begin != end && *begin == '-') {
        negative = true;
        ++begin;
    }
    // The length test keeps a bare "0x" in base 10, where from_chars reads only the 0 and the
    // leftover x fails the whole parse.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    unsigned long long magnitude = 0;
    auto result = std::from_chars(begin, end, magnitude, base);
    // Every character must be consumed, so the value stands for the whole argument and nothing
    // else.
    if (begin == end || result.ec != std::errc() || result.ptr != end ||
        magnitude > static_cast<unsigned long long>(INT64_MAX))
        return false;
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

// Exactly two arguments, each 0 to 100000 in any form ParseInt takes, so "0x10 3" gives the point
// 16,3, while a negative or missing coordinate is wrong usage; the bound keeps the casts to int
// exact.
bool ParsePoint(const std::vector<std::string>& args, int* x, int* y) {
    long long a, b;
    if (args.size() != 2 || !ParseInt(args[0], &a) || !ParseInt(args[1], &b) || a < 0 || b < 0 ||
        a > 100000 || b > 100000)
        return false;
    *x = static_cast<int>(a);
    *y = static_cast<int>(b);
    return true;
}

// Written by Start with the new server's display name on one line; read back by DeviceDisplay.
fs::path DisplayFile() {
    return device::Folder() / "display";
}
// Holds the pid of the server Start launched, so Stop and DeviceServerRuns can find that server
// even after its display number has been reused.
fs::path ServerPidFile() {
    return device::Folder() / "display.pid";
}

// The display recorded in the device folder; empty when the device does not
// run. (Unlike the programs, the tool never falls back to $DISPLAY: a tap
// meant for the device must not land on the desktop.)
std::string DeviceDisplay() {
    std::ifstream in(DisplayFile());
    std::string name;
    // After a desktop start the device's programs live on the desktop.
    if (!std::getline(in, name))
        return DesktopDisplay();
    // Trailing spaces and a CR are dropped, so a file edited by hand still names the display
    // exactly.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
        name.pop_back();
    return name;
}

// Returns -1 when the pid file is missing or unreadable, or holds a value of zero or less.
pid_t RecordedServer() {
    std::ifstream in(ServerPidFile());
    long pid = 0;
    if (!(in >> pid) || pid <= 0)
        return -1;
    return static_cast<pid_t>(pid);
}

// An open connection to the running device's display, closed on scope exit.
struct DeviceConnection {
    Display* display = nullptr;
    std::string error;
    // Looks up the recorded display first, so a device that is not started is reported with its
    // folder rather than as an X failure; when either step fails, display stays null and error
    // says why.
    DeviceConnection() {
        std::string name = DeviceDisplay();
        if (name.empty()) {
            error = "the device is not running (no display in " + device::Folder().string() + ")";
            return;
        }
        // Only once the display is open is the process-wide I/O error handler set, so a server
        // that dies mid-command ends the tool through LostDisplay.
        display = OpenDisplay(name);
        if (display == nullptr)
            error = "cannot open the device display " + name;
        else
            XSetIOErrorHandler(LostDisplay);
    }
    ~DeviceConnection() {
        if (display)
            XCloseDisplay(display);
    }
};

// The device shell built beside this tool (build/tools/shell32/shell32).
fs::path BuiltShell() {
    std::error_code ec;
    // Resolves this executable through /proc; going two levels up and into shell32 turns a tool at
    // build/tools/zdevice/zdevice into build/tools/shell32/shell32. The result is empty when the
    // link cannot be read.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return self.parent_path().parent_path() / "shell32" / "shell32";
}

// A fresh device has no shell until the suite is installed into it; the
// one built beside the tool stands in.
bool EnsureShell(std::string* note) {
    std::u16string shell = WideFromUtf8(kShellDevicePath);
    struct stat status {};
    // A shell already in the device, whether installed or copied earlier, is kept as it is.
    if (device::StatFile(shell.c_str(), &status))
        return true;
    fs::path built = BuiltShell();
    std::error_code ec;
    if (built.empty() || !fs::exists(built, ec)) {
        *note =
            std::string("no device shell ") + kShellDevicePath + "; the display runs without it";
        return false;
    }
    std::ifstream in(built, std::ios::binary);
    std::vector<char> bytes;
    // One read of the whole file: a program of a sanitizer build is large.
    if (in.seekg(0, std::ios::end)) {
        // A failed tellg returns -1, which is clamped to 0 so the resize never wraps to a huge
        // size.
        bytes.resize(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0, std::ios::beg);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A failed seek or a short read leaves the stream failed, so no partial shell is written; the
    // copy is made executable with mode 0755, and errno supplies the reason on failure.
    if (!in || !device::CreateFolders(u"\\Windows") ||
        !device::ReplaceFile(shell.c_str(), bytes.data(), bytes.size(), 0755)) {
        *note = std::string("cannot install the device shell: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Polls the device's top-level windows every 50 ms until one has the taskbar's class; a shell that
// exits first is reported at once instead of waiting out the 20 s.
bool WaitForTaskbar(Display* display, pid_t shell, std::string* error) {
    // Generous: a loaded machine (or a sanitizer build) starts programs slowly.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const TopWindow& w : ListTopWindows(display))
            if (w.className == kTaskbarClass)
                return true;
        if (ProcessEnded(shell)) {
            *error = "the device shell ended at start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *error = "the device shell showed no taskbar within 20 s";
    return false;
}

// The default device is "the" device; another folder is named after it.
std::string DeviceWindowTitle() {
    // A folder named phone gives the window title "Zestaro device phone"; an empty file name, as
    // for a path ending in a separator, counts as the default device.
    std::string name = device::Folder().filename().string();
    return name.empty() || name == "device" ? "Zestaro device" : "Zestaro device " + name;
}

// The device folder with its profile and factory settings; 0, else the
// tool's exit code.
int PrepareDevice() {
    std::error_code ec;
    // A device is created only when it has no profile yet, and a failure there is fatal.
    if (!fs::exists(device::ProfileFile(), ec) && !device::Create(device::Folder()))
        return Fail("cannot create the device " + device::Folder().string());
    device::Create(device::Folder()); // adds folders a profile names, keeps files
    // Reloaded after Create, so the later GetProfile calls in Start read the screen size from the
    // profile as it now stands.
    device::ReloadProfile();
    bool factoryState = false;
    std::string factoryError;
    if (!factory::SetUpNewDevice(ZESTARO_FACTORY_REG, &factoryState, &factoryError)) {
        // A damaged registry file refuses every read and write; what the
        // person can do about it matters more than the line of factory.reg.
        std::string damaged;
        if (platform::RegistryDamaged(&damaged))
            return Fail("the registry database " + damaged +
                        " is damaged; zreg recover rebuilds it and keeps the damaged file");
        return Fail("cannot give the device its factory settings: " + factoryError);
    }
    return 0;
}

// A device display this tool started that still runs.
bool DeviceServerRuns(const std::string& running) {
    // A server this tool started is known by its pid (its display number
    // may belong to another server by now); a display recorded by
    // someone else counts while it takes connections.
    pid_t server = RecordedServer();
    // A known pid decides alone: a dead server means not running, even if some other server now
    // answers on the same display name.
    if (server > 0)
        return IsDisplayServer(server);
    // Without a pid, a display that accepts a connection counts as running; that connection is
    // closed at once.
    if (Display* d = OpenDisplay(running)) {
        XCloseDisplay(d);
        return true;
    }
    return false;
}

// Prepares the device in every case, then either hands off to the desktop start or starts its own
// server and shell. Any failure before the shell step undoes the server and its files.
int Start(bool headless, bool onDesktop, bool monitorOnly) {
    std::error_code ec;
    if (int status = PrepareDevice())
        return status;
    if (onDesktop) {
        std::string own = DeviceDisplay();
        // Refused only while a separate device server is alive on another display; a stale record,
        // or a record naming the desktop display itself, lets the desktop start go ahead.
        if (!own.empty() && own != DesktopDisplay() && DeviceServerRuns(own))
            return Fail("the device already runs on " + own);
        RemoveDeviceAuthority(); // the desktop keeps its own authority
        return StartDesktop(monitorOnly);
    }
    // A recorded desktop start blocks a server start; zdevice stop, through StopDesktop, clears
    // that record.
    if (!DesktopDisplay().empty())
        return Fail("the device runs on the desktop " + DesktopDisplay() +
                    " (zdevice stop ends it)");

    std::string running = DeviceDisplay();
    if (!running.empty()) {
        bool alive = DeviceServerRuns(running);
        if (alive)
            return Fail("the device already runs on " + running);
        fs::remove(DisplayFile(), ec); // left by a display that is gone
        fs::remove(ServerPidFile(), ec);
    }
    RemoveDeviceAuthority(); // a cookie of an earlier start lets in no one now

    std::string note;
    // A missing shell is not fatal: its note is printed after the display is up, and the taskbar
    // wait is skipped.
    bool haveShell = EnsureShell(&note);

    ServerStart server;
    server.width = device::GetProfile().screenWidth;
    server.height = device::GetProfile().screenHeight;
    // The server runs headless when asked to or when no desktop can be reached, so the same
    // command works on a machine without one.
    server.headless = headless || !DesktopReachable();
    server.title = DeviceWindowTitle();
    if (!server.headless) {
        // The one part of the caller's X connection the device takes: where
        // its window goes on the person's desktop.
        const char* desktop = std::getenv("DISPLAY");
        const char* desktopAuthority = std::getenv("XAUTHORITY");
        server.desktop = desktop ? desktop : "";
        server.desktopAuthority = desktopAuthority ? desktopAuthority : "";
    }
    std::string name, error;
    // The cookie is made before the server starts so that the server and the authority file share
    // it; a failure here leaves nothing to undo.
    if (!NewDeviceCookie(&server.cookie, &error))
        return Fail(error);
    server.authority = device::AuthorityFile().string();
    pid_t serverPid = -1;
    if (!StartServer(server, &name, &serverPid, &error)) {
        // StartServer may already have written the authority file for the chosen display number,
        // so a failed start removes it.
        RemoveDeviceAuthority();
        return Fail(error);
    }

    // Recorded first: the device's display is opened with its cookie.
    std::ofstream(DisplayFile()) << name << "\n";
    std::ofstream(ServerPidFile()) << serverPid << "\n";
    // A display that cannot be opened or resized stops the server and removes every record and the
    // cookie, leaving the device as if it had never been started.
    Display* display = OpenDisplay(name);
    if (display == nullptr || !SetScreenSize(display, server.width, server.height, &error)) {
        if (display == nullptr)
            error = "cannot open the new display " + name;
        else
            XCloseDisplay(display);
        StopServer(serverPid);
        fs::remove(DisplayFile(), ec);
        fs::remove(ServerPidFile(), ec);
        RemoveDeviceAuthority();
        return Fail(error);
    }

    if (haveShell) {
        ProgramStart shell;
        shell.program = WideFromUtf8(kShellDevicePath);
        shell.display = name;
        shell.quiet = true;
        pid_t shellPid = StartProgram(shell, &error);
        // A shell failure leaves the server and its records in place; the message points to
        // zdevice stop, which uses those records to end the server.
        if (shellPid < 0 || !WaitForTaskbar(display, shellPid, &error)) {
            XCloseDisplay(display);
            return Fail(error + " (the display " + name + " runs; zdevice stop ends it)");
        }
    } else {
        std::fprintf(stderr, "zdevice: %s\n", note.c_str());
    }
    XCloseDisplay(display);
    // The display's name is in the device folder's "display" file for tools.
    if (server.headless)
        std::printf("zdevice: the device runs headless (display %s); zdevice screenshot FILE.png "
                    "shows its screen, zdevice stop ends it\n",
                    name.c_str());
    else
        std::printf("zdevice: the device runs in a window (display %s); zdevice stop ends it\n",
                    name.c_str());
    return 0;
}

// A desktop start is ended by StopDesktop alone. Otherwise the device counts as running when it
// has a recorded display, any device process, or a recorded pid that is still a display server.
int Stop() {
    if (!DesktopDisplay().empty())
        return StopDesktop();
    std::string name = DeviceDisplay();
    pid_t server = RecordedServer();
    std::vector<pid_t> programs = DeviceProcesses(getpid());
    if (name.empty() && programs.empty() && !IsDisplayServer(server))
        return Fail("the device is not running");

    // Set before the programs are asked to close, so a display that vanishes while windows are
    // closing ends the tool with one line.
    XSetIOErrorHandler(LostDisplay);
    bool ended = EndProgramsAskingFirst(name, programs);

    // The server is stopped, and the records and cookie are removed, even when some programs did
    // not end, so the next start finds no stale display.
    bool serverEnded = StopServer(server);
    std::error_code ec;
    fs::remove(DisplayFile(), ec);
    fs::remove(ServerPidFile(), ec);
    RemoveDeviceAuthority();
    // When both steps failed, the programs' failure is the one reported.
    if (!ended)
        return Fail("some device programs did not end");
    if (!serverEnded)
        return Fail("the display server did not end");
    return 0;
}

int Screenshot(const std::string& file) {
    DeviceConnection c;
    if (!c.display)
        return Fail(c.error);
    std::string error;
    if (!WriteScreenshot(c.display, file, &error))
        return Fail(error);
    return 0;
}

// press and release select the halves of a tap. Coordinates are checked before any connection is
// opened, so bad input gives exit code 2 even when the device is down.
int Pointer(const std::vector<std::string>& args, bool press, bool release) {
    int x, y;
    if (!ParsePoint(args, &x, &y))
        return Usage("expected two screen coordinates X Y");
    DeviceConnection c;
    if (!c.display)
        return Fail(c.error);
    std::string error;
    if (press && !FakeButton(c.display, x, y, true, &error))
        return Fail(error);
    if (release && !FakeButton(c.display, x, y, false, &error))
        return Fail(error);
    return 0;
}

int Key(const std::string& name) {
    DeviceConnection c;
    if (!c.display)
        return Fail(c.error);
    std::string error;
    if (!FakeKey(c.display, name, &error))
        return Fail(error);
    return 0;
}

int Type(const std::string& text) {
    DeviceConnection c;
    if (!c.display)
        return Fail(c.error);
    std::string error;
    if (!FakeText(c.display, text, &error))
        return Fail(error);
    return 0;
}

int Rotate() {
    DeviceConnection c;
    if (!c.display)
        return Fail(c.error);
    int w, h;
    // Swaps the current width and height: a 480x640 screen becomes 640x480, which is printed as
    // the new size.
    ScreenSize(c.display, &w, &h);
    std::string error;
    if (!SetScreenSize(c.display, h, w, &error))
        return Fail(error);
    std::printf("%dx%d\n", h, w);
    return 0;
}

// args is never empty here, because main refuses run without a program.
int Run(const std::vector<std::string>& args) {
    std::string name = DeviceDisplay();
    if (name.empty())
        return Fail("the device is not running (no display in " + device::Folder().string() + ")");
    ProgramStart start;
    start.program = WideFromUtf8(args[0]);
    // Everything after the program is passed on unchanged, including words starting with --,
    // because main stops reading options at the command.
    start.args.assign(args.begin() + 1, args.end());
    start.display = name;
    start.quiet = true; // as on the device: no console (and no broken pipe later)
    std::string error;
    pid_t pid = StartProgram(start, &error);
    if (pid < 0)
        return Fail(error);
    std::printf("%d\n", static_cast<int>(pid));
    return 0;
}

int Send(std::vector<std::string> args) {
    long long seconds = 20;
    // A timeout is recognised only as the first two arguments; the upper limit of 3600 s keeps
    // seconds * 1000 within a UINT.
    if (args.size() >= 2 && args[0] == "--timeout") {
        if (!ParseInt(args[1], &seconds) || seconds < 1 || seconds > 3600)
            return Usage("the timeout is a number of seconds from 1 to 3600");
        args.erase(args.begin(), args.begin() + 2);
    }
    // With the timeout removed, what remains is CLASS TITLE MESSAGE, or those plus WPARAM and
    // LPARAM; both numbers go through ParseInt, so 0x10 and -1 are accepted.
    if (args.size() != 3 && args.size() != 5)
        return Usage("send takes CLASS TITLE MESSAGE and optionally WPARAM LPARAM");
    long long wParam = 0, lParam = 0;
    if (args.size() == 5 && (!ParseInt(args[3], &wParam) || !ParseInt(args[4], &lParam)))
        return Usage("WPARAM and LPARAM are numbers");
    if (DeviceDisplay().empty())
        return Fail("the device is not running (no display in " + device::Folder().string() + ")");
    std::u16string className = WideFromUtf8(args[0]);
    std::u16string title = WideFromUtf8(args[1]);
    // Class and title must both match exactly; when they do not, the failure message names the
    // pair.
    HWND window = FindWindow(className.c_str(), title.c_str());
    if (window == nullptr)
        return Fail("no window of class \"" + args[0] + "\" titled \"" + args[1] + "\"");
    // Registering by name gives the same message number the receiving program gets for that name;
    // 0 means it could not be registered.
    UINT message = RegisterWindowMessage(WideFromUtf8(args[2]).c_str());
    if (message == 0)
        return Fail("cannot register the message " + args[2]);
    // A receiver that is stopped or hangs never answers: that is told, never
    // passed off as a result.
    DWORD_PTR result = 0;
    if (!SendMessageTimeout(window, message, static_cast<WPARAM>(wParam),
                            static_cast<LPARAM>(lParam), SMTO_NORMAL,
                            static_cast<UINT>(seconds * 1000), &result)) {
        // The error code separates a timeout and a window that takes no device messages; any other
        // failure is reported as the window having gone away.
        DWORD error = GetLastError();
        if (error == ERROR_TIMEOUT)
            return Fail("no answer in " + std::to_string(seconds) + " s");
        if (error == ERROR_NOT_SUPPORTED)
            return Fail("the window of class \"" + args[0] + "\" takes no device messages");
        return Fail("the window of class \"" + args[0] + "\" went away before it answered");
    }
    // The result is printed as a signed number, so a window answering -1 prints -1 rather than a
    // large unsigned value.
    std::printf("%lld\n", static_cast<long long>(static_cast<LRESULT>(result)));
    return 0;
}

int Reset() {
    if (DeviceDisplay().empty())
        return Fail("the device is not running (no display in " + device::Folder().string() + ")");
    // The reset is requested from the device shell through the reboot control code;
    // ERROR_NOT_SUPPORTED means no shell was there to take it.
    if (!KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr)) {
        if (GetLastError() == ERROR_NOT_SUPPORTED)
            return Fail("no device shell runs to carry out the reset");
        return Fail("the device shell did not finish the reset");
    }
    return 0;
}

int Env() {
    std::string name = DeviceDisplay();
    if (name.empty())
        return Fail("the device is not running (no display in " + device::Folder().string() + ")");
    // Nothing else is written to stdout, so eval "$(zdevice env)" runs only the assignments and
    // the export.
    std::fputs(EnvironmentText(name).c_str(), stdout);
    return 0;
}

int Windows() {
    DeviceConnection c;
    if (!c.display)
        return Fail(c.error);
    // One line per window, top first: the handle in hex, the pid, visibility, class and title,
    // separated by tabs so the fields can be cut apart.
    for (const TopWindow& w : ListTopWindows(c.display))
        std::printf("0x%lx\t%d\t%s\t%s\t%s\n", static_cast<unsigned long>(w.id),
                    static_cast<int>(w.pid), w.visible ? "visible" : "hidden", w.className.c_str(),
                    w.title.c_str());
    return 0;
}

} // namespace

// Options before the command are read until the first argument that does not start with --;
// --device without a value is reported as an unknown option.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t at = 0;
    std::string folder;
    bool headless = false;
    // Options come before the command; a program started with `run` keeps
    // its own arguments untouched.
    for (; at < args.size() && args[at].rfind("--", 0) == 0; ++at) {
        if (args[at] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (args[at] == "--device" && at + 1 < args.size()) {
            folder = args[++at];
        } else if (args[at] == "--headless") {
            headless = true;
        } else {
            return Usage("unknown option " + args[at]);
        }
    }
    if (at >= args.size())
        return Usage("no command given");
    // The folder is set before any command runs, so every path the commands build comes from it.
    if (!folder.empty())
        device::SetFolder(folder);
    const std::string command = args[at++];
    std::vector<std::string> rest(args.begin() + at, args.end());

    if (command == "start") {
        bool onDesktop = false, monitorOnly = false;
        for (const auto& a : rest) {
            // --headless may come before or after start; both places set the same flag, which is
            // then checked against --desktop.
            if (a == "--headless")
                headless = true;
            else if (a == "--desktop")
                onDesktop = true;
            else if (a == "--monitor")
                monitorOnly = true;
            else
                return Usage("start takes only --headless, --desktop or --desktop --monitor");
        }
        if (headless && onDesktop)
            return Usage("start takes --headless or --desktop, not both");
        if (monitorOnly && !onDesktop)
            return Usage("--monitor goes with --desktop");
        return Start(headless, onDesktop, monitorOnly);
    }
    // These five commands take no arguments; anything extra is wrong usage before the device is
    // touched.
    if (command == "stop" || command == "rotate" || command == "windows" || command == "reset" ||
        command == "env") {
        if (!rest.empty())
            return Usage(command + " takes no arguments");
        if (command == "stop")
            return Stop();
        if (command == "rotate")
            return Rotate();
        if (command == "windows")
            return Windows();
        if (command == "env")
            return Env();
        return Reset();
    }
    if (command == "screenshot") {
        if (rest.size() != 1)
            return Usage("screenshot takes one file name");
        return Screenshot(rest[0]);
    }
    if (command == "tap")
        return Pointer(rest, true, true);
    if (command == "press")
        return Pointer(rest, true, false);
    if (command == "release")
        return Pointer(rest, false, true);
    if (command == "doubletap") {
        // A double tap is two full taps on two connections; the second runs only if the first
        // succeeded, and its status is returned.
        int status = Pointer(rest, true, true);
        return status != 0 ? status : Pointer(rest, true, true);
    }
    if (command == "key") {
        if (rest.empty())
            return Usage("key takes one or more key names");
        // Keys are sent in order, each on its own connection, stopping at the first one that
        // fails; the keys before it have already been pressed.
        for (const std::string& name : rest)
            if (int status = Key(name))
                return status;
        return 0;
    }
    if (command == "type") {
        if (rest.size() != 1)
            return Usage("type takes one text (quote it when it holds spaces)");
        return Type(rest[0]);
    }
    if (command == "run") {
        if (rest.empty())
            return Usage("run needs a program");
        return Run(rest);
    }
    if (command == "send")
        return Send(rest);
    return Usage("unknown command " + command);
}
