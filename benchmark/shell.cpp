// The program shell: entry point, single instance, the main window with its
// three pages (0 run, 1 results, 2 comparison), the worker thread that each
// page starts, and the "OK" soft key that ends the program.
#include "benchmark.h"

#include "device_services.h"
#include "metrics.h"
#include "protocol.h"
#include "screen.h"
#include "stringtable.h"
#include "support.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>

// Runs the program shell. BenchmarkMain loads the string table, stops early when an earlier
// instance is brought forward, then registers and creates the main window and pumps messages until
// it closes. WM_CREATE calls ParentReady, which shows the page chosen on the command line.
// ShowPage tears down every control slot, builds and lays out the new page through the page table,
// and starts a detached worker that runs that page's work step. Paint, taps and the worker all
// look up their page step through CurrentBenchmarkPage, and WaitForWorkers watches RunningWorkers,
// which is guarded by WorkerLock.
HINSTANCE BenchmarkInstance;
HWND MainWindow;
HWND MenuBarWindow;
// Atomic because the user-interface thread writes it in ShowPage while a worker thread reads it in
// PageWorker.
std::atomic<int> CurrentBenchmarkPage{0};
int PortraitFlag;
HWND ChildWindows[kControlSlots];
GButtonControl Buttons[kControlSlots];
PictureBoxControl Picture;
// Counts workers that have started and not yet ended; main uses it to decide between a normal
// return and _exit.
std::atomic<int> RunningWorkers{0};

namespace {

SHACTIVATEINFO ActivateInfo;

const SHMENUBARBUTTON kMenuBarButtons[] = {
    {I_IMAGENONE, IDM_OK, TBSTATE_ENABLED, TBSTYLE_BUTTON | TBSTYLE_AUTOSIZE, u"OK", NOMENU},
};
const SHMENUBARRESOURCE kMenuBar = {IDR_MENUBAR, 0, kMenuBarButtons, 1, nullptr, 0};

std::mutex WorkerLock;
std::condition_variable WorkerEnded;

// The page is read when the thread runs, and a page without a work step ends at once.
int PageWorker() {
    if (const PageSteps* steps = PageStepsOf(CurrentBenchmarkPage); steps && steps->work)
        steps->work();
    return 1;
}

void StartWorker() {
    // Raised on the calling thread before the thread exists, so a wait that follows right away
    // cannot find zero while a worker has yet to begin.
    ++RunningWorkers;
    std::thread([] {
        PageWorker();
        // The count drops and the notify happens under WorkerLock, so WaitForWorkers cannot check
        // its predicate and then miss the wake-up.
        std::lock_guard<std::mutex> guard(WorkerLock);
        --RunningWorkers;
        WorkerEnded.notify_all();
    }).detach(); // nothing waits for a worker
}

void OnCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDC_SHOW_RESULTS:
        ShowPage(hwnd, 1);
        break;
    case IDC_SHOW_COMPARE:
        ShowPage(hwnd, 2);
        break;
    case IDC_PREVIOUS:
        // The index is unsigned, so the first entry is tested for before it is lowered; on the
        // first entry the user only hears a beep.
        if (Comparisons.index > 0) {
            --Comparisons.index;
            InvalidateRect(hwnd, nullptr, FALSE);
        } else {
            MessageBeep(0);
        }
        break;
    case IDC_NEXT:
        // With count 3 and index 2, 3 < 3 fails and the user hears a beep; with no entries at all,
        // 1 < 0 fails too.
        if (Comparisons.index + 1 < Comparisons.count) {
            ++Comparisons.index;
            InvalidateRect(hwnd, nullptr, FALSE);
        } else {
            MessageBeep(0);
        }
        break;
    case IDC_SNAPSHOT:
        Snapshot(hwnd);
        break;
    case IDM_OK:
        DeinitGUI();
        SendMessage(hwnd, WM_CLOSE, 0, 0);
        break;
    default:
        DefWindowProc(hwnd, WM_COMMAND, wParam, lParam);
        break;
    }
}

