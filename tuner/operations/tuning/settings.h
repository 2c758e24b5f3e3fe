// The switches of the display, storage and extras pages as rows of data:
// where each one's value lives, which values mean on and off, and what else
// switching it does. A page lists its rows as {label key, Setting}, reads
// what it shows with IsOn when it opens and changes it with Set.
#pragma once

#include "outcome.h"

#include "windows.h"

// What a switch does besides writing its value.
enum class SettingAction {
    None,
    FatCache,        // EnableCache follows CacheSize
    PowerDrivers,    // the same value for the four drivers' power management
    TempFilesToCard, // the browser's cache folder moves to a storage card and back
    CabNoDelete,     // the cabinet command's "/nodelete" (a text, not a DWORD)
    ShutKeyApp,      // the companion started or stopped with its switch
    PowerGaugeApp,
};

struct Setting {
    HKEY root;
    LPCWSTR key;
    LPCWSTR name;
    // The values written; a stored value counts as on when it is nonzero,
    // or, for a switch whose on value is 0, when it is 0.
    DWORD onValue;
    DWORD offValue;
    // The change takes effect after a soft reset.
    bool needsReset;
    SettingAction action;
};

// The product's switches.
extern const Setting FatCacheSetting;
extern const Setting ReplStoreCacheSetting;
extern const Setting BrowserCacheSetting;
extern const Setting TempFilesToCardSetting;
extern const Setting CabNoDeleteSetting;
extern const Setting ShutKeySetting;
extern const Setting PowerGaugeSetting;
extern const Setting PowerManagementSetting;
extern const Setting AnimationSetting;

// The stored state; a missing or malformed value counts as 0.
bool IsOn(const Setting& setting);
// Writes the state and does the switch's action; notSaved, with the stored
// state as it was and no action, when the registry refused the write.
Outcome Set(const Setting& setting, bool on);
