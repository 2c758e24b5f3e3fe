// Small pieces of the programs' screens: the wait cursor while work runs,
// a string-table text in a message box, and the pages' background colour.
#pragma once

#include "windows.h"

// The grey behind every page of Zestaro and Benchmark and the about screen.
inline constexpr COLORREF PageBackground = RGB(201, 199, 199);

// The wait cursor, set and shown while the object lives; the cursor before
// it comes back at the end (or at End, once).
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void End();

  private:
    HCURSOR previous_;
    bool shown_;
};

// The messages that the main windows of Zestaro and Benchmark answer alike,
// with the soft-key bar `*menuBar` and the shell's record `activateInfo`:
// activation goes to the shell, the background is never erased (every
// pixel is painted), and at WM_DESTROY the bar goes with the window and the
// message loop is told to end. True, with the answer, for those; false for
// any other message.
bool AnswerMainWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                             SHACTIVATEINFO* activateInfo, HWND* menuBar, LRESULT* answer);

// The text of `textKey` ("String<n>ZT", at most 255 units) in a message box
// with the caption; returns the box's answer.
int ShowStringMessage(HWND owner, LPCWSTR textKey, LPCWSTR caption, UINT type);
