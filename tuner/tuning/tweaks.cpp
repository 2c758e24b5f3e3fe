// Registry tweaks of the display, storage and extras pages. The values the
// pages show are read here; saving, restoring and changing the settings
// only log their call so far.
#include "tuning/tweaks.h"
#include "pages/page_api.h"
#include "shell/app.h"

#include "support.h"

DWORD GlyphCacheLimit;
DWORD AnimateValue;
DWORD FatCacheSize;
DWORD ReplStoreCacheSize;
DWORD BrowserCacheLimit;
DWORD IETmpToStorage;
DWORD DisablePowerManagement;
WCHAR BrowserCacheFolder[MAX_PATH];
WCHAR CabOpenCommand[MAX_PATH] = u"wceload.exe \"%1\"";

void LoadDefaultRegistryInfo() {
    DebugLog(1, TEXT("+LoadDefaultRegistryInfo call."));
    DebugLog(1, TEXT("-LoadDefaultRegistryInfo done."));
}

void RevertToDefaultRegistryKeys() {
    DebugLog(1, TEXT("+RevertToDefaultRegistryKeys call."));
    DebugLog(1, TEXT("+RevertToDefaultRegistryKeys done."));
}

void StepGlyphCacheLimit(int slot, BOOL up) {
    DebugLog(1, TEXT("StepGlyphCacheLimit [%d][%d]"), slot, up);
    PageFocusSlot(slot);
    PageSetSlotImage(slot, IMG_BUTTONSMALL);
}

void ToggleAnimation(int slot) {
    DebugLog(1, TEXT("ToggleAnimation [%d]"), slot);
    PageFocusSlot(slot);
}

void ToggleStorageOption(int slot, int row, BYTE* redraw) {
    DebugLog(1, TEXT("ToggleStorageOption [%d][%d]"), slot, row);
    *redraw = 1;
}

void ToggleExtrasOption(int slot, int row, BYTE* redraw) {
    DebugLog(1, TEXT("ToggleExtrasOption [%d][%d]"), slot, row);
    PageFocusRowPart(slot, row, 0);
    *redraw = 1;
}

void MoveIETempFilesToStorage(BOOL toStorage) {
    DebugLog(1, TEXT("MoveIETempFilesToStorage [%d]"), toStorage);
}

void DeleteBrowserFiles() {
    DebugLog(1, TEXT("DeleteBrowserFiles"));
}
