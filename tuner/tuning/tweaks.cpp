// Registry tweaks of the display, storage and extras pages, and the system's
// own values saved once per device so that one command can put them back.
//
// Every value is read with the well-formed readers of regvalues.h: a setting
// of the wrong type or size counts as missing, so only the values named
// below are ever written.
#include "tuning/tweaks.h"
#include "tuning/regvalues.h"
#include "companions/companions.h"
#include "pages/page.h"
#include "shell/app.h"

#include "support.h"

#include <cstring>

DWORD GlyphCacheLimit;
DWORD AnimateValue;
DWORD FatCacheSize;
DWORD ReplStoreCacheSize;
DWORD BrowserCacheLimit;
DWORD IETmpToStorage;
DWORD DisablePowerManagement;
WCHAR BrowserCacheFolder[MAX_PATH];
WCHAR CabOpenCommand[MAX_PATH] = u"wceload.exe \"%1\"";

namespace {

#define CAB_COMMAND_OFF TEXT("wceload.exe \"%1\"")
#define CAB_COMMAND_ON TEXT("wceload.exe \"%1\" /nodelete")

// In-memory copies that only the saving and the revert use.
DWORD FatEnableCache;
DWORD Irsir1PowerManagement;
DWORD Pptp1PowerManagement;
DWORD L2tp1PowerManagement;

// One system value and the product value that keeps its original.
struct SavedSetting {
    LPCWSTR productValue;
    HKEY root;
    LPCWSTR key;
    LPCWSTR value;       // "" is the key's default value
    DWORD dwordDefault;  // for DWORD settings
    LPCWSTR textDefault; // non-null for text settings
    DWORD* dwordCopy;
    WCHAR* textCopy;
};

// The saved values, in the order they are saved and put back.
const SavedSetting SavedSettings[] = {
    {TEXT("videolimit"), HKEY_LOCAL_MACHINE, GLYPHCACHE_KEY, TEXT("limit"), 8192, nullptr,
     &GlyphCacheLimit, nullptr},
    {TEXT("videoAnimate"), HKEY_LOCAL_MACHINE, GWE_KEY, TEXT("Animate"), 0, nullptr, &AnimateValue,
     nullptr},
    {TEXT("storperfEnableCache"), HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("EnableCache"), 0, nullptr,
     &FatEnableCache, nullptr},
    {TEXT("storperfCacheSize"), HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("CacheSize"), 0, nullptr,
     &FatCacheSize, nullptr},
    {TEXT("storperfReplStoreCacheSize"), HKEY_LOCAL_MACHINE, REPLSTORE_KEY,
     TEXT("ReplStoreCacheSize"), 0, nullptr, &ReplStoreCacheSize, nullptr},
    {TEXT("storperfCacheLimit"), HKEY_CURRENT_USER, BROWSER_CACHE_KEY, TEXT("CacheLimit"), 0,
     nullptr, &BrowserCacheLimit, nullptr},
    {TEXT("storperfCache"), HKEY_CURRENT_USER, BROWSER_FOLDERS_KEY, TEXT("Cache"), 0, TEXT(""),
     nullptr, BrowserCacheFolder},
    {TEXT("storperfCommand"), HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), 0, CAB_COMMAND_OFF,
     nullptr, CabOpenCommand},
    {TEXT("asyncMac1DisPwrMngmt"), HKEY_LOCAL_MACHINE, ASYNCMAC_KEY, TEXT("DisablePowerManagement"),
     1, nullptr, &DisablePowerManagement, nullptr},
    {TEXT("Irsir1DisPwrMngmt"), HKEY_LOCAL_MACHINE, TEXT("Comm\\Irsir1\\Parms\\"),
     TEXT("DisablePowerManagement"), 1, nullptr, &Irsir1PowerManagement, nullptr},
    {TEXT("PPTP1DisPwrMngmt"), HKEY_LOCAL_MACHINE, TEXT("Comm\\PPTP1\\Parms\\"),
     TEXT("DisablePowerManagement"), 1, nullptr, &Pptp1PowerManagement, nullptr},
    {TEXT("L2TP1DisPwrMngmt"), HKEY_LOCAL_MACHINE, TEXT("Comm\\L2TP1\\Parms\\"),
     TEXT("DisablePowerManagement"), 1, nullptr, &L2tp1PowerManagement, nullptr},
};
const int SavedSettingCount = sizeof(SavedSettings) / sizeof(SavedSettings[0]);
// The companions' first-run switches go between the CAB command and the
// power-management values.
const int FirstPowerSetting = 8;

