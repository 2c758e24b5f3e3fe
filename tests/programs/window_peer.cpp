// A device program for the window tests: opens top-level windows, answers
// registered messages and writes what happens to a log file, one line each.
//
//   window_peer --log FILE [--class C] [--title T] [--hidden] [--count N]
//               [--owned TITLE] [--delay MS] [--find CLASS TITLE] [--quiet-echo]
//
// "Peer Echo" (wParam, lParam): waits --delay ms, logs "echo W L" (not with
// --quiet-echo, for timing sends alone), returns W + L. "Peer Retitle" (N): the window takes the
// title "Peer Title N" and the call returns 1. "Peer Hang": sleeps 30 s. Destroying the
// first window ends the program with exit code 7; a loop that ends otherwise exits with the quit
// message's code.
#include "windows.h"
#include "peer_messages.h"
#include "wstr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string gLog;
UINT gEcho = 0;
UINT gHang = 0;
UINT gRetitle = 0;
int gDelay = 0;
bool gQuietEcho = false;
HWND gMain = nullptr;

void Log(const std::string& line) {
    if (FILE* f = fopen(gLog.c_str(), "a")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

std::string Hex(HWND hwnd) {
    char text[32];
    snprintf(text, sizeof text, "%lx",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd)));
    return text;
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == gEcho && gEcho) {
        if (gDelay > 0)
            usleep(useconds_t(gDelay) * 1000);
        if (!gQuietEcho)
            Log("echo " + std::to_string(wParam) + " " + std::to_string(lParam));
        return LRESULT(wParam) + lParam;
    }
    if (msg == gRetitle && gRetitle) {
        std::u16string title = u"Peer Title " + WideFromUtf8(std::to_string(wParam));
        return SetWindowText(hwnd, title.c_str()) ? 1 : 0;
    }
    if (msg == gHang && gHang) {
        Log("hang");
        sleep(30);
        return 1;
    }
    switch (msg) {
    case WM_DESTROY:
        if (hwnd == gMain) {
            Log("destroyed");
            PostQuitMessage(7);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        Log(std::string(msg == WM_LBUTTONDOWN ? "down " : "up ") + std::to_string(LOWORD(lParam)) +
            " " + std::to_string(HIWORD(lParam)));
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string className = "PEERWIN";
    std::string title = "Peer One";
    std::string owned;
    std::string findClass;
    std::string findTitle;
    bool hidden = false;
    int count = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool more = i + 1 < argc;
        if (arg == "--log" && more)
            gLog = argv[++i];
        else if (arg == "--class" && more)
            className = argv[++i];
        else if (arg == "--title" && more)
            title = argv[++i];
        else if (arg == "--owned" && more)
            owned = argv[++i];
        else if (arg == "--count" && more)
            count = atoi(argv[++i]);
        else if (arg == "--delay" && more)
            gDelay = atoi(argv[++i]);
        else if (arg == "--hidden")
            hidden = true;
        else if (arg == "--quiet-echo")
            gQuietEcho = true;
        else if (arg == "--find" && i + 2 < argc) {
            findClass = argv[++i];
            findTitle = argv[++i];
        }
    }
    gEcho = RegisterWindowMessage(peer_messages::kEcho);
    gRetitle = RegisterWindowMessage(peer_messages::kRetitle);
    gHang = RegisterWindowMessage(peer_messages::kHang);
    Log("echo-id " + std::to_string(gEcho));

    std::u16string wideClass = WideFromUtf8(className);
    WNDCLASS wc = {};
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = wideClass.c_str();
    if (!RegisterClass(&wc))
        return 2;
    DWORD style = hidden ? 0 : WS_VISIBLE;
    for (int i = 0; i < count; ++i) {
        std::u16string name = WideFromUtf8(count == 1 ? title : title + std::to_string(i));
        HWND hwnd =
            CreateWindowEx(0, wideClass.c_str(), name.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        if (!hwnd)
            return 3;
        if (!gMain)
            gMain = hwnd;
    }
    if (!owned.empty()) {
        std::u16string name = WideFromUtf8(owned);
        HWND hwnd = CreateWindowEx(0, wideClass.c_str(), name.c_str(), WS_VISIBLE, 20, 60, 100, 80,
                                   gMain, nullptr, nullptr, nullptr);
        Log("owned " + Hex(hwnd));
    }
    if (!findClass.empty()) {
        std::u16string c = WideFromUtf8(findClass);
        std::u16string t = WideFromUtf8(findTitle);
        Log("found " + Hex(FindWindow(c.c_str(), t.c_str())));
    }
    Log("ready " + Hex(gMain));

    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    Log("exit " + std::to_string(msg.wParam));
    return int(msg.wParam);
}