void Paint(HWND hwnd) {
    {
        shellui::PaintBuffer buffer(hwnd);
        // The background is filled first, and the page's paint step then draws over it in the same
        // buffer.
        HBRUSH brush = CreateSolidBrush(PageBackground);
        FillRect(buffer.dc(), &buffer.client(), brush);
        DeleteObject(brush);
        if (const PageSteps* steps = PageStepsOf(CurrentBenchmarkPage); steps && steps->paint)
            steps->paint(buffer.dc());
    }
    // The copy covered the child controls, which share the window's pixels;
    // a worker's invalidation that came in while this paint ran may already
    // have let them paint once before it. Have them paint again on top.
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        InvalidateRect(child, nullptr, FALSE);
}

void OnTap(HWND hwnd, LPARAM lParam) {
    const PageSteps* steps = PageStepsOf(CurrentBenchmarkPage);
    if (!steps || !steps->link)
        return;
    RECT client;
    GetClientRect(hwnd, &client);
    RECT link = steps->link(client.right, client.bottom);
    // The tap is in client coordinates. The link rectangle reaches one pixel past its edges, so a
    // tap on the last column or row still counts.
    POINT tap = {LOWORD(lParam), HIWORD(lParam)};
    if (PtInRect(&link, tap))
        LaunchProgram(u"iexplore.exe", ProductWebAddress);
}

} // namespace

// Only the whole text matches, in any case: "-VIEW" gives 1, but "-view x" or "-view " gives 0,
// the same as no argument.
int PageFromCommandLine(const WCHAR* commandLine) {
    if (!commandLine)
        return 0;
    if (_wcsicmp(commandLine, u"-run") == 0)
        return 0;
    if (_wcsicmp(commandLine, u"-view") == 0)
        return 1;
    if (_wcsicmp(commandLine, u"-compare") == 0)
        return 2;
    return 0;
}

// With a timeout of 0 the predicate is checked once and there is no wait, which is how main asks
// whether a run is still going.
bool WaitForWorkers(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lk(WorkerLock);
    return WorkerEnded.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                                [] { return RunningWorkers.load() == 0; });
}

void AddListLine(HWND list, const WCHAR* format, ...) {
    WCHAR line[MAX_PATH];
    va_list args;
    va_start(args, format);
    StringCchVPrintf(line, MAX_PATH, format, args); // cut to 259 and terminated
    va_end(args);
    line[MAX_PATH - 1] = 0;
    DebugLog(LOG_BENCHMARK, u"%s", line);
    if (!list)
        return;
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    // Selecting the newest line scrolls the list so that the latest output stays in view.
    LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
    SendMessage(list, LB_SETCURSEL, WPARAM(count - 1), 0);
}

int ShowPage(HWND hwnd, int page) {
    // Set before anything else, so that the new page's controls, the paint it triggers and the
    // worker it starts all use the new page.
    CurrentBenchmarkPage = page;
    // Every slot is cleared: ResultsList is slot 0, so after this it is null until the run page
    // creates it again.
    for (int i = 0; i < kControlSlots; ++i) {
        DestroyControl(&Buttons[i]);
        if (ChildWindows[i]) {
            DestroyWindow(ChildWindows[i]);
            ChildWindows[i] = nullptr;
        }
    }
    DestroyControl(&Picture);
    DebugLog(LOG_BENCHMARK, u"page: %d", page);

    if (const PageSteps* steps = PageStepsOf(page); steps && steps->create)
        steps->create(hwnd);
    ComputeGUI(hwnd);
    InvalidateRect(hwnd, nullptr, FALSE);
    // A worker starts on every page change, even if an earlier worker is still running.
    StartWorker();
    return CurrentBenchmarkPage;
}

int ParentReady(HWND hwnd) {
    DebugLog(LOG_BENCHMARK, u"ParentReady(0x%X) call.", HandleValue(hwnd));
    // Shows the page that BenchmarkMain set from the command line before it created the window.
    ShowPage(hwnd, CurrentBenchmarkPage);
    DebugLog(LOG_BENCHMARK, u"ParentReady done.");
    return 1;
}