// The four drivers whose power management the extras page switches.
const LPCWSTR PowerManagementKeys[] = {
    ASYNCMAC_KEY,
    TEXT("Comm\\Irsir1\\Parms\\"),
    TEXT("Comm\\PPTP1\\Parms\\"),
    TEXT("Comm\\L2TP1\\Parms\\"),
};

// Copies one setting between its system location and the product key:
// the default first, then the source's value when it has a well-formed one.
void CopySetting(const SavedSetting& s, bool toProduct) {
    HKEY fromRoot = toProduct ? s.root : HKEY_LOCAL_MACHINE;
    LPCWSTR fromKey = toProduct ? s.key : ProductKey;
    LPCWSTR fromValue = toProduct ? s.value : s.productValue;
    HKEY toRoot = toProduct ? HKEY_LOCAL_MACHINE : s.root;
    LPCWSTR toKey = toProduct ? ProductKey : s.key;
    LPCWSTR toValue = toProduct ? s.productValue : s.value;
    if (s.textDefault) {
        StringCchCopy(s.textCopy, MAX_PATH, s.textDefault);
        ReadTextSetting(fromRoot, fromKey, fromValue, s.textCopy, TRUE);
        WriteTextSetting(toRoot, toKey, toValue, s.textCopy);
    } else {
        *s.dwordCopy = s.dwordDefault;
        ReadDwordSetting(fromRoot, fromKey, fromValue, s.dwordCopy);
        WriteDwordSetting(toRoot, toKey, toValue, *s.dwordCopy);
    }
}

void WriteCompanionFirstRun() {
    WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("TrueShutKey"), 0);
    WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("PowerGauge"), 1);
}

// Whether the originals were saved. A marker that is there but malformed
// counts as set: saving again would overwrite the user's originals.
bool DefaultsSaved() {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG rc = platform::RegQueryValueAt(HKEY_LOCAL_MACHINE, ProductKey,
                                        TEXT("DefaultRegistrySaved"), &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return false;
    DWORD saved = 0;
    if (!ReadDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("DefaultRegistrySaved"), &saved))
        return true;
    return saved != 0;
}

// Whether a list item's switch is shown on: the state a toggle inverts.
bool ShownOn(int item) {
    return item >= 0 && item < MAX_ITEMS && Pages[CurrentPage].itemOn[item] != 0;
}

} // namespace

void LoadDefaultRegistryInfo() {
    DebugLog(1, TEXT("+LoadDefaultRegistryInfo call."));
    if (!DefaultsSaved()) {
        DebugLog(1, TEXT("write default"));
        for (int k = 0; k < SavedSettingCount; k++) {
            if (k == FirstPowerSetting)
                WriteCompanionFirstRun();
            CopySetting(SavedSettings[k], true);
        }
        WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("DefaultRegistrySaved"), 1);
    }
    DebugLog(1, TEXT("-LoadDefaultRegistryInfo done."));
}

void RevertToDefaultRegistryKeys() {
    DebugLog(1, TEXT("+RevertToDefaultRegistryKeys call."));
    // Without saved originals (the product key was deleted since the start)
    // the defaults would overwrite the system's real values.
    if (!DefaultsSaved()) {
        DebugLog(1, TEXT("no saved values, nothing restored"));
        DebugLog(1, TEXT("+RevertToDefaultRegistryKeys done."));
        return;
    }
    for (int k = 0; k < SavedSettingCount; k++) {
        if (k == FirstPowerSetting)
            WriteCompanionFirstRun();
        CopySetting(SavedSettings[k], false);
    }
    DebugLog(1, TEXT("+RevertToDefaultRegistryKeys done."));
}

