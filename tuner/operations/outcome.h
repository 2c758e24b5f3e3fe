// What an operation did, for the page that started it to show: the
// operations change the device and never the screen.
#pragma once

#include "windows.h"

struct Outcome {
    // A setting changed that takes effect only after a soft reset.
    bool needsReset = false;
    // Nothing was changed, or not all of it: the default beep.
    bool refused = false;
    // The registry refused to store the change (damaged or read-only): the
    // setting keeps its stored value, and the page keeps what it showed.
    bool notSaved = false;
    // A text of the string table to tell the user ("String<n>ZT"), or null.
    const WCHAR* noticeKey = nullptr;
};
