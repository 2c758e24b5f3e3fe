// Registry tweaks of the display, storage and extras pages, and the system's
// own values saved once per device so that one command can put them back.
//
// Every value is read with the well-formed readers of regvalues.h: a setting
// of the wrong type or size counts as missing, so only the values named
// below are ever written.
#include "tuning/tweaks.h"
#include "companions/companions.h"
#include "tuning/regvalues.h"

#include "support.h"

#include <cstring>
#include <cwchar>

const DWORD GlyphCacheLevels[4] = {4096, 8192, 16384, 32768};

namespace {

#define CAB_COMMAND_OFF TEXT("wceload.exe \"%1\"")
#define CAB_COMMAND_ON TEXT("wceload.exe \"%1\" /nodelete")

// One system value and the product value that keeps its original.
struct SavedSetting {
    LPCWSTR productValue;
    HKEY root;
    LPCWSTR key;
    LPCWSTR value;       // "" is the key's default value
    DWORD dwordDefault;  // for DWORD settings
    LPCWSTR textDefault; // non-null for text settings
};

// The saved values, in the order they are saved and put back.
const SavedSetting SavedSettings[] = {
    {TEXT("videolimit"), HKEY_LOCAL_MACHINE, GLYPHCACHE_KEY, TEXT("limit"), 8192, nullptr},
    {TEXT("videoAnimate"), HKEY_LOCAL_MACHINE, GWE_KEY, TEXT("Animate"), 0, nullptr},
    {TEXT("storperfEnableCache"), HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("EnableCache"), 0, nullptr},
    {TEXT("storperfCacheSize"), HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("CacheSize"), 0, nullptr},
    {TEXT("storperfReplStoreCacheSize"), HKEY_LOCAL_MACHINE, REPLSTORE_KEY,
     TEXT("ReplStoreCacheSize"), 0, nullptr},
    {TEXT("storperfCacheLimit"), HKEY_CURRENT_USER, BROWSER_CACHE_KEY, TEXT("CacheLimit"), 0,
     nullptr},
    {TEXT("storperfCache"), HKEY_CURRENT_USER, BROWSER_FOLDERS_KEY, TEXT("Cache"), 0, TEXT("")},
    {TEXT("storperfCommand"), HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), 0, CAB_COMMAND_OFF},
    {TEXT("asyncMac1DisPwrMngmt"), HKEY_LOCAL_MACHINE, ASYNCMAC_KEY, TEXT("DisablePowerManagement"),
     1, nullptr},
    {TEXT("Irsir1DisPwrMngmt"), HKEY_LOCAL_MACHINE, TEXT("Comm\\Irsir1\\Parms\\"),
     TEXT("DisablePowerManagement"), 1, nullptr},
    {TEXT("PPTP1DisPwrMngmt"), HKEY_LOCAL_MACHINE, TEXT("Comm\\PPTP1\\Parms\\"),
     TEXT("DisablePowerManagement"), 1, nullptr},
    {TEXT("L2TP1DisPwrMngmt"), HKEY_LOCAL_MACHINE, TEXT("Comm\\L2TP1\\Parms\\"),
     TEXT("DisablePowerManagement"), 1, nullptr},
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
// False when the registry refused the write.
bool CopySetting(const SavedSetting& s, bool toProduct) {
    HKEY fromRoot = toProduct ? s.root : HKEY_LOCAL_MACHINE;
    LPCWSTR fromKey = toProduct ? s.key : ProductKey;
    LPCWSTR fromValue = toProduct ? s.value : s.productValue;
    HKEY toRoot = toProduct ? HKEY_LOCAL_MACHINE : s.root;
    LPCWSTR toKey = toProduct ? ProductKey : s.key;
    LPCWSTR toValue = toProduct ? s.productValue : s.value;
    if (s.textDefault) {
        WCHAR text[MAX_PATH];
        StringCchCopy(text, MAX_PATH, s.textDefault);
        ReadTextSetting(fromRoot, fromKey, fromValue, text, TRUE);
        return WriteTextSetting(toRoot, toKey, toValue, text);
    }
    DWORD value = s.dwordDefault;
    ReadDwordSetting(fromRoot, fromKey, fromValue, &value);
    return WriteDwordSetting(toRoot, toKey, toValue, value);
}

bool WriteCompanionFirstRun() {
    bool shutKey = WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("TrueShutKey"), 0);
    bool gauge = WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("PowerGauge"), 1);
    return shutKey && gauge;
}

enum class Saved { No, Yes, Unreadable };

