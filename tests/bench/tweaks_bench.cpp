// Speed of the browser-file deletion beside `find -delete` on the same tree,
// and of "Free memory" from Yes to the result box with 30 programs open.
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "support.h"

#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "in_turn.h"
#include "log_tail.h"
#include "wait_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

// Last: Xlib's macros (None, True, ...) would spoil the headers above.
#include "xdisplay.h"

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// 10,000 small files: 100 in the folder itself, the rest in 9 sub-folders.
void MakeTree(const fs::path& folder) {
    for (int i = 0; i < 10000; i++) {
        fs::path sub = i < 100 ? folder : folder / ("Content" + std::to_string(i % 9));
        if (i < 9)
            fs::create_directories(folder / ("Content" + std::to_string(i)));
        std::ofstream(sub / ("page" + std::to_string(i) + ".htm")) << "<html>" << i << "</html>";
    }
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The files of a tree deleted with the kernel's own calls, as the deletion
// asks for them: each folder read, each entry looked at (fstatat: a folder
// is entered, a read-only file stays) and each file unlinked.
void PlainDelete(const fs::path& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    int fd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st {};
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            PlainDelete(folder / entry->d_name);
        else if (st.st_mode & S_IWUSR)
            unlinkat(fd, entry->d_name, 0);
    }
    closedir(dir);
}

