// PowerGaugeApp: a companion program shipped beside the suite. It shows the
// battery level as a thin strip along the top of the screen: the filled part
// is the charge left, green when the battery charges or the device runs on
// mains, amber when it drains, red below 20 percent; with no battery at all
// the strip is full: green on mains, grey when the host tells nothing. Its top-level window is of
// class "POWERGAUGEAPPTOPLVL", titled "PowerGaugeAppTopLvl"; it ends when that window is destroyed.
//
// The level comes from the host's power supplies (/sys/class/power_supply, or
// the folder named by ZESTARO_POWER_SUPPLY, which tests use) and is read again
// every minute.
#include "protocol.h"
#include "windows.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const WCHAR* const kClassName = protocol::kPowerGaugeClass;
const WCHAR* const kWindowTitle = protocol::kPowerGaugeTitle;
const int kStripHeight = 4;
const UINT kUpdateTimerId = 1;
const UINT kUpdatePeriodMs = 60000;

struct PowerStatus {
    bool hasBattery = false;
    bool charging = false; // charging, full, or on mains
    int percent = 100;     // charge left, 0..100
};

PowerStatus CurrentStatus;

std::string ReadLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

PowerStatus ReadPowerStatus() {
    const char* override = std::getenv("ZESTARO_POWER_SUPPLY");
    std::filesystem::path folder =
        override != nullptr && *override != 0 ? override : "/sys/class/power_supply";
    PowerStatus status;
    bool onMains = false;
    std::error_code ec;
    for (const auto& supply : std::filesystem::directory_iterator(folder, ec)) {
        std::string type = ReadLine(supply.path() / "type");
        if (type == "Mains" || type == "USB") {
            onMains = onMains || ReadLine(supply.path() / "online") == "1";
        } else if (type == "Battery" && !status.hasBattery) {
            std::string capacity = ReadLine(supply.path() / "capacity");
            if (capacity.empty())
                continue;
            status.hasBattery = true;
            status.percent = std::clamp(std::atoi(capacity.c_str()), 0, 100);
            std::string state = ReadLine(supply.path() / "status");
            status.charging = state == "Charging" || state == "Full";
        }
    }
    status.charging = status.charging || onMains;
    return status;
}

COLORREF StripColor(const PowerStatus& status) {
    if (!status.hasBattery)
        return status.charging ? RGB(0, 176, 0) : RGB(160, 160, 160);
    if (status.charging)
        return RGB(0, 176, 0);
    return status.percent < 20 ? RGB(224, 0, 0) : RGB(240, 160, 0);
}

// The whole drawing of the program: the strip across the window.
void PaintGauge(HDC hdc, const RECT& client, const PowerStatus& status) {
    int width = client.right - client.left;
    RECT filled = client;
    filled.right = client.left + width * status.percent / 100;
    RECT empty = client;
    empty.left = filled.right;
    HBRUSH fill = CreateSolidBrush(StripColor(status));
    HBRUSH rest = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(hdc, &filled, fill);
    FillRect(hdc, &empty, rest);
    DeleteObject(fill);
    DeleteObject(rest);
}

LRESULT CALLBACK PowerGaugeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CurrentStatus = ReadPowerStatus();
        SetTimer(window, kUpdateTimerId, kUpdatePeriodMs, nullptr);
        return 0;
    case WM_TIMER:
        CurrentStatus = ReadPowerStatus();
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC hdc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        PaintGauge(hdc, client, CurrentStatus);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        KillTimer(window, kUpdateTimerId);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = PowerGaugeWndProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    if (RegisterClass(&windowClass) == 0)
        return 0;
    int width = GetSystemMetrics(SM_CXSCREEN);
    // A strip that only shows: it never takes the focus from the program the
    // user works with, neither when it appears nor when tapped.
    HWND window =
        CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClassName, kWindowTitle, WS_POPUP, 0, 0,
                       width, kStripHeight, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 0;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    MSG message{};
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    return static_cast<int>(message.wParam);
}

int main() {
    return WinMain(GetModuleHandle(nullptr), nullptr, const_cast<LPWSTR>(u""), SW_SHOW);
}
