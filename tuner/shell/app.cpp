// Zestaro's start-up, main window, soft-key bar, about screen and exit.
#include "shell/app.h"
#include "companions/companions.h"
#include "pages/page.h"
#include "taskops/taskops.h"
#include "taskops/taskview.h"
#include "tuning/tweaks.h"

#include "desktop.h"
#include "device_services.h"
#include "drawtext.h"
#include "metrics.h"
#include "pkfuncs.h"
#include "screen.h"
#include "stringtable.h"
#include "support.h"

#include <cstring>

namespace {

SHACTIVATEINFO ActivateInfo;

// Menu bar 204: "OK" on the left soft key, "MENU" with Help and About on the right.
const SHMENUITEM MenuItems[] = {{IDM_HELP, TEXT("&Help")}, {IDM_ABOUT, TEXT("&About")}};
const SHMENUPOPUP MenuPopups[] = {{TEXT("MENU"), MenuItems, 2}};
const SHMENUBARBUTTON MenuButtons[] = {
    {I_IMAGENONE, IDC_SOFTKEY_OK, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, TEXT("OK"), NOMENU},
    {I_IMAGENONE, IDC_SOFTKEY_MENU, TBSTATE_ENABLED, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE,
     TEXT("MENU"), 0},
};
const SHMENUBARRESOURCE MenuBarDefinition = {IDM_MENU, IDM_MENU, MenuButtons, 2, MenuPopups, 1};

const COLORREF AboutText = RGB(92, 3, 134);
const TextStyle AboutTitle = {TEXT("verdana"), 2 * 14, 100};
const TextStyle AboutVersion = {TEXT("verdana"), 14, 100};

// The screen's size into the pages' state.
void ReadScreenSize() {
    LONG width = 0, height = 0;
    GetScreenSize(&width, &height);
    ScreenWidth = width;
    ScreenHeight = height;
}

// Up to 10 looks for the taskbar, 100 ms apart; the search ends as soon as
// it is found. On a person's desktop a window manager stands where the
// device shell would: no taskbar will come, so none is waited for.
HWND FindTaskbar() {
    bool waitForTaskbar = !(desktop::OnDesktop() && desktop::HasWindowManager());
    int looks = waitForTaskbar ? 10 : 1;
    for (int attempt = 0; attempt < looks; attempt++) {
        if (HWND taskbar = FindTaskbarWindow())
            return taskbar;
        if (attempt < looks - 1)
            Sleep(100);
    }
    return nullptr;
}

void MeasureTaskbar() {
    HWND taskbar = FindTaskbar();
    RECT client = {0, 0, 0, 0};
    if (taskbar && GetClientRect(taskbar, &client))
        TaskbarHeight = client.bottom - client.top;
    else
        TaskbarHeight = ScaleY(26);
    DebugLog(1, TEXT("Taskbar 0x%X height = %d"), HandleValue(taskbar), TaskbarHeight);
}

// The window fills the screen below the taskbar; the soft-key bar takes the
// bottom of it, so the window ends where the bar begins.
void FitAboveMenuBar(HWND hwnd) {
    RECT window, bar;
    if (!MenuBar || !GetWindowRect(hwnd, &window) || !GetWindowRect(MenuBar, &bar))
        return;
    if (bar.top > window.top && bar.top < window.bottom)
        MoveWindow(hwnd, window.left, window.top, window.right - window.left, bar.top - window.top,
                   FALSE);
}

// Drawn off-screen and copied to the window in one piece (no flicker).
void Paint(HWND hwnd) {
    shellui::PaintBuffer buffer(hwnd);
    if (AboutShown)
        DrawAboutScreen(buffer.dc());
    else
        PaintPage(buffer.dc());
}

void OnSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    ReadScreenSize();
    for (int page = 0; page < PAGE_COUNT; page++)
        ComputeVisibleRows(page);
    LayoutPage(CurrentPage, FALSE);
    SHHandleWMSettingChange(hwnd, wParam, lParam, &ActivateInfo);
    // The shell fits the window to the new screen; the page is drawn anew
    // whether or not its size changed.
    InvalidateRect(hwnd, nullptr, FALSE);
}

// The figures keep their last values while the sample runs; its end
// repaints the page (EndCpuSample).
void RefreshCpuFigures(HWND hwnd) {
    if (CurrentPage != PAGE_TASKS || GetForegroundWindow() != hwnd)
        return;
    if (GetTickCount() - LastCpuPaintTick < REFRESH_PERIOD_MS)
        return;
    StartTaskCpuSample(FALSE);
}

// The second reading of the task page's CPU sample, and one repaint when
// the page shows the figures.
void EndCpuSample(HWND hwnd) {
    if (!FinishTaskCpuSample())
        return;
    DebugLog(1, TEXT("CPU figures of [%d] tasks filled in."), TaskCount());
    if (CurrentPage == PAGE_TASKS)
        InvalidateRect(hwnd, nullptr, FALSE);
}