// Whether the originals were saved. A marker that is there but malformed
// counts as set: saving again would overwrite the user's originals. A
// registry that cannot be read (damaged) tells neither.
Saved DefaultsSaved() {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG rc = platform::RegQueryValueAt(HKEY_LOCAL_MACHINE, ProductKey,
                                        TEXT("DefaultRegistrySaved"), &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return Saved::No;
    if (rc != ERROR_SUCCESS)
        return Saved::Unreadable;
    DWORD saved = 0;
    if (!ReadDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("DefaultRegistrySaved"), &saved))
        return Saved::Yes;
    return saved != 0 ? Saved::Yes : Saved::No;
}

DWORD ReadDword(HKEY root, LPCWSTR key, LPCWSTR name) {
    DWORD value = 0;
    ReadDwordSetting(root, key, name, &value);
    return value;
}

bool CabCommandHasNoDelete() {
    // The whole stored text lands in the buffer whatever its type.
    WCHAR command[MAX_PATH] = CAB_COMMAND_OFF;
    DWORD limit = (DWORD)(wcsnlen(command, MAX_PATH - 1) + 1) * sizeof(WCHAR);
    ReadRegistryValue(HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), REG_SZ, command,
                      sizeof(command), limit);
    command[MAX_PATH - 1] = 0;
    DebugLog(1, TEXT("lstv %s"), command);
    return wcsstr(command, TEXT("/nodelete")) != nullptr;
}

} // namespace

const Setting FatCacheSetting = {
    HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("CacheSize"), 4096, 0, true, SettingAction::FatCache};
const Setting ReplStoreCacheSetting = {
    HKEY_LOCAL_MACHINE, REPLSTORE_KEY, TEXT("ReplStoreCacheSize"), 4096, 0, true,
    SettingAction::None};
const Setting BrowserCacheSetting = {
    HKEY_CURRENT_USER, BROWSER_CACHE_KEY, TEXT("CacheLimit"), 8192, 0, true, SettingAction::None};
const Setting TempFilesToCardSetting = {HKEY_LOCAL_MACHINE,
                                        ProductKey,
                                        TEXT("storperfIETmpToStorage"),
                                        1,
                                        0,
                                        true,
                                        SettingAction::TempFilesToCard};
const Setting CabNoDeleteSetting = {
    HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), 1, 0, true, SettingAction::CabNoDelete};
const Setting ShutKeySetting = {
    HKEY_LOCAL_MACHINE, ProductKey, TEXT("TrueShutKey"), 1, 0, false, SettingAction::ShutKeyApp};
const Setting PowerGaugeSetting = {
    HKEY_LOCAL_MACHINE, ProductKey, TEXT("PowerGauge"), 1, 0, false, SettingAction::PowerGaugeApp};
const Setting PowerManagementSetting = {
    HKEY_LOCAL_MACHINE,         ASYNCMAC_KEY, TEXT("DisablePowerManagement"), 0, 1, true,
    SettingAction::PowerDrivers};
const Setting AnimationSetting = {HKEY_LOCAL_MACHINE, GWE_KEY, TEXT("Animate"), 0, 1, true,
                                  SettingAction::None};

bool IsOn(const Setting& setting) {
    if (setting.action == SettingAction::CabNoDelete)
        return CabCommandHasNoDelete();
    DWORD value = ReadDword(setting.root, setting.key, setting.name);
    return setting.onValue == 0 ? value == 0 : value != 0;
}