bool MoveFocusOnKeyUp(const MSG& msg) {
    if (msg.message != WM_KEYUP)
        return false;
    UINT key = LOWORD(msg.wParam);
    HWND target = nullptr;
    if (key == VK_DOWN || key == VK_RIGHT)
        target = GetWindow(msg.hwnd, GW_HWNDNEXT);
    else if (key == VK_UP || key == VK_LEFT)
        target = GetWindow(msg.hwnd, GW_HWNDPREV);
    if (!target)
        return false; // the last (or first) child keeps the focus
    SetFocus(target);
    return true;
}

LRESULT CALLBACK BenchmarkWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (AnswerMainWindowMessage(hwnd, message, wParam, lParam, &ActivateInfo, &MenuBarWindow,
                                &answer))
        return answer;
    switch (message) {
    case WM_CREATE: {
        MainWindow = hwnd;
        // The page is built inside WM_CREATE, before the menu bar exists and before the window is
        // first shown.
        ParentReady(hwnd);
        SHMENUBARINFO info{};
        info.cbSize = sizeof info;
        info.hwndParent = hwnd;
        info.nToolBarId = IDR_MENUBAR;
        info.hInstRes = BenchmarkInstance;
        MenuBarWindow = SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
        ActivateInfo = SHACTIVATEINFO{};
        ActivateInfo.cbSize = 12;
        return 0;
    }
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_SETTINGCHANGE:
        ComputeGUI(hwnd);
        SHHandleWMSettingChange(hwnd, wParam, lParam, &ActivateInfo);
        return 0;
    case WM_COMMAND:
        OnCommand(hwnd, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        OnTap(hwnd, lParam);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

int BenchmarkMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    // Load-time objects: the string table of the installation folder.
    WCHAR folder[MAX_PATH];
    StringCchCopy(folder, MAX_PATH, MakeInstallPath(ProductKey, u"", u""));
    LoadStringTable(folder);

    ReadDebugSwitch();
    DebugLog(LOG_BENCHMARK, u"App Start.");
    LogDeviceInfo(LOG_BENCHMARK);
    BenchmarkInstance = instance;

    // When another instance exists, it is brought forward and this one leaves without creating any
    // window.
    if (BringFirstInstanceForward(protocol::kBenchmarkClass, protocol::kBenchmarkTitle)) {
        FreeStringTable();
        return 0;
    }
    InitGUI();
    // Set before CreateWindowEx, because WM_CREATE shows whichever page is current.
    CurrentBenchmarkPage = PageFromCommandLine(commandLine);

    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = BenchmarkWndProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = protocol::kBenchmarkClass;
    if (!RegisterClass(&wc)) {
        DeinitGUI();
        return 0;
    }
    SHAddMenuBarResource(instance, &kMenuBar);
    HWND hwnd = CreateWindowEx(0, protocol::kBenchmarkClass, protocol::kBenchmarkTitle, WS_VISIBLE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                               nullptr, instance, nullptr);
    if (!hwnd) {
        DeinitGUI();
        return 0;
    }
    // Shrinks the window by the menu bar's height: a window 320 pixels tall with a 26-pixel bar
    // becomes 294 tall.
    if (IsPocketPCPlatform() && MenuBarWindow) {
        RECT window, bar;
        GetWindowRect(hwnd, &window);
        GetWindowRect(MenuBarWindow, &bar);
        MoveWindow(hwnd, window.left, window.top, window.right - window.left,
                   (window.bottom - window.top) - (bar.bottom - bar.top), FALSE);
    }
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);

    MSG msg{};
    // Ends on WM_QUIT (0) and on an error (-1) alike.
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        // Its result is not used: the key release is still translated and dispatched.
        MoveFocusOnKeyUp(msg);
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    DeinitGUI();
    DebugLog(LOG_BENCHMARK, u"App End.");
    return int(msg.wParam);
}