void LeaveProgram() {
    if (ResetNeeded) {
        if (ShowStringMessage(MainWindow, TEXT("String57ZT"), protocol::kZestaroTitle, MB_YESNO) ==
            IDYES) {
            DebugLog(1, TEXT("Settings need reset, flushing registry."));
            RegFlushKey(HKEY_CLASSES_ROOT);
            RegFlushKey(HKEY_LOCAL_MACHINE);
            RegFlushKey(HKEY_CURRENT_USER);
            DebugLog(1, TEXT("Done, going for reset."));
            ResetDevice();
        }
    }
    DestroyWindow(MainWindow);
}

void OnCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDM_HELP:
        LaunchProgram(TEXT("iexplore.exe"), MakeModulePath(TEXT(""), TEXT("help.html")));
        break;
    case IDM_ABOUT:
        if (AboutShown) {
            MessageBeep(MB_OK);
        } else {
            AboutShown = 1;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        break;
    case IDC_SOFTKEY_OK:
        if (AboutShown) {
            AboutShown = 0;
            InvalidateRect(hwnd, nullptr, TRUE);
        } else if (CurrentPage > PAGE_MAIN) {
            CurrentPage = PAGE_MAIN;
            LayoutPage(PAGE_MAIN, FALSE);
            InvalidateRect(hwnd, nullptr, TRUE);
        } else {
            LeaveProgram();
        }
        break;
    default:
        DefWindowProc(hwnd, WM_COMMAND, wParam, lParam);
        break;
    }
}

void OnCreate(HWND hwnd) {
    MainWindow = hwnd;
    SetCpuSampleWindow(hwnd);
    SHAddMenuBarResource(AppInstance, &MenuBarDefinition);
    SHMENUBARINFO bar;
    memset(&bar, 0, sizeof(bar));
    bar.cbSize = 36;
    bar.hwndParent = hwnd;
    bar.nToolBarId = IDM_MENU;
    bar.hInstRes = AppInstance;
    MenuBar = SHCreateMenuBar(&bar) ? bar.hwndMB : nullptr;
    DebugLog(1, TEXT("Menubar: 0x%X"), HandleValue(MenuBar));
    memset(&ActivateInfo, 0, sizeof(ActivateInfo));
    ActivateInfo.cbSize = 12;
    // The Back key comes to this window instead of the shell's default handling.
    SendMessage(SHFindMenuBar(hwnd), SHCMBM_OVERRIDEKEY, VK_TBACK,
                MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
}

// --- The steps of start-up, in the order ZestaroMain takes them ---

// The objects that exist before start-up: the string table and the
// registered refresh message; then the debug switch, and a warning when the
// registry database is damaged.
void LoadStartUpObjects() {
    WCHAR folder[MAX_PATH];
    StringCchCopy(folder, MAX_PATH, MakeInstallPath(ProductKey, TEXT(""), TEXT("")));
    LoadStringTable(folder);
    RegisterRefreshMessage();

    ReadDebugSwitch();
    DebugLog(1, TEXT("Zestaro app start."));
    WCHAR damagedRegistry[MAX_PATH];
    if (LogRegistryDamage(1, damagedRegistry)) {
        WCHAR text[2 * MAX_PATH];
        _snwprintf(text, 2 * MAX_PATH,
                   TEXT("The registry database %s is damaged. Zestaro runs with its defaults and "
                        "saves no settings; zreg recover rebuilds it."),
                   damagedRegistry);
        text[2 * MAX_PATH - 1] = 0;
        MessageBox(nullptr, text, protocol::kZestaroTitle, MB_OK | MB_ICONERROR);
    }
}

// What the pages are laid out for and the programs beside Zestaro: the
// screen, the system's original settings, the platform, the taskbar and
// whether the monitor runs.
void LookAtDevice() {
    ReadScreenSize();
    DebugLog(1, TEXT("Screen size=%dx%d."), ScreenWidth, ScreenHeight);

    // Not saved now (a damaged or read-only registry), they are saved at a
    // later start; until then the restore has nothing to put back.
    if (!LoadDefaultRegistryInfo())
        DebugLog(1, TEXT("original settings not saved"));
    DebugLog(1, TEXT("Platform: [%s]."),
             IsPocketPCPlatform() ? TEXT("POCKET PC") : TEXT("SMARTPHONE"));

    MeasureTaskbar();
    DebugLog(1, TEXT("Monitor running [%s]"), LookForMonitor() ? TEXT("YES") : TEXT("NO"));
}

// The window shows the main menu as soon as it can be drawn. The other
// pages, their skin images and the task database are set up after the
// first paint; the task page, whose list takes longest to build, last.
void PrepareMainMenu() {
    FinishLoadingMenuImages();
    CurrentPage = PAGE_MAIN;
    InitPageItems(PAGE_MAIN);
    InitPageContent(PAGE_MAIN);
    LayoutPage(PAGE_MAIN, FALSE);
    SHInitExtraControls();
}

// The main window, on the screen before the rest of the start takes the
// core; false when it could not be made.
bool CreateMainWindow(HINSTANCE instance, int showCommand) {
    WNDCLASS wc;
    memset(&wc, 0, sizeof(wc));
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = nullptr; // the program carries no icon resources here
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = protocol::kZestaroClass;
    if (!RegisterClass(&wc))
        return false;

    // Created hidden and shown once in its place above the menu bar: shown at
    // creation it was mapped and activated twice, and every time the device's
    // shell answered before the first paint could follow.
    HWND hwnd = CreateWindowEx(0, protocol::kZestaroClass, protocol::kZestaroTitle, 0,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                               nullptr, instance, nullptr);
    if (!hwnd)
        return false;
    FitAboveMenuBar(hwnd);
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    SetFocus(hwnd);
    platform::WaitDisplayDrawn();
    DebugLog(1, TEXT("Window [%s][%s] 0x%X created."), protocol::kZestaroClass,
             protocol::kZestaroTitle, HandleValue(hwnd));
    return true;
}

// Under the wait cursor, shown once the menu is: the other pages are laid
// out, the task list is built and its CPU sample begun (the sample ends on
// its timer, 200 ms on, from the message loop); the companions start and
// the refresh timer is set.
void SetUpOtherPages() {
    WaitCursor startUp;
    FinishLoadingPageImages();
    LoadTaskDatabase();
    for (int page = 0; page < PAGE_COUNT; page++) {
        if (page == PAGE_MAIN || page == PAGE_TASKS)
            continue;
        InitPageItems(page);
        InitPageContent(page);
        LayoutPage(page, FALSE);
    }
    InitPageItems(PAGE_TASKS);
    InitPageContent(PAGE_TASKS);
    LayoutPage(PAGE_TASKS, FALSE);
    StartCompanionsAtLaunch();

    DebugLog(1, TEXT("Refresh timer set [%d ms]"), REFRESH_PERIOD_MS);
    SetTimer(MainWindow, REFRESH_TIMER_ID, REFRESH_PERIOD_MS, nullptr);
}

int RunMessageLoop() {
    MSG msg;
    memset(&msg, 0, sizeof(msg));
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    DebugLog(1, TEXT("App terminating."));
    return (int)msg.wParam;
}

} // namespace