// Each iteration deletes the tree once through DeleteBrowserFiles and once
// with the plain calls, each first in every other iteration: the same
// requests to the kernel, whose cost moves with the machine (find(1), which
// asks less of it, moved apart from the deletion by 17 % between two runs).
// The iteration time is ours, the counters hold the anchor and the ratio.
void BM_DeleteBrowserFiles(benchmark::State& state) {
    TestDevice dev;
    fs::path cache = dev.root() / "Windows" / "Profiles" / "guest" / "Temporary Internet Files";
    const WCHAR folder[] = u"\\Windows\\Profiles\\guest\\Temporary Internet Files";
    WriteRegistryValue(HKEY_CURRENT_USER, BROWSER_FOLDERS_KEY, u"Cache", REG_SZ, folder,
                       sizeof(folder));
    auto ours = [&] {
        MakeTree(cache);
        auto begin = Clock::now();
        DeleteBrowserFiles();
        return Seconds(begin, Clock::now());
    };
    auto plain = [&] {
        MakeTree(cache);
        auto begin = Clock::now();
        PlainDelete(cache);
        return Seconds(begin, Clock::now());
    };
    bench::InTurn pairs;
    for (auto _ : state) {
        if (!pairs.TakeTimed(state, ours, plain, "no figure", "no anchor"))
            break;
    }
    pairs.Report(state, 1e3);
}
BENCHMARK(BM_DeleteBrowserFiles)->UseManualTime()->Iterations(80)->Unit(benchmark::kMillisecond);

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The device programs' windows (class "APP<n>") asked to close by a bare X
// client, as a desktop asks (WM_DELETE_WINDOW), until every one has been
// unmapped or destroyed. The windows are found and watched before the clock
// starts. Seconds, or a negative value when not all of them went in 20 s.
double PlainCloseSeconds(Display* display, size_t expected) {
    std::vector<Window> windows;
    for (const devicectl::TopWindow& w : devicectl::ListTopWindows(display))
        if (w.className.rfind("APP", 0) == 0 && w.visible) {
            XSelectInput(display, w.id, StructureNotifyMask);
            windows.push_back(w.id);
        }
    XSync(display, False);
    if (windows.size() != expected)
        return -1;
    // Interned before the clock starts: Xlib keeps the answers.
    XInternAtom(display, "WM_PROTOCOLS", False);
    XInternAtom(display, "WM_DELETE_WINDOW", False);
    auto begin = Clock::now();
    for (Window w : windows)
        devicectl::SendCloseRequest(display, w);
    XFlush(display);
    std::vector<Window> gone;
    auto deadline = begin + std::chrono::seconds(20);
    while (gone.size() < windows.size() && Clock::now() < deadline) {
        if (!XPending(display)) {
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            poll(&ready, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        Window w = 0;
        if (event.type == UnmapNotify)
            w = event.xunmap.window;
        else if (event.type == DestroyNotify)
            w = event.xdestroywindow.window;
        if (w && std::find(windows.begin(), windows.end(), w) != windows.end() &&
            std::find(gone.begin(), gone.end(), w) == gone.end())
            gone.push_back(w);
    }
    double took = Seconds(begin, Clock::now());
    return gone.size() == windows.size() ? took : -1;
}

// From the Yes to the question until the result box is about to show (the
// log's "mem freed" line), with 30 device programs of one window each open.
// The list rebuilds' CPU samples end later, from the message loop, and are
// not waited for. The anchor is the same 30 programs, started again, asked
// to close by a bare X client until their windows are gone: what the
// programs do to close, which is most of the figure's time and most of its
// noise (30 processes waking and ending on the machine's cores), falls on
// both. The figures are medians of pairs taken in turn.
void BM_CloseAllApps(benchmark::State& state) {
    TestDevice dev;
    std::string zdevice = BuildPath("tools/zdevice/zdevice").string();
    auto tool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", dev.folder().string()});
        return RunTool(zdevice, args);
    };
    if (RunTool(BuildPath("tools/install/zinstall").string(), {}).status != 0 ||
        tool({"start", "--headless"}).status != 0) {
        state.SkipWithError("no device");
        return;
    }
    std::string display;
    std::ifstream(dev.folder() / "display") >> display;
    setenv("DISPLAY", display.c_str(), 1);
    DWORD one = 1;
    WriteMachineValue(ProductKey, TEXT("EnableDebug"), REG_DWORD, &one, sizeof(one));
    const int programs = 30;
    fs::path apps = dev.root() / "Program Files" / "Apps";
    fs::create_directories(apps);
    for (int i = 0; i < programs; i++)
        fs::copy_file(BuildPath("tools/fixture/zfixture"),
                      apps / ("app" + std::to_string(i) + ".exe"),
                      fs::copy_options::overwrite_existing);
    std::string program = (dev.root() / "Program Files" / "Zestaro" / "Zestaro.exe").string();
    auto startPrograms = [&] {
        for (int i = 0; i < programs; i++) {
            std::string name = "app" + std::to_string(i) + ".exe";
            tool({"run", "\\Program Files\\Apps\\" + name, "--window", "APP" + std::to_string(i),
                  name});
        }
        return WaitFor([&] { return CountOf(tool({"windows"}).out, "\tAPP") >= programs; }, 60000);
    };
    auto programsGone = [&] {
        return WaitFor([&] { return CountOf(tool({"windows"}).out, "\tAPP") == 0; }, 20000);
    };
    double listMs = 0;
    int figures = 0;
    // The keys are pressed from this process (XTest), as `zdevice key` does:
    // starting the tool took longer than the page it opens, and varied more.
    Display* keys = devicectl::OpenDisplay(display);
    auto press = [&](const char* name) {
        std::string error;
        return keys && devicectl::FakeKey(keys, name, &error);
    };
    bench::LogTail log(dev.root() / "ZT.gui.txt");
    // One "Free memory" from Yes to "mem freed"; seconds, negative on failure.
    auto ours = [&]() -> double {
        fs::remove(dev.root() / "ZT.gui.txt");
        log.Restart();
        // Zestaro starts after the programs each time, so that it has the
        // focus that the keys go to.
        pid_t zestaro = Spawn(program, {});
        bool ready = WaitFor([&] { return log.Has("Window [ZESTARO]"); }, 30000);
        // Keys are pressed once the start's work is done (its CPU sample
        // ends last), so that nothing of it runs beside the closing.
        ready = ready && bench::WaitForFolder(
                             dev.root(), [&] { return log.Has("CPU figures of ["); }, 20000);
        press("Down");
        press("Return"); // the memory page
        // The log's lines are seen as they are written (inotify).
        ready = ready && bench::WaitForFolder(
                             dev.root(), [&] { return log.Has("currp 2"); }, 20000);
        press("Return"); // the question
        ready =
            ready &&
            WaitFor([&] { return CountOf(tool({"windows"}).out, "\tMessageBox\t") > 0; }, 20000);

        auto begin = Clock::now();
        press("Return"); // Yes
        // The end is the moment the line's write was seen: the result box
        // that follows it may take the core before the log is read.
        auto end = begin;
        bool finished =
            ready && bench::WaitForFolder(
                         dev.root(), [&] { return log.Has("mem freed"); }, 120000, &end);

        const std::string& text = log.Text();
        size_t freedAt = text.find("mem freed");
        size_t listAt = text.rfind("-GetProcessList done ", freedAt);
        if (finished && listAt != std::string::npos) {
            listMs += std::stod(text.substr(listAt + 21));
            figures++;
        }
        if (!finished)
            std::fprintf(stderr, "%s\n",
                         text.substr(text.size() > 3000 ? text.size() - 3000 : 0).c_str());
        press("Return"); // the result box
        programsGone();
        kill(zestaro, SIGTERM);
        WaitExit(zestaro, 5000);
        return finished ? Seconds(begin, end) : -1;
    };
    auto plain = [&]() -> double {
        if (!keys)
            return -1;
        double took = PlainCloseSeconds(keys, programs);
        programsGone();
        return took;
    };
    bench::InTurn pairs;
    auto oursTake = [&] { return startPrograms() ? ours() : -1.0; };
    auto anchorTake = [&] { return startPrograms() ? plain() : -1.0; };
    for (auto _ : state) {
        if (!pairs.TakeTimed(state, oursTake, anchorTake, "no result",
                             "the programs did not close"))
            break;
    }
    pairs.Report(state, 1e3);
    state.counters["list_rebuild_ms"] = figures ? listMs / figures : 0;
    if (keys)
        XCloseDisplay(keys);
    tool({"stop"});
}
BENCHMARK(BM_CloseAllApps)->UseManualTime()->Iterations(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
