// Zestaro's main window and the process-wide state of the shell.
#pragma once

#include "pages/window_state.h"
#include "protocol.h"
#include "windows.h"

// Menu and soft-key commands.
#define IDM_MENU 204
#define IDM_HELP 205
#define IDM_ABOUT 206
#define IDC_SOFTKEY_OK 30003
#define IDC_SOFTKEY_MENU 30005

#define REFRESH_TIMER_ID 1
#define REFRESH_PERIOD_MS 3500
// Ends the task page's CPU sample begun a moment before (taskops/taskview.h).
#define CPU_SAMPLE_TIMER_ID 2

extern HWND MenuBar;
extern BYTE AboutShown;

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The program: start-up, window, message loop. Returns the exit code.
int ZestaroMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
// Soft-resets the device through the device shell; returns only when it did not happen.
void ResetDevice();
void DrawAboutScreen(HDC hdc);