void StepGlyphCacheLimit(int slot, BOOL up) {
    PageFocusSlot(slot);
    PageSetSlotImage(slot, IMG_BUTTONSMALL);
    ReadDwordSetting(HKEY_LOCAL_MACHINE, GLYPHCACHE_KEY, TEXT("limit"), &GlyphCacheLimit);
    // A limit that is none of the levels steps from the level the knob shows.
    int index = GlyphCacheKnobIndex(GlyphCacheLimit);
    if ((up && index == 3) || (!up && index == 0)) {
        MessageBeep(1);
        return;
    }
    index += up ? 1 : -1;
    GlyphCacheLimit = GlyphCacheLevels[index];
    WriteDwordSetting(HKEY_LOCAL_MACHINE, GLYPHCACHE_KEY, TEXT("limit"), GlyphCacheLimit);
    // Laid out again, the page puts the knob at the new level's place on the
    // track; the focus stays on the button.
    PageReload();
    PageFocusSlot(slot);
    ResetNeeded = 1;
}

void ToggleAnimation(int slot) {
    ReadDwordSetting(HKEY_LOCAL_MACHINE, GWE_KEY, TEXT("Animate"), &AnimateValue);
    // Any value but 0 counts as on (the switch shows off), so only 0 and 1
    // are ever written.
    AnimateValue = AnimateValue == 0 ? 1 : 0;
    WriteDwordSetting(HKEY_LOCAL_MACHINE, GWE_KEY, TEXT("Animate"), AnimateValue);
    PageSetSwitch(slot, -1, AnimateValue == 0);
    PageFocusSlot(slot);
    ResetNeeded = 1;
}

void ToggleStorageOption(int slot, int row, BYTE* redraw) {
    if (row < 0 || row >= MAX_ITEMS)
        return;
    DebugLog(1, TEXT("ToggleStorageOption [%d][%d]"), slot, row);
    BOOL on = !ShownOn(row);
    PageSetSwitch(slot, row - Pages[CurrentPage].list.firstVisible, on);
    switch (row) {
    case 0:
        FatEnableCache = on ? 1 : 0;
        FatCacheSize = on ? 4096 : 0;
        WriteDwordSetting(HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("EnableCache"), FatEnableCache);
        WriteDwordSetting(HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("CacheSize"), FatCacheSize);
        break;
    case 1:
        ReplStoreCacheSize = on ? 4096 : 0;
        WriteDwordSetting(HKEY_LOCAL_MACHINE, REPLSTORE_KEY, TEXT("ReplStoreCacheSize"),
                          ReplStoreCacheSize);
        break;
    case 2:
        BrowserCacheLimit = on ? 8192 : 0;
        WriteDwordSetting(HKEY_CURRENT_USER, BROWSER_CACHE_KEY, TEXT("CacheLimit"),
                          BrowserCacheLimit);
        break;
    case 4:
        IETmpToStorage = on ? 1 : 0;
        WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("storperfIETmpToStorage"),
                          IETmpToStorage);
        MoveIETempFilesToStorage(on);
        break;
    case 5:
        StringCchCopy(CabOpenCommand, MAX_PATH, on ? CAB_COMMAND_ON : CAB_COMMAND_OFF);
        WriteTextSetting(HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), CabOpenCommand);
        break;
    default:
        break;
    }
    ResetNeeded = 1;
    *redraw = 1;
}

void ToggleExtrasOption(int slot, int row, BYTE* redraw) {
    DebugLog(1, TEXT("ToggleExtrasOption [%d][%d]"), slot, row);
    PageFocusRowPart(slot, row, 0);
    int item = PageCursorItem();
    BOOL on = !ShownOn(item);
    PageSetSwitch(slot, row, on);
    bool hasSwitch = slot >= 0 && slot < MAX_SLOTS && Pages[CurrentPage].slots[slot].partCount >= 2;
    if (hasSwitch) {
        if (item == 2) {
            DisablePowerManagement = on ? 0 : 1;
            for (LPCWSTR key : PowerManagementKeys)
                WriteDwordSetting(HKEY_LOCAL_MACHINE, key, TEXT("DisablePowerManagement"),
                                  DisablePowerManagement);
            ResetNeeded = 1;
        } else if (item == 0) {
            SetTrueShutKey(on);
        } else if (item == 1) {
            SetPowerGauge(on);
        }
    }
    *redraw = 1;
}
