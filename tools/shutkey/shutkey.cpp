// ShutKeyApp: a companion program shipped beside the suite. It owns one hidden
// top-level window of class "SHUTKEYAPP", titled "ShutKeyApp", by which
// Zestaro finds it and stops it; it ends when that window is destroyed.
#include "protocol.h"
#include "windows.h"

namespace {

const WCHAR* const kClassName = protocol::kShutKeyClass;
const WCHAR* const kWindowTitle = protocol::kShutKeyTitle;

LRESULT CALLBACK ShutKeyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = ShutKeyWndProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    if (RegisterClass(&windowClass) == 0)
        return 0;
    // Never shown.
    HWND window = CreateWindowEx(0, kClassName, kWindowTitle, 0, 0, 0, 0, 0, nullptr, nullptr,
                                 instance, nullptr);
    if (window == nullptr)
        return 0;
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
