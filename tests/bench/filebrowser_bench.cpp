// Speed of the file browser: opening \Windows with 2,000 files, from the key
// that opens it to the tree's first paint afterwards, beside its anchor, a
// plain listing of the same folder with FindFirstFile/FindNextFile.
#include "filebrowser/filebrowser.h"

#include "test_device.h"

#include <benchmark/benchmark.h>

#include "in_turn.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

const char16_t kTitle[] = u"Add Shortcut or Program";
const int kFiles = 2000;

struct Bench {
    TestDevice dev;
    TestDisplay display{240, 320, &dev};
    Bench() {
        // The tree's picture strip as the repository holds it.
        fs::path source = fs::path(ZESTARO_SOURCE_DIR) / "tuner" / "skin" / "images" / "tvf_f1.jpg";
        fs::create_directories(dev.Host("\\Images"));
        fs::copy_file(source, dev.Host("\\Images\\tvf_f1.jpg"),
                      fs::copy_options::overwrite_existing);
        fs::path windows = dev.Host("\\Windows");
        fs::create_directories(windows);
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(windows / ("program" + std::to_string(i) + ".exe")) << "x";
    }
};

Bench* gBench = nullptr;

// The tree's own procedure, with a mark for each paint it finishes.
WNDPROC gTreeProc = nullptr;
std::atomic<int> gPaints{0};
// When the last paint finished: the measurement ends there, not when the
// waiting thread next looks.
std::atomic<Clock::rep> gLastPaintEnd{0};

LRESULT CALLBACK CountingTreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT r = CallWindowProc(gTreeProc, hwnd, msg, wParam, lParam);
    if (msg == WM_PAINT) {
        gLastPaintEnd = Clock::now().time_since_epoch().count();
        ++gPaints;
    }
    return r;
}

HTREEITEM Child(HWND tree, HTREEITEM parent, const std::u16string& name) {
    for (HTREEITEM i = TreeView_GetChild(tree, parent); i; i = TreeView_GetNextSibling(tree, i)) {
        WCHAR text[MAX_PATH] = {};
        TVITEM tv = {};
        tv.mask = TVIF_TEXT;
        tv.hItem = i;
        tv.pszText = text;
        tv.cchTextMax = MAX_PATH;
        if (TreeView_GetItem(tree, &tv) && name == text)
            return i;
    }
    return nullptr;
}

bool Expanded(HWND tree, HTREEITEM item) {
    TVITEM tv = {};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    return TreeView_GetItem(tree, &tv) && (tv.state & TVIS_EXPANDED);
}

// Opens the root, selects \Windows, then times the Right key that opens it
// up to the tree's next finished paint. Runs beside the dialog's own loop.
double TimeOneOpening(size_t* listed) {
    HWND browser = nullptr;
    HWND tree = nullptr;
    if (!WaitFor(
            [&] {
                browser = FindWindow(nullptr, kTitle);
                tree = browser ? GetDlgItem(browser, IDC_BROWSER_TREE) : nullptr;
                return tree != nullptr;
            },
            20000))
        return -1;
    gTreeProc = reinterpret_cast<WNDPROC>(GetWindowLong(tree, GWL_WNDPROC));
    SetWindowLong(tree, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(CountingTreeProc));
    HTREEITEM root = TreeView_GetRoot(tree);
    TreeView_SelectItem(tree, root);
    PostMessage(tree, WM_KEYDOWN, VK_RIGHT, 1);
    WaitFor([&] { return Expanded(tree, root); }, 10000);
    HTREEITEM windows = Child(tree, root, u"Windows");
    TreeView_SelectItem(tree, windows);
    // Every paint owed so far is done once a sent message has come back
    // and the count no longer moves.
    int before = gPaints;
    WaitFor(
        [&] {
            int now = gPaints;
            SendMessage(tree, WM_NULL, 0, 0);
            bool settled = now == before;
            before = gPaints;
            return settled;
        },
        2000);
    int paints = gPaints;
    Clock::time_point start = Clock::now();
    PostMessage(tree, WM_KEYDOWN, VK_RIGHT, 1);
    WaitFor([&] { return gPaints > paints && Expanded(tree, windows); }, 20000);
    Clock::time_point end{Clock::duration(gLastPaintEnd.load())};
    double seconds = std::chrono::duration<double>(end - start).count();
    size_t n = 0;
    for (HTREEITEM i = TreeView_GetChild(tree, windows); i; i = TreeView_GetNextSibling(tree, i))
        ++n;
    *listed = n;
    PostMessage(browser, WM_COMMAND, IDC_BROWSER_CANCEL, 0);
    return seconds;
}

// Lists \Windows with FindFirstFile/FindNextFile; seconds.
double PlainListing() {
    Clock::time_point begin = Clock::now();
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile(u"\\Windows\\*.*", &found);
    size_t n = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do
            ++n;
        while (FindNextFile(find, &found));
        FindClose(find);
    }
    benchmark::DoNotOptimize(n);
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The opening and its anchor, the plain listing, taken in turn, each first
// in every other pair.
void BM_OpenFolderInTurn(benchmark::State& state) {
    if (!gBench)
        gBench = new Bench;
    bench::InTurn pairs;
    for (auto _ : state) {
        bool listingFirst = pairs.FigureSecondNext();
        double listing = listingFirst ? PlainListing() : 0;
        std::atomic<double> seconds{-1};
        std::thread person([&] {
            size_t n = 0;
            seconds = TimeOneOpening(&n);
        });
        WCHAR path[MAX_PATH];
        WCHAR arguments[MAX_PATH];
        BrowseForFile(nullptr, nullptr, kTitle, u"exe.|knl.", path, arguments,
                      u"\\Images\\tvf_f1.jpg");
        person.join();
        if (seconds < 0) {
            state.SkipWithError("the dialog did not open");
            break;
        }
        if (!listingFirst)
            listing = PlainListing();
        state.SetIterationTime(seconds);
        pairs.Add(seconds, listing);
    }
    pairs.Report(state, 1e3);
}
BENCHMARK(BM_OpenFolderInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

BENCHMARK_MAIN();