void DrawAboutScreen(HDC hdc) {
    RECT client = {0, 0, ScreenWidth, ScreenHeight};
    if (MainWindow)
        GetClientRect(MainWindow, &client);
    HBRUSH background = CreateSolidBrush(PageBackground);
    FillRect(hdc, &client, background);
    DeleteObject(background);

    RECT band = {0, 0, client.right - client.left, ScaleY(60)};
    DrawTextLine(hdc, AboutTitle, AboutText, protocol::kZestaroTitle, &band,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    WCHAR version[255];
    memset(version, 0, sizeof(version));
    // Read as the original did, with the DWORD type expected; the text is
    // shown whatever the result. The last character stays the terminator.
    ReadRegistryValue(HKEY_LOCAL_MACHINE, ProductKey, TEXT("Version"), REG_DWORD, version,
                      sizeof(version) - sizeof(WCHAR), sizeof(DWORD));
    version[254] = 0;
    if (version[0] == 0)
        StringCchCopy(version, 255, TEXT("2.0.Beta"));
    band = {0, 0, client.right - client.left, ScaleY(60)};
    DrawTextLine(hdc, AboutVersion, AboutText, version, &band, DT_CENTER | DT_BOTTOM);
}

void ResetDevice() {
    KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY)
        FreePageImages();
    LRESULT answer = 0;
    if (AnswerMainWindowMessage(hwnd, message, wParam, lParam, &ActivateInfo, &MenuBar, &answer))
        return answer;
    switch (message) {
    case WM_CREATE:
        OnCreate(hwnd);
        return 0;
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_SETTINGCHANGE:
        OnSettingChange(hwnd, wParam, lParam);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (!AboutShown)
            HandleKey(message, (int)wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (!AboutShown)
            HandleStylus(LOWORD(lParam), HIWORD(lParam), message == WM_LBUTTONDOWN);
        return 0;
    case WM_TIMER:
        if (wParam == CPU_SAMPLE_TIMER_ID)
            EndCpuSample(hwnd);
        else
            RefreshCpuFigures(hwnd);
        return 0;
    case WM_HOTKEY:
        if (HIWORD(lParam) == VK_TBACK)
            SHSendBackToFocusWindow(message, wParam, lParam);
        return 0;
    case WM_COMMAND:
        OnCommand(hwnd, wParam, lParam);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

int ZestaroMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    // The main menu's skin images are decoded beside the steps that follow;
    // its layout waits for them. A start that ends early (a second instance)
    // waits too, before the program's static objects go that the decoding
    // uses.
    StartLoadingPageImages();
    struct ImagesWaitedFor {
        ~ImagesWaitedFor() { FinishLoadingMenuImages(); }
    } imagesWaitedFor;
    LoadStartUpObjects();
    if (BringFirstInstanceForward(protocol::kZestaroClass, protocol::kZestaroTitle)) {
        DebugLog(1, TEXT("Duplicate instance found, set focus on first and exit. "));
        return 0;
    }
    AppInstance = instance;
    LookAtDevice();
    PrepareMainMenu();
    if (!CreateMainWindow(instance, showCommand))
        return 0;
    SetUpOtherPages();
    return RunMessageLoop();
}
