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
void CopySetting(const SavedSetting& s, bool toProduct) {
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
        WriteTextSetting(toRoot, toKey, toValue, text);
    } else {
        DWORD value = s.dwordDefault;
        ReadDwordSetting(fromRoot, fromKey, fromValue, &value);
        WriteDwordSetting(toRoot, toKey, toValue, value);
    }
}

// A switch that keeps its own original, as a row of the table above.
SavedSetting OwnOriginal(const Setting& s) {
    return {s.savedAs, s.root, s.key, s.name, s.savedDefault, nullptr};
}

void WriteCompanionFirstRun() {
    WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("TrueShutKey"), 0);
    WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("PowerGauge"), 1);
}

// Whether the originals were saved. A marker that is there but malformed
// counts as set: saving again would overwrite the user's originals.
bool DefaultsSaved() {
    if (!SettingExists(HKEY_LOCAL_MACHINE, ProductKey, TEXT("DefaultRegistrySaved")))
        return false;
    DWORD saved = 0;
    if (!ReadDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("DefaultRegistrySaved"), &saved))
        return true;
    return saved != 0;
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

const Setting FatCacheSetting = {HKEY_LOCAL_MACHINE,
                                 FATFS_KEY,
                                 TEXT("CacheSize"),
                                 4096,
                                 0,
                                 true,
                                 SettingAction::FatCache,
                                 nullptr,
                                 0};
const Setting ReplStoreCacheSetting = {HKEY_LOCAL_MACHINE,
                                       REPLSTORE_KEY,
                                       TEXT("ReplStoreCacheSize"),
                                       4096,
                                       0,
                                       true,
                                       SettingAction::None,
                                       nullptr,
                                       0};
const Setting BrowserCacheSetting = {HKEY_CURRENT_USER,
                                     BROWSER_CACHE_KEY,
                                     TEXT("CacheLimit"),
                                     8192,
                                     0,
                                     true,
                                     SettingAction::None,
                                     nullptr,
                                     0};
const Setting TempFilesToCardSetting = {HKEY_LOCAL_MACHINE,
                                        ProductKey,
                                        TEXT("storperfIETmpToStorage"),
                                        1,
                                        0,
                                        true,
                                        SettingAction::TempFilesToCard,
                                        nullptr,
                                        0};
const Setting CabNoDeleteSetting = {
    HKEY_CLASSES_ROOT,          CAB_COMMAND_KEY, TEXT(""), 1, 0, true,
    SettingAction::CabNoDelete, nullptr,         0};
const Setting ShutKeySetting = {HKEY_LOCAL_MACHINE,
                                ProductKey,
                                TEXT("TrueShutKey"),
                                1,
                                0,
                                false,
                                SettingAction::ShutKeyApp,
                                nullptr,
                                0};
const Setting PowerGaugeSetting = {HKEY_LOCAL_MACHINE,
                                   ProductKey,
                                   TEXT("PowerGauge"),
                                   1,
                                   0,
                                   false,
                                   SettingAction::PowerGaugeApp,
                                   nullptr,
                                   0};
const Setting PowerManagementSetting = {HKEY_LOCAL_MACHINE,
                                        ASYNCMAC_KEY,
                                        TEXT("DisablePowerManagement"),
                                        0,
                                        1,
                                        true,
                                        SettingAction::PowerDrivers,
                                        nullptr,
                                        0};
const Setting AnimationSetting = {
    HKEY_LOCAL_MACHINE, GWE_KEY, TEXT("Animate"), 0, 1, true, SettingAction::None, nullptr, 0};

bool IsOn(const Setting& setting) {
    if (setting.action == SettingAction::CabNoDelete)
        return CabCommandHasNoDelete();
    DWORD value = ReadDword(setting.root, setting.key, setting.name);
    return setting.onValue == 0 ? value == 0 : value != 0;
}

Outcome Set(const Setting& setting, bool on) {
    DWORD value = on ? setting.onValue : setting.offValue;
    Outcome outcome;
    outcome.needsReset = setting.needsReset;
    switch (setting.action) {
    case SettingAction::FatCache:
        WriteDwordSetting(HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("EnableCache"), on ? 1 : 0);
        WriteDwordSetting(setting.root, setting.key, setting.name, value);
        break;
    case SettingAction::PowerDrivers:
        for (LPCWSTR key : PowerManagementKeys)
            WriteDwordSetting(HKEY_LOCAL_MACHINE, key, setting.name, value);
        break;
    case SettingAction::TempFilesToCard: {
        WriteDwordSetting(setting.root, setting.key, setting.name, value);
        Outcome moved = MoveIETempFilesToStorage(on);
        outcome.refused = moved.refused;
        outcome.noticeKey = moved.noticeKey;
        break;
    }
    case SettingAction::CabNoDelete:
        WriteTextSetting(setting.root, setting.key, setting.name,
                         on ? CAB_COMMAND_ON : CAB_COMMAND_OFF);
        break;
    case SettingAction::ShutKeyApp:
    case SettingAction::PowerGaugeApp: {
        WriteDwordSetting(setting.root, setting.key, setting.name, value);
        bool shutKey = setting.action == SettingAction::ShutKeyApp;
        void (*change)() = on ? (shutKey ? StartShutKeyApp : StartPowerGaugeApp)
                              : (shutKey ? StopShutKeyApp : StopPowerGaugeApp);
        change();
        break;
    }
    case SettingAction::None:
        WriteDwordSetting(setting.root, setting.key, setting.name, value);
        break;
    }
    return outcome;
}

void LoadDefaultRegistryInfo(const Setting* const* own, int ownCount) {
    DebugLog(1, TEXT("+LoadDefaultRegistryInfo call."));
    if (!DefaultsSaved()) {
        DebugLog(1, TEXT("write default"));
        for (int k = 0; k < SavedSettingCount; k++) {
            if (k == FirstPowerSetting)
                WriteCompanionFirstRun();
            CopySetting(SavedSettings[k], true);
        }
        for (int k = 0; k < ownCount; k++)
            CopySetting(OwnOriginal(*own[k]), true);
        WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("DefaultRegistrySaved"), 1);
    }
    DebugLog(1, TEXT("-LoadDefaultRegistryInfo done."));
}

void RevertToDefaultRegistryKeys(const Setting* const* own, int ownCount) {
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
    for (int k = 0; k < ownCount; k++)
        CopySetting(OwnOriginal(*own[k]), false);
    DebugLog(1, TEXT("+RevertToDefaultRegistryKeys done."));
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
    WriteDwordSetting(HKEY_LOCAL_MACHINE, GLYPHCACHE_KEY, TEXT("limit"), GlyphCacheLevels[index]);
    outcome.needsReset = true;
    return outcome;
}