// What goes with a switch is written first and the value it is read from
// last, so a write the registry refuses on the way leaves the switch reading
// as it was; its action runs only once the value is stored.
Outcome Set(const Setting& setting, bool on) {
    DWORD value = on ? setting.onValue : setting.offValue;
    Outcome outcome;
    bool stored = true;
    switch (setting.action) {
    case SettingAction::FatCache:
        stored =
            WriteDwordSetting(HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("EnableCache"), on ? 1 : 0) &&
            WriteDwordSetting(setting.root, setting.key, setting.name, value);
        break;
    case SettingAction::PowerDrivers:
        // The switch is read from the first driver's value.
        for (int k = 3; k >= 0 && stored; k--)
            stored =
                WriteDwordSetting(HKEY_LOCAL_MACHINE, PowerManagementKeys[k], setting.name, value);
        break;
    case SettingAction::TempFilesToCard: {
        stored = WriteDwordSetting(setting.root, setting.key, setting.name, value);
        if (!stored)
            break;
        Outcome moved = MoveIETempFilesToStorage(on);
        outcome.refused = moved.refused;
        outcome.noticeKey = moved.noticeKey;
        if (moved.notSaved) {
            // The folder stayed where it was: so does the switch.
            WriteDwordSetting(setting.root, setting.key, setting.name,
                              on ? setting.offValue : setting.onValue);
            stored = false;
        }
        break;
    }
    case SettingAction::CabNoDelete:
        stored = WriteTextSetting(setting.root, setting.key, setting.name,
                                  on ? CAB_COMMAND_ON : CAB_COMMAND_OFF);
        break;
    case SettingAction::ShutKeyApp:
    case SettingAction::PowerGaugeApp: {
        stored = WriteDwordSetting(setting.root, setting.key, setting.name, value);
        if (!stored)
            break;
        bool shutKey = setting.action == SettingAction::ShutKeyApp;
        void (*change)() = on ? (shutKey ? StartShutKeyApp : StartPowerGaugeApp)
                              : (shutKey ? StopShutKeyApp : StopPowerGaugeApp);
        change();
        break;
    }
    case SettingAction::None:
        stored = WriteDwordSetting(setting.root, setting.key, setting.name, value);
        break;
    }
    if (!stored)
        DebugLog(1, TEXT("setting %s not saved"), setting.name);
    outcome.notSaved = !stored;
    outcome.needsReset = stored && setting.needsReset;
    return outcome;
}

bool LoadDefaultRegistryInfo() {
    DebugLog(1, TEXT("+LoadDefaultRegistryInfo call."));
    Saved saved = DefaultsSaved();
    bool stored = saved == Saved::Yes;
    if (saved == Saved::No) {
        DebugLog(1, TEXT("write default"));
        stored = true;
        for (int k = 0; k < SavedSettingCount; k++) {
            if (k == FirstPowerSetting)
                stored = WriteCompanionFirstRun() && stored;
            stored = CopySetting(SavedSettings[k], true) && stored;
        }
        // Marked only when complete: the next start saves them again.
        if (stored)
            stored =
                WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("DefaultRegistrySaved"), 1);
    }
    DebugLog(1, TEXT("-LoadDefaultRegistryInfo done."));
    return stored;
}

Outcome RevertToDefaultRegistryKeys() {
    DebugLog(1, TEXT("+RevertToDefaultRegistryKeys call."));
    Outcome outcome;
    // Without saved originals (the product key was deleted since the start)
    // the defaults would overwrite the system's real values.
    Saved saved = DefaultsSaved();
    if (saved != Saved::Yes) {
        DebugLog(1, TEXT("no saved values, nothing restored"));
        DebugLog(1, TEXT("+RevertToDefaultRegistryKeys done."));
        outcome.notSaved = saved == Saved::Unreadable;
        return outcome;
    }
    // Each value that can be put back is, whatever the others do.
    bool stored = true;
    for (int k = 0; k < SavedSettingCount; k++) {
        if (k == FirstPowerSetting)
            stored = WriteCompanionFirstRun() && stored;
        stored = CopySetting(SavedSettings[k], false) && stored;
    }
    DebugLog(1, TEXT("+RevertToDefaultRegistryKeys done."));
    outcome.notSaved = !stored;
    outcome.needsReset = true;
    return outcome;
}

DWORD GlyphCacheLimit() {
    return ReadDword(HKEY_LOCAL_MACHINE, GLYPHCACHE_KEY, TEXT("limit"));
}

// The knob's place for a limit outside the four levels: a missing value (read
// as 0) stands at 8192, the system's default that the saved originals take
// for a missing limit; any other value at the largest level not above it,
// and at the left end below the smallest.
int GlyphCacheKnobIndex(DWORD limit) {
    if (limit == 0)
        return 1;
    int index = 0;
    for (int k = 0; k < 4; k++) {
        if (limit >= GlyphCacheLevels[k])
            index = k;
    }
    return index;
}

Outcome StepGlyphCacheLimit(bool up) {
    // A limit that is none of the levels steps from the level the knob shows.
    int index = GlyphCacheKnobIndex(GlyphCacheLimit());
    Outcome outcome;
    if ((up && index == 3) || (!up && index == 0)) {
        outcome.refused = true;
        return outcome;
    }
    index += up ? 1 : -1;
    outcome.notSaved = !WriteDwordSetting(HKEY_LOCAL_MACHINE, GLYPHCACHE_KEY, TEXT("limit"),
                                          GlyphCacheLevels[index]);
    outcome.needsReset = !outcome.notSaved;
    return outcome;
}
