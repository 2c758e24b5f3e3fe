// Zestaro on a device, with the page geometry Zestaro computes computed
// here the same way, so that a test can tap a page's slots by name.
#pragma once

#include "zestaro_device.h"

#include "windows.h"

#include <initializer_list>

namespace testing_support {

// Zestaro's process-wide state as at load, in this test process: blank page
// records on the main menu, no window, no reset asked for, an empty task
// list, and the scale factors of a 240 x 320 screen (whose size and taskbar
// height are set too).
void ResetTunerState();

// Zestaro's pages driven in this test process, as its window would:
// every page set up as start-up does, then `page` on screen; a key pressed
// and released; a tap at the centre of a rectangle.
void OpenPage(int page);
void PressKey(int key);
void TapCentre(const RECT& r);

class ZestaroPagesOnDevice : public ZestaroDevice {
  public:
    // Lays out the pages as Zestaro does on a screen of this size below the
    // taskbar it logged (StartZestaro first), with the installed skin's image
    // sizes; the main menu is the current page. The size comes from the
    // test, not from a display: a test program keeps the display it first
    // connected to.
    void LoadLayout(int width, int height, std::initializer_list<int> pages);
    // Lays out the task page for the last task list Zestaro logged.
    void LayOutTaskPage();
    // Taps the centre of a slot, or of a part of a slot, of a laid-out page.
    void TapSlot(int page, int slot);
    void TapPart(int page, int slot, int part);
};

} // namespace testing_support
