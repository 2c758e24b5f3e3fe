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
#include <sys/stat.h>

#include "in_turn.h"
#include "wait_folder.h"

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
        bool plainFirst = pairs.FigureSecondNext();
        double anchor = plainFirst ? plain() : 0;
        double took = ours();
        if (!plainFirst)
            anchor = plain();
        state.SetIterationTime(took);
        pairs.Add(took, anchor);
    }
    pairs.Report(state, 1e3);
}
BENCHMARK(BM_DeleteBrowserFiles)->UseManualTime()->Iterations(80)->Unit(benchmark::kMillisecond);

std::string ReadLog(const TestDevice& dev) {
    return ReadFile(dev.root() / "ZT.gui.txt");
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// From the Yes to the question until the result box is about to show (the
// log's "mem freed" line), with 30 device programs of one window each open.
// The list rebuilds' CPU samples end later, from the message loop, and are
// not waited for. The anchor is the same road for one key: from the key
// that opens the memory page until the page is shown, measured the same way
// in the same iteration; the figures are medians.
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
    fs::path apps = dev.root() / "Program Files" / "Apps";
    fs::create_directories(apps);
    for (int i = 0; i < 30; i++)
        fs::copy_file(BuildPath("tools/fixture/zfixture"),
                      apps / ("app" + std::to_string(i) + ".exe"),
                      fs::copy_options::overwrite_existing);
    std::string program = (dev.root() / "Program Files" / "Zestaro" / "Zestaro.exe").string();
    // Zestaro starts after the programs each time, so that it has the focus
    // that the keys go to.
    double listMs = 0;
    // The keys are pressed from this process (XTest), as `zdevice key` does:
    // starting the tool took longer than the page it opens, and varied more.
    Display* keys = devicectl::OpenDisplay(display);
    auto press = [&](const char* name) {
        std::string error;
        return keys && devicectl::FakeKey(keys, name, &error);
    };
    bench::InTurn pairs;
    for (auto _ : state) {
        for (int i = 0; i < 30; i++) {
            std::string name = "app" + std::to_string(i) + ".exe";
            tool({"run", "\\Program Files\\Apps\\" + name, "--window", "APP" + std::to_string(i),
                  name});
        }
        WaitFor([&] { return CountOf(tool({"windows"}).out, "\tAPP") >= 30; }, 60000);
        fs::remove(dev.root() / "ZT.gui.txt");
        pid_t zestaro = Spawn(program, {});
        bool ready = WaitFor(
            [&] { return ReadLog(dev).find("Window [ZESTARO]") != std::string::npos; }, 30000);
        // Keys are pressed once the start's work is done (its CPU sample
        // ends last), so that the page's opening does not wait behind it.
        ready =
            ready &&
            bench::WaitForFolder(
                dev.root(),
                [&] { return ReadLog(dev).find("CPU figures of [") != std::string::npos; }, 20000);
        press("Down");
        auto keyBegin = Clock::now();
        press("Return"); // the memory page
        // The log's lines are seen as they are written (inotify): polling
        // would round this short wait up to its period.
        ready =
            ready && bench::WaitForFolder(
                         dev.root(),
                         [&] { return ReadLog(dev).find("currp 2") != std::string::npos; }, 20000);
        double key = Seconds(keyBegin, Clock::now());
        press("Return"); // the question
        ready =
            ready &&
            WaitFor([&] { return CountOf(tool({"windows"}).out, "\tMessageBox\t") > 0; }, 20000);

        auto begin = Clock::now();
        press("Return"); // Yes
        bool finished =
            ready &&
            bench::WaitForFolder(
                dev.root(), [&] { return ReadLog(dev).find("mem freed") != std::string::npos; },
                120000);
        auto end = Clock::now();

        std::string log = ReadLog(dev);
        size_t freedAt = log.find("mem freed");
        size_t listAt = log.rfind("-GetProcessList done ", freedAt);
        if (finished && listAt != std::string::npos)
            listMs += std::stod(log.substr(listAt + 21));
        press("Return"); // the result box
        WaitFor([&] { return CountOf(tool({"windows"}).out, "\tAPP") == 0; }, 20000);
        kill(zestaro, SIGTERM);
        WaitExit(zestaro, 5000);
        if (!finished) {
            std::fprintf(stderr, "%s\n",
                         log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
            state.SkipWithError("no result");
            break;
        }
        state.SetIterationTime(Seconds(begin, end));
        pairs.Add(Seconds(begin, end), key);
    }
    pairs.Report(state, 1e3);
    state.counters["list_rebuild_ms"] = listMs / double(state.iterations());
    if (keys)
        XCloseDisplay(keys);
    tool({"stop"});
}
BENCHMARK(BM_CloseAllApps)->UseManualTime()->Iterations(36)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
