// The registry tweaks, their saved originals and the browser's files, run in
// this process against a fresh device: its real registry and its files.
#include "pages/page.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "device.h"
#include "metrics.h"
#include "support.h"

#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"
#include "zestaro_pages.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::ReadFile;
using testing_support::RunTool;
using testing_support::Spawn;
using testing_support::TestDevice;
using testing_support::ToolResult;
using testing_support::WaitExit;
using testing_support::WaitFor;

namespace {

// Sentinel that Dword returns when a value is absent or is not a 4-byte REG_DWORD. Tests compare
// against it to show that a value is missing, for example TrueShutKey after the product key has
// been deleted.
const DWORD Missing = 0xDEADBEEF;
#define HKLM HKEY_LOCAL_MACHINE
#define HKCU HKEY_CURRENT_USER
#define HKCR HKEY_CLASSES_ROOT
// The CAB open command in its two stored forms. The storage page's CAB row switches between them,
// and the /nodelete form is the one that reads as on.
#define COMMAND_OFF u"wceload.exe \"%1\""
#define COMMAND_ON u"wceload.exe \"%1\" /nodelete"
// The four driver keys whose DisablePowerManagement value is saved at first start, restored on
// revert and switched as one by the power row.
const WCHAR* const PowerKeys[] = {u"Comm\\AsyncMac1\\Parms\\", u"Comm\\Irsir1\\Parms\\",
                                  u"Comm\\PPTP1\\Parms\\", u"Comm\\L2TP1\\Parms\\"};
using namespace display_page;
// The browser cache folder of an installed factory device. The first start saves it as
// storperfCache, and revert writes it back.
const WCHAR FactoryCache[] = u"\\Windows\\Profiles\\guest\\Temporary Internet Files";

// A value's type and bytes exactly as stored. The defaulted == compares both, so a test can prove
// a value is bit-for-bit unchanged. A missing value reads as REG_NONE with no bytes.
struct Raw {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    bool operator==(const Raw&) const = default;
};

// Reads in two steps: the first query has a null buffer and only learns the size, and the second
// fills a buffer of that size. If the first query fails, for a missing key or value, the result is
// an empty Raw. The second call's status is not looked at.
Raw ReadRaw(HKEY root, const WCHAR* key, const WCHAR* name) {
    Raw raw;
    DWORD size = 0;
    if (platform::RegQueryValueAt(root, key, name, &raw.type, nullptr, &size) != ERROR_SUCCESS)
        return Raw{};
    raw.bytes.resize(size);
    platform::RegQueryValueAt(root, key, name, &raw.type, raw.bytes.data(), &size);
    return raw;
}

// ASSERT_TRUE inside a helper returns only from the helper. gtest records the failure, but the
// calling test keeps running.
void WriteRaw(HKEY root, const WCHAR* key, const WCHAR* name, DWORD type, const void* data,
              DWORD size) {
    ASSERT_TRUE(WriteRegistryValue(root, key, name, type, data, size));
}

// Only a REG_DWORD of exactly 4 bytes counts. A string, or a 2-byte DWORD as planted by the
// malformed cases, gives Missing.
DWORD Dword(HKEY root, const WCHAR* key, const WCHAR* name) {
    Raw raw = ReadRaw(root, key, name);
    if (raw.type != REG_DWORD || raw.bytes.size() != 4)
        return Missing;
    DWORD value;
    memcpy(&value, raw.bytes.data(), 4);
    return value;
}

void SetDword(HKEY root, const WCHAR* key, const WCHAR* name, DWORD value) {
    WriteRaw(root, key, name, REG_DWORD, &value, sizeof(value));
}

// A REG_SZ as stored, without its terminator; "<none>" when it is no REG_SZ.
std::u16string Text(HKEY root, const WCHAR* key, const WCHAR* name) {
    Raw raw = ReadRaw(root, key, name);
    if (raw.type != REG_SZ)
        return u"<none>";
    // Byte count halved into UTF-16 units, so an odd trailing byte is dropped.
    std::u16string text(raw.bytes.size() / 2, u'\0');
    memcpy(text.data(), raw.bytes.data(), text.size() * 2);
    // Every trailing NUL is stripped, so a value stored with or without its terminator reads the
    // same. For example, the 19-unit command written without one compares equal to its source
    // string.
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

void SetText(HKEY root, const WCHAR* key, const WCHAR* name, const std::u16string& text) {
    // The byte count includes the terminator: "77" is stored as (2 + 1) * 2 = 6 bytes.
    WriteRaw(root, key, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * 2));
}

// The saved originals, the marker DefaultRegistrySaved and the companion switches all live under
// ProductKey.
DWORD Product(const WCHAR* name) {
    return Dword(HKLM, ProductKey, name);
}

// Each test gets its own TestDevice through dev. SetUp clears the tuner's in-process state and
// turns on DebugEnabled so the code under test writes the log that Log() reads. Tests that build a
// second device call SetUp again by hand to start clean.
class Tweaks : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::ResetTunerState();
        DebugEnabled = 1;
    }
    void TearDown() override { DebugEnabled = 0; }

    // The device as the installer leaves a new one: the factory settings.
    void InstallFactoryDevice() {
        // Runs the installer tool against the device folder. An exit status of 0 and a glyph cache
        // limit of 8192 together are taken as proof that the factory settings are in place.
        auto result = RunTool(BuildPath("tools/install/zinstall").string(),
                              {"--device", dev.folder().string()});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(Dword(HKLM, GLYPHCACHE_KEY, u"limit"), 8192u);
    }

    // The tuner's debug log, written to the device root while DebugEnabled is set.
    std::string Log() { return ReadFile(dev.root() / "ZT.gui.txt"); }

    TestDevice dev;
};

// --- Saving the originals ---

TEST_F(Tweaks, FirstStartSavesTheFactoryValuesAndTheCompanionSwitches) {
    InstallFactoryDevice();
    // The first call on a device without the marker copies every system setting into the product
    // key under its own name.
    LoadDefaultRegistryInfo();
    struct {
        const WCHAR* name;
        DWORD value;
    } dwords[] = {
        {u"videolimit", 8192},
        {u"videoAnimate", 1},
        {u"storperfEnableCache", 0},
        {u"storperfCacheSize", 0},
        {u"storperfReplStoreCacheSize", 0},
        {u"storperfCacheLimit", 0},
        {u"asyncMac1DisPwrMngmt", 1},
        {u"Irsir1DisPwrMngmt", 1},
        {u"PPTP1DisPwrMngmt", 1},
        {u"L2TP1DisPwrMngmt", 1},
        {u"TrueShutKey", 0},
        {u"PowerGauge", 1},
        {u"DefaultRegistrySaved", 1},
    };
    // Each saved DWORD is checked by name. The streamed name shows which entry failed.
    for (const auto& d : dwords)
        EXPECT_EQ(Product(d.name), d.value) << Utf8FromWide(d.name);
    EXPECT_EQ(Text(HKLM, ProductKey, u"storperfCache"), FactoryCache);
    EXPECT_EQ(Text(HKLM, ProductKey, u"storperfCommand"), COMMAND_OFF);
    // The log line shows that the save path ran, rather than the values already being present.
    EXPECT_NE(Log().find("write default"), std::string::npos);
    // Saving the originals alone must not ask for a reset.
    EXPECT_EQ(ResetNeeded, 0);
}

// Every setting missing or malformed: a string where a DWORD belongs, a
// 2-byte DWORD, a DWORD where a string belongs. Each saves its default.
TEST_F(Tweaks, MissingOrMalformedSystemValuesSaveTheDefaults) {
    // Each case plants a bad registry before the save. The lambdas capture nothing, so they
    // convert to the plain function pointer in plant.
    struct Case {
        const char* what;
        void (*plant)();
    } cases[] = {
        {"missing", [] {}},
        {"strings in DWORDs, a DWORD in the strings",
         [] {
             for (auto [root, key, name] : {std::tuple{HKLM, GLYPHCACHE_KEY, u"limit"},
                                            {HKLM, GWE_KEY, u"Animate"},
                                            {HKLM, FATFS_KEY, u"EnableCache"},
                                            {HKLM, FATFS_KEY, u"CacheSize"},
                                            {HKLM, REPLSTORE_KEY, u"ReplStoreCacheSize"},
                                            {HKCU, BROWSER_CACHE_KEY, u"CacheLimit"},
                                            {HKLM, PowerKeys[0], u"DisablePowerManagement"},
                                            {HKLM, PowerKeys[3], u"DisablePowerManagement"}})
                 SetText(root, key, name, u"77");
             // The reverse mismatch: DWORDs where the cache folder and the CAB command strings
             // belong.
             SetDword(HKCU, BROWSER_FOLDERS_KEY, u"Cache", 0x41);
             SetDword(HKCR, CAB_COMMAND_KEY, u"", 0x41);
         }},
        {"2-byte DWORDs",
         [] {
             WORD small = 0x7777;
             for (auto [root, key, name] : {std::tuple{HKLM, GLYPHCACHE_KEY, u"limit"},
                                            {HKLM, GWE_KEY, u"Animate"},
                                            {HKLM, FATFS_KEY, u"CacheSize"},
                                            {HKLM, PowerKeys[1], u"DisablePowerManagement"}})
                 WriteRaw(root, key, name, REG_DWORD, &small, sizeof(small));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice fresh; // a registry without any of the settings
        c.plant();
        LoadDefaultRegistryInfo();
        EXPECT_EQ(Product(u"videolimit"), 8192u);
        // With the value missing or malformed the default is 0, while a factory device gives 1
        // (see the first test).
        EXPECT_EQ(Product(u"videoAnimate"), 0u);
        EXPECT_EQ(Product(u"storperfEnableCache"), 0u);
        EXPECT_EQ(Product(u"storperfCacheSize"), 0u);
        EXPECT_EQ(Product(u"storperfReplStoreCacheSize"), 0u);
        EXPECT_EQ(Product(u"storperfCacheLimit"), 0u);
        // A missing or non-string cache folder is saved as an empty string, not as the factory
        // folder.
        EXPECT_EQ(Text(HKLM, ProductKey, u"storperfCache"), u"");
        EXPECT_EQ(Text(HKLM, ProductKey, u"storperfCommand"), COMMAND_OFF);
        for (const WCHAR* name : {u"asyncMac1DisPwrMngmt", u"Irsir1DisPwrMngmt",
                                  u"PPTP1DisPwrMngmt", u"L2TP1DisPwrMngmt"})
            EXPECT_EQ(Product(name), 1u) << Utf8FromWide(name);
        EXPECT_EQ(Product(u"DefaultRegistrySaved"), 1u);
    }
}

// Texts as they are stored: an unterminated one ends with its data, one of
// 300 units is cut to the 259 of the buffer, never past it.
TEST_F(Tweaks, UnterminatedAndOverlongTextsAreSavedWithinTheBuffer) {
    std::u16string command = u"wceload.exe \"%1\" /q";
    // Written without a terminator: the byte count is the 19 units times 2.
    WriteRaw(HKCR, CAB_COMMAND_KEY, u"", REG_SZ, command.data(), DWORD(command.size() * 2));
    // 300 units in all: one backslash plus 299.
    std::u16string longFolder = u"\\" + std::u16string(299, u'c');
    SetText(HKCU, BROWSER_FOLDERS_KEY, u"Cache", longFolder);
    LoadDefaultRegistryInfo();
    EXPECT_EQ(Text(HKLM, ProductKey, u"storperfCommand"), command);
    // Only the first 259 units are saved.
    EXPECT_EQ(Text(HKLM, ProductKey, u"storperfCache"), longFolder.substr(0, 259));
}

TEST_F(Tweaks, LaterStartsNeverOverwriteTheSavedValues) {
    InstallFactoryDevice();
    LoadDefaultRegistryInfo();
    // The raw snapshot checks type and bytes, not only the number.
    Raw before = ReadRaw(HKLM, ProductKey, u"videolimit");
    // The user changes every setting...
    SetDword(HKLM, GLYPHCACHE_KEY, u"limit", 32768);
    SetDword(HKLM, GWE_KEY, u"Animate", 0);
    SetDword(HKLM, FATFS_KEY, u"CacheSize", 4096);
    SetText(HKCU, BROWSER_FOLDERS_KEY, u"Cache", u"Storage Card\\Temporary Internet Files");
    SetText(HKCR, CAB_COMMAND_KEY, u"", COMMAND_ON);
    for (const WCHAR* key : PowerKeys)
        SetDword(HKLM, key, u"DisablePowerManagement", 0);
    SetDword(HKLM, ProductKey, u"TrueShutKey", 1);
    // ...and starts again; a malformed marker counts as set as well.
    LoadDefaultRegistryInfo();
    SetText(HKLM, ProductKey, u"DefaultRegistrySaved", u"1");
    LoadDefaultRegistryInfo();
    EXPECT_EQ(ReadRaw(HKLM, ProductKey, u"videolimit"), before);
    EXPECT_EQ(Product(u"videoAnimate"), 1u);
    EXPECT_EQ(Product(u"storperfCacheSize"), 0u);
    EXPECT_EQ(Text(HKLM, ProductKey, u"storperfCache"), FactoryCache);
    EXPECT_EQ(Text(HKLM, ProductKey, u"storperfCommand"), COMMAND_OFF);
    EXPECT_EQ(Product(u"L2TP1DisPwrMngmt"), 1u);
    // TrueShutKey keeps the user's 1 because the save did not run again.
    EXPECT_EQ(Product(u"TrueShutKey"), 1u);
}

TEST_F(Tweaks, RevertRestoresEachSystemValueWithA259UnitCacheFolder) {
    InstallFactoryDevice();
    // 1 + 258 = 259 units, the longest folder the save keeps whole.
    std::u16string folder = u"\\" + std::u16string(258, u'f');
    SetText(HKCU, BROWSER_FOLDERS_KEY, u"Cache", folder);
    // Set before the save, so revert must return 1234 and not a fixed default.
    SetDword(HKLM, FATFS_KEY, u"CacheSize", 1234);
    LoadDefaultRegistryInfo();

    SetDword(HKLM, GLYPHCACHE_KEY, u"limit", 4096);
    SetDword(HKLM, GWE_KEY, u"Animate", 0);
    SetDword(HKLM, FATFS_KEY, u"EnableCache", 1);
    SetDword(HKLM, FATFS_KEY, u"CacheSize", 4096);
    SetDword(HKLM, REPLSTORE_KEY, u"ReplStoreCacheSize", 4096);
    SetDword(HKCU, BROWSER_CACHE_KEY, u"CacheLimit", 8192);
    SetText(HKCU, BROWSER_FOLDERS_KEY, u"Cache", u"Storage Card\\");
    SetText(HKCR, CAB_COMMAND_KEY, u"", COMMAND_ON);
    for (const WCHAR* key : PowerKeys)
        SetDword(HKLM, key, u"DisablePowerManagement", 0);
    SetDword(HKLM, ProductKey, u"TrueShutKey", 1);
    SetDword(HKLM, ProductKey, u"PowerGauge", 0);

    // Every value below is changed away from its saved original before the revert runs.
    RevertToDefaultRegistryKeys();
    EXPECT_EQ(Dword(HKLM, GLYPHCACHE_KEY, u"limit"), 8192u);
    EXPECT_EQ(Dword(HKLM, GWE_KEY, u"Animate"), 1u);
    EXPECT_EQ(Dword(HKLM, FATFS_KEY, u"EnableCache"), 0u);
    EXPECT_EQ(Dword(HKLM, FATFS_KEY, u"CacheSize"), 1234u);
    EXPECT_EQ(Dword(HKLM, REPLSTORE_KEY, u"ReplStoreCacheSize"), 0u);
    EXPECT_EQ(Dword(HKCU, BROWSER_CACHE_KEY, u"CacheLimit"), 0u);
    EXPECT_EQ(Text(HKCU, BROWSER_FOLDERS_KEY, u"Cache"), folder);
    EXPECT_EQ(Text(HKCR, CAB_COMMAND_KEY, u""), COMMAND_OFF);
    for (const WCHAR* key : PowerKeys)
        EXPECT_EQ(Dword(HKLM, key, u"DisablePowerManagement"), 1u) << Utf8FromWide(key);
    EXPECT_EQ(Product(u"TrueShutKey"), 0u);
    EXPECT_EQ(Product(u"PowerGauge"), 1u);
    // Revert leaves the marker set, so a later start still does not save again.
    EXPECT_EQ(Product(u"DefaultRegistrySaved"), 1u);
}

// The product key deleted while the program runs: nothing to restore from,
// so nothing is written over the system's values.
TEST_F(Tweaks, RevertWithoutTheProductKeyChangesNothing) {
    InstallFactoryDevice();
    LoadDefaultRegistryInfo();
    // Deleting the product key removes every saved original at once.
    ASSERT_EQ(RegDeleteKey(HKLM, ProductKey), ERROR_SUCCESS);
    SetDword(HKLM, GLYPHCACHE_KEY, u"limit", 32768);
    RevertToDefaultRegistryKeys();
    EXPECT_EQ(Dword(HKLM, GLYPHCACHE_KEY, u"limit"), 32768u);
    // The browser folder is still the factory one, so revert wrote nothing from defaults either.
    EXPECT_EQ(Text(HKCU, BROWSER_FOLDERS_KEY, u"Cache"), FactoryCache);
    // Revert does not recreate the product key or its switches.
    EXPECT_EQ(Product(u"TrueShutKey"), Missing);
}

// --- The display page ---

TEST_F(Tweaks, GlyphCacheStepsWriteOnlyTheFourLevels) {
    // Uses 1 as a table marker; no case expects 1 to be written. The levels are 4096, 8192, 16384
    // and 32768, at knob index 0 to 3. The table shows a stored value counted as a level and then
    // stepped. For example, 10000 acts as 8192, so plus writes 16384 (index 2) and minus writes
    // 4096. A missing, string or 2-byte value also acts as 8192. A step past either end writes
    // nothing.
    const DWORD Untouched = 1; // the stored value stays as it was
    struct Case {
        const char* stored; // "-" missing, "s" a string, "w" a 2-byte DWORD, else a number
        bool up;
        DWORD written; // or Untouched
        int knobIndex; // -1 when the knob does not move
    } cases[] = {
        {"-", true, 16384, 2},      {"-", false, 4096, 0},          {"32768", true, Untouched, -1},
        {"32768", false, 16384, 2}, {"4096", false, Untouched, -1}, {"4096", true, 8192, 1},
        {"10000", true, 16384, 2},  {"10000", false, 4096, 0},      {"100", false, Untouched, -1},
        {"100", true, 8192, 1},     {"65536", true, Untouched, -1}, {"65536", false, 16384, 2},
        {"s", true, 16384, 2},      {"w", false, 4096, 0},
    };
    // Skin sizes that the layout reads. They are set once, before any case lays out the page.
    for (auto [image, width] :
         {std::pair{IMG_SLIDER, 16}, {IMG_SLIDERBAR, 360}, {IMG_BUTTONSMALL, 28}})
        SkinImages[image].header.bmWidth = SkinImages[image].header.bmHeight = width;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << (c.up ? " +" : " -"));
        TestDevice fresh;
        // gtest ran SetUp only once for the test, so the tuner state is cleared by hand for each
        // fresh device.
        SetUp();
        // A 240 by 320 screen with a 26-pixel taskbar gives the layout whose track is checked as
        // 120 wide below.
        ScreenWidth = 240;
        ScreenHeight = 320;
        TaskbarHeight = 26;
        if (c.stored[0] == 's') {
            SetText(HKLM, GLYPHCACHE_KEY, u"limit", u"32768");
        } else if (c.stored[0] == 'w') {
            // A 2-byte REG_DWORD, which Dword reads as Missing.
            WORD small = 0x8000;
            WriteRaw(HKLM, GLYPHCACHE_KEY, u"limit", REG_DWORD, &small, 2);
        } else if (c.stored[0] != '-') {
            SetDword(HKLM, GLYPHCACHE_KEY, u"limit", DWORD(atoi(c.stored)));
        }
        CurrentPage = PAGE_DISPLAY;
        InitPageContent(PAGE_DISPLAY);
        LayoutPage(PAGE_DISPLAY, FALSE);
        Page& p = Pages[PAGE_DISPLAY];
        // The knob's position is kept so an untouched case can show the knob did not move.
        RECT knobBefore = p.slots[SLOT_KNOB].rect;
        Raw before = ReadRaw(HKLM, GLYPHCACHE_KEY, u"limit");
        int slot = c.up ? SLOT_PLUS : SLOT_MINUS;
        p.focusedSlot = slot;
        // Enter activates the focused plus or minus button.
        HandleKey(WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(p.focusedSlot, slot);
        EXPECT_EQ(p.slots[slot].image, IMG_BUTTONSMALL);
        const RECT& knob = p.slots[SLOT_KNOB].rect;
        if (c.written == Untouched) {
            EXPECT_EQ(ReadRaw(HKLM, GLYPHCACHE_KEY, u"limit"), before);
            EXPECT_EQ(ResetNeeded, 0);
            EXPECT_EQ(knob.left, knobBefore.left);
        } else {
            EXPECT_EQ(Dword(HKLM, GLYPHCACHE_KEY, u"limit"), c.written);
            EXPECT_EQ(ResetNeeded, 1);
            // The knob's middle at index / 3 of the track (120 wide), 8 wide.
            const RECT& track = p.slots[SLOT_TRACK].rect;
            ASSERT_EQ(track.right - track.left, 120);
            // The knob's middle sits at index * 40 and it is 8 wide, so its left edge is 4 before
            // that. Index 2 gives track.left + 76.
            EXPECT_EQ(knob.left, track.left + 40 * c.knobIndex - 4);
            EXPECT_EQ(knob.right, knob.left + 8);
        }
    }
}

// Zero or missing writes 1, and any nonzero value writes 0; for example, 5 writes 0. In the table
// a written 1 shows IMG_ITEM_OFF and a written 0 shows IMG_ITEM_ON.
TEST_F(Tweaks, AnimationSwitchWritesOnlyZeroOrOne) {
    struct Case {
        const char* stored; // "-" missing, else a number
        DWORD written;
        int image;
    } cases[] = {{"-", 1, IMG_ITEM_OFF},
                 {"1", 0, IMG_ITEM_ON},
                 {"0", 1, IMG_ITEM_OFF},
                 {"5", 0, IMG_ITEM_ON}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TestDevice fresh;
        SetUp();
        CurrentPage = PAGE_DISPLAY;
        if (c.stored[0] != '-')
            SetDword(HKLM, GWE_KEY, u"Animate", DWORD(atoi(c.stored)));
        Pages[PAGE_DISPLAY].focusedSlot = SLOT_SWITCH;
        HandleKey(WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(Dword(HKLM, GWE_KEY, u"Animate"), c.written);
        EXPECT_EQ(Pages[PAGE_DISPLAY].slots[SLOT_SWITCH].image, c.image);
        EXPECT_EQ(Pages[PAGE_DISPLAY].focusedSlot, SLOT_SWITCH);
        // Every toggle, whichever way it goes, asks for a reset.
        EXPECT_EQ(ResetNeeded, 1);
    }
}

// --- The storage and extras pages ---

TEST_F(Tweaks, StorageRowsWriteTheirValuesBothWays) {
    InstallFactoryDevice();
    CurrentPage = PAGE_STORAGE;
    InitPageContent(PAGE_STORAGE);
    // One slot stands in for every row, because ToggleSwitchRow takes the row number separately.
    const int slot = 5;
    // A partCount of 2 marks the row as having a switch. The power row test shows that a count of
    // 1 is not switched.
    Pages[PAGE_STORAGE].slots[slot].partCount = 2; // a row with its switch
    struct Row {
        int row;
        HKEY root;
        const WCHAR* key;
        const WCHAR* name;
        DWORD on;
    } rows[] = {
        {0, HKLM, FATFS_KEY, u"EnableCache", 1},
        {0, HKLM, FATFS_KEY, u"CacheSize", 4096},
        {1, HKLM, REPLSTORE_KEY, u"ReplStoreCacheSize", 4096},
        {2, HKCU, BROWSER_CACHE_KEY, u"CacheLimit", 8192},
    };
    // The factory starts with every row off, so the first pass turns rows 0, 1, 2 and 5 on and the
    // second turns them back off.
    for (bool on : {true, false}) {
        for (int row : {0, 1, 2, 5}) {
            ResetNeeded = 0;
            // Opens a new input event so that WholeWindowRedrawn checks only this toggle's redraw.
            StartInputEvent();
            ToggleSwitchRow(PAGE_STORAGE, slot, row);
            EXPECT_TRUE(WholeWindowRedrawn());
            EXPECT_EQ(ResetNeeded, 1);
            EXPECT_EQ(Pages[PAGE_STORAGE].itemOn[row], on ? 1 : 0);
            EXPECT_EQ(Pages[PAGE_STORAGE].slots[slot].parts[0].image,
                      on ? IMG_ITEM_ON : IMG_ITEM_OFF);
        }
        // Row 0 writes two values, EnableCache and CacheSize. Off writes 0 for each.
        for (const Row& r : rows)
            EXPECT_EQ(Dword(r.root, r.key, r.name), on ? r.on : 0) << Utf8FromWide(r.name);
        // Row 5 is the CAB row. Its state is stored as the command text, not as a DWORD.
        EXPECT_EQ(Text(HKCR, CAB_COMMAND_KEY, u""), on ? COMMAND_ON : COMMAND_OFF);
    }
    // The text row has no setting: nothing is written.
    ResetNeeded = 0;
    // Row 6 is the text row.
    ToggleSwitchRow(PAGE_STORAGE, slot, 6);
    EXPECT_EQ(Text(HKCR, CAB_COMMAND_KEY, u""), COMMAND_OFF);
    EXPECT_EQ(ResetNeeded, 0);
}

// The CAB row on, then the program starts again: the stored command shows it on.
TEST_F(Tweaks, CabRowIsShownOnAfterARestart) {
    InstallFactoryDevice();
    CurrentPage = PAGE_STORAGE;
    InitPageContent(PAGE_STORAGE);
    // A factory device holds the off form of the command, so the row starts off.
    ASSERT_EQ(Pages[PAGE_STORAGE].itemOn[5], 0);
    Pages[PAGE_STORAGE].slots[5].partCount = 2;
    // Switching the row on writes the on form of the command.
    ToggleSwitchRow(PAGE_STORAGE, 5, 5);
    SetUp(); // a new process: page records and copies as at load
    InitPageContent(PAGE_STORAGE);
    // The row's state is read back from the stored command text.
    EXPECT_EQ(Pages[PAGE_STORAGE].itemOn[5], 1);
    EXPECT_EQ(Text(HKCR, CAB_COMMAND_KEY, u""), COMMAND_ON);
}

// The action key on the power row of the extras page.
TEST_F(Tweaks, PowerRowSwitchesAllFourDrivers) {
    InstallFactoryDevice();
    ScreenWidth = 240;
    ScreenHeight = 320;
    TaskbarHeight = 26;
    CurrentPage = PAGE_EXTRAS;
    InitPageContent(PAGE_EXTRAS);
    Page& p = Pages[PAGE_EXTRAS];
    ASSERT_EQ(p.itemOn[2], 0); // the factory disables power management
    // The slot of the third row, the power row, counted from the page's first row slot.
    const int slot = FirstRowSlot(p) + 2;
    p.slots[slot].partCount = 2;
    // The first Enter turns power management on, so every key gets 0 and itemOn becomes 1. The
    // second Enter turns it back.
    for (DWORD expected : {0u, 1u}) {
        ResetNeeded = 0;
        p.focusedSlot = slot;
        HandleKey(WM_KEYDOWN, VK_RETURN, 0);
        for (const WCHAR* key : PowerKeys)
            EXPECT_EQ(Dword(HKLM, key, u"DisablePowerManagement"), expected) << Utf8FromWide(key);
        EXPECT_TRUE(WholeWindowRedrawn());
        EXPECT_EQ(ResetNeeded, 1);
        // The list cursor and the focus stay on the power row after the toggle.
        EXPECT_EQ(p.list.cursorItem, 2);
        EXPECT_EQ(p.focusedSlot, slot);
        EXPECT_EQ(p.itemOn[2], expected == 0 ? 1 : 0);
    }
    // A row without a switch part is not switched.
    p.slots[slot].partCount = 1;
    ResetNeeded = 0;
    // The loop ended with the value at 1. With one part this Enter writes nothing and asks for no
    // reset.
    HandleKey(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(Dword(HKLM, PowerKeys[2], u"DisablePowerManagement"), 1u);
    EXPECT_EQ(ResetNeeded, 0);
}

// --- The browser's cache folder on a storage card ---

class BrowserFolder : public Tweaks {
  protected:
    // Rewrites the profile's card list, reloads it and then rebuilds the device, so the card
    // folders exist under the root. Tests may then replace them.
    void UseCards(const std::vector<std::u16string>& cards) {
        device::Profile profile;
        device::ReadProfile(device::ProfileFile(), &profile);
        profile.storageCards = cards;
        ASSERT_TRUE(device::WriteProfile(device::ProfileFile(), profile));
        device::ReloadProfile();
        device::Create(dev.folder());
    }
    std::u16string Cache() { return Text(HKCU, BROWSER_FOLDERS_KEY, u"Cache"); }
};

// The last component of the saved folder goes onto the first usable card.
// "\Windows\Profiles\guest\Temporary Internet Files" becomes "Storage Card\Temporary Internet
// Files", a trailing backslash is kept, and an empty saved value gives "Storage Card\". Moving
// back writes the saved value unchanged.
TEST_F(BrowserFolder, MovesToTheFirstStorageCardAndBack) {
    struct Case {
        std::u16string saved;
        std::u16string expected;
    } cases[] = {
        {u"\\Windows\\Profiles\\guest\\Temporary Internet Files",
         u"Storage Card\\Temporary Internet Files"},
        {u"\\Windows\\Profiles\\guest\\Temporary Internet Files\\",
         u"Storage Card\\Temporary Internet Files\\"},
        {u"", u"Storage Card\\"},
    };
    // "SD Card" comes first in the list. The log shows it rejected before "Storage Card" is taken.
    UseCards({u"SD Card", u"Storage Card"});
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8FromWide(c.saved));
        SetText(HKLM, ProductKey, u"storperfCache", c.saved);
        MoveIETempFilesToStorage(TRUE);
        EXPECT_EQ(Cache(), c.expected);
        MoveIETempFilesToStorage(FALSE);
        EXPECT_EQ(Cache(), c.saved);
    }
    std::string log = Log();
    size_t sd = log.find("non storage path: SD Card");
    EXPECT_NE(sd, std::string::npos);
    EXPECT_LT(sd, log.find("storage path: Storage Card"));
    EXPECT_NE(log.find("p2 \\seliF tenretnI yraropmeT"), std::string::npos);
    // The log must show no failed handle while the cards are probed.
    EXPECT_EQ(log.find("INVALID_HANDLE_VALUE"), std::string::npos);
}

// Profile entries that are a file, a dangling link or missing are no cards.
TEST_F(BrowserFolder, CardFoldersThatAreNoFoldersAreSkipped) {
    // The first three entries are made unusable below, so "My Storage" is the only real folder
    // left.
    UseCards({u"Storage File", u"Storage Link", u"Storage Gone", u"My Storage"});
    fs::remove(dev.root() / "Storage File");
    std::ofstream(dev.root() / "Storage File") << "a file";
    fs::remove(dev.root() / "Storage Link");
    // The link's target under the device folder does not exist, so it dangles.
    fs::create_directory_symlink(dev.folder() / "nowhere", dev.root() / "Storage Link");
    fs::remove(dev.root() / "Storage Gone");
    SetText(HKLM, ProductKey, u"storperfCache", u"\\Windows\\Cache");
    MoveIETempFilesToStorage(TRUE);
    // "\Windows\Cache" keeps its last component, "Cache", on the one folder that passes.
    EXPECT_EQ(Cache(), u"My Storage\\Cache");
}

// Card folder and component that do not fit the path buffer change nothing.
TEST_F(BrowserFolder, APathTooLongForTheBufferIsNotWritten) {
    // 8 + 200 = 208 units.
    std::u16string card = u"Storage " + std::u16string(200, u'c');
    UseCards({card});
    // Set first so the test can see the too-long move leave it alone.
    SetText(HKCU, BROWSER_FOLDERS_KEY, u"Cache", u"\\Windows\\Cache");
    // 208 + 1 + 60 = 269 units, past the path buffer.
    SetText(HKLM, ProductKey, u"storperfCache", u"\\Windows\\" + std::u16string(60, u'x'));
    MoveIETempFilesToStorage(TRUE);
    EXPECT_EQ(Cache(), u"\\Windows\\Cache");
    EXPECT_NE(Log().find("tmpstorageloc too long"), std::string::npos);
    // One unit shorter fits: 254 units and the terminator.
    SetText(HKLM, ProductKey, u"storperfCache", u"\\Windows\\" + std::u16string(45, u'x'));
    MoveIETempFilesToStorage(TRUE);
    // 208 + 1 + 45 = 254 units.
    EXPECT_EQ(Cache(), card + u"\\" + std::u16string(45, u'x'));
    EXPECT_EQ(Cache().size(), 254u);
}

// --- Deleting the browser's files ---

class BrowserFiles : public Tweaks {
  protected:
    // Creates the parent folders, writes the file and returns its path so the test can check it
    // afterwards.
    fs::path Make(const fs::path& file, const char* text = "x") {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file;
    }
    // Writes the named browser folder value, such as Cache, History or Cookies.
    void SetFolder(const WCHAR* name, const std::u16string& folder) {
        SetText(HKCU, BROWSER_FOLDERS_KEY, name, folder);
    }
};

TEST_F(BrowserFiles, DeletesFilesBelowTheFoldersAndKeepsFoldersAndDotFiles) {
    fs::path cache = dev.root() / "Windows" / "Cache";
    fs::path history = dev.root() / "Windows" / "History";
    Make(cache / "page.htm");
    Make(cache / "Content.IE5" / "deep" / "logo.gif");
    Make(cache / ".keep");
    Make(cache / "Content.IE5" / ".index");
    fs::path locked = Make(cache / "locked.dat");
    // Marked read-only; the test expects the file to be kept.
    chmod(locked.c_str(), 0444);
    Make(history / "index.dat");
    fs::path cookies = Make(dev.root() / "Windows" / "Cookies" / "cookie.txt");
    SetFolder(u"Cache", u"\\Windows\\Cache");
    // Given with a trailing backslash, unlike Cache, and the files still go.
    SetFolder(u"History", u"\\Windows\\History\\");
    // No "Cookies" value: the cookies stay.

    DeleteBrowserFiles();
    EXPECT_FALSE(fs::exists(cache / "page.htm"));
    EXPECT_FALSE(fs::exists(cache / "Content.IE5" / "deep" / "logo.gif"));
    // The emptied subfolder stays in place.
    EXPECT_TRUE(fs::is_directory(cache / "Content.IE5" / "deep"));
    EXPECT_TRUE(fs::exists(cache / ".keep"));
    EXPECT_TRUE(fs::exists(cache / "Content.IE5" / ".index"));
    EXPECT_TRUE(fs::exists(locked)); // read-only: left in place
    EXPECT_FALSE(fs::exists(history / "index.dat"));
    EXPECT_TRUE(fs::exists(cookies));
    // The per-file log lines are written because DebugEnabled is on.
    EXPECT_NE(Log().find("file.."), std::string::npos);
}

// Links inside a browser folder go as links; what they point at, inside the
// device or on the host, stays whole.
TEST_F(BrowserFiles, SymbolicLinksAreRemovedAndNeverFollowed) {
    fs::path outside = dev.folder() / "host";
    fs::path hostFile = Make(outside / "precious.txt");
    Make(outside / "sub" / "precious2.txt");
    fs::path documents = dev.root() / "My Documents";
    fs::path document = Make(documents / "letter.doc");
    fs::path cache = dev.root() / "Windows" / "Cache";
    Make(cache / "page.htm");
    // Links to a host folder, to a host file, and to a folder and a file inside the device.
    fs::create_directory_symlink(outside, cache / "to host");
    fs::create_symlink(hostFile, cache / "host file");
    fs::create_directory_symlink(documents, cache / "to documents");
    fs::create_symlink(document, cache / "document link");
    fs::create_directories(cache / "sub");
    // A relative link that climbs out of the cache to My Documents.
    fs::create_directory_symlink("../../../My Documents", cache / "sub" / "relative");
    SetFolder(u"Cache", u"\\Windows\\Cache");

    DeleteBrowserFiles();
    EXPECT_FALSE(fs::exists(cache / "page.htm"));
    for (const char* link : {"to host", "host file", "to documents", "document link"})
        EXPECT_FALSE(fs::is_symlink(cache / link)) << link;
    EXPECT_FALSE(fs::is_symlink(cache / "sub" / "relative"));
    // Each link target, and what lies beneath it, is left whole.
    EXPECT_TRUE(fs::exists(hostFile));
    EXPECT_TRUE(fs::exists(outside / "sub" / "precious2.txt"));
    EXPECT_TRUE(fs::exists(document));
}

// Folder values that leave the device, or do not fit the path buffer,
// delete nothing.
TEST_F(BrowserFiles, FoldersOutsideTheDeviceOrTooLongDeleteNothing) {
    fs::path outside = dev.folder() / "outside";
    fs::path hostFile = Make(outside / "precious.txt");
    // A link in the device root that points outside the device folder.
    fs::create_directory_symlink(outside, dev.root() / "escape");
    // A folder whose path is 258 units: with "\*" it passes 259.
    std::u16string longFolder =
        u"\\" + std::u16string(120, u'a') + u"\\" + std::u16string(136, u'b');
    ASSERT_EQ(longFolder.size(), 258u);
    fs::path longHost = dev.root() / std::string(120, 'a') / std::string(136, 'b');
    fs::path kept = Make(longHost / "kept.htm");
    // ".." climbs out of the device root.
    SetFolder(u"Cache", u"\\..\\outside");
    // Reaches outside only through the escape link.
    SetFolder(u"History", u"\\escape");
    SetFolder(u"Cookies", longFolder);

    DeleteBrowserFiles();
    EXPECT_TRUE(fs::exists(hostFile));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_NE(Log().find("path too long, nothing deleted"), std::string::npos);
}

TEST_F(BrowserFiles, TenThousandFilesAllGo) {
    fs::path cache = dev.root() / "Cache";
    fs::create_directories(cache / "Content.IE5");
    // Odd numbers go into Content.IE5 and even ones into the cache root, 5000 in each.
    for (int i = 0; i < 10000; i++)
        std::ofstream(cache / (i % 2 ? "Content.IE5" : "") / ("f" + std::to_string(i) + ".htm"))
            << i;
    SetFolder(u"Cache", u"\\Cache");
    // With debug off, no log line is written per file.
    DebugEnabled = 0;
    DeleteBrowserFiles();
    size_t left = 0;
    for (auto it = fs::recursive_directory_iterator(cache);
         it != fs::recursive_directory_iterator(); ++it)
        left += it->is_regular_file();
    EXPECT_EQ(left, 0u);
    // The folders remain; only the files are counted as left.
    EXPECT_TRUE(fs::is_directory(cache / "Content.IE5"));
}

// --- On a running device, driven by keys ---

class TweaksOnDevice : public Tweaks {
  protected:
    // Installs a factory device and sets EnableDebug so the spawned program writes its log. It
    // then starts the headless device, takes its display name from the device folder, and launches
    // the program on that display. Setup finishes only after the program's window appears in the
    // log within 20 seconds. running is set only after a successful start, so TearDown stops only
    // a device that started.
    void SetUp() override {
        Tweaks::SetUp();
        DebugEnabled = 0;
        InstallFactoryDevice();
        DWORD one = 1;
        WriteMachineValue(ProductKey, TEXT("EnableDebug"), REG_DWORD, &one, sizeof(one));
        ASSERT_EQ(Tool({"start", "--headless"}).status, 0);
        running = true;
        std::string display;
        std::ifstream(dev.folder() / "display") >> display;
        setenv("DISPLAY", display.c_str(), 1);
        zestaro = Spawn((dev.root() / "Program Files" / "Zestaro" / "Zestaro.exe").string(), {});
        ASSERT_TRUE(
            WaitFor([&] { return Log().find("Window [ZESTARO]") != std::string::npos; }, 20000));
    }
    // Stops the device, then waits up to 5 seconds for the program unless a test has already
    // reaped it.
    void TearDown() override {
        if (running)
            Tool({"stop"});
        if (zestaro > 0)
            WaitExit(zestaro, 5000);
        Tweaks::TearDown();
    }
    ToolResult Tool(std::vector<std::string> args) {
        return testing_support::RunDeviceTool(dev, std::move(args));
    }
    // Sends one named key to the running device and requires the tool to succeed.
    void Key(const std::string& name) { ASSERT_EQ(Tool({"key", name}).status, 0); }
    // A message box is open when the window list has a tab-separated MessageBox entry.
    bool HasBox() { return Tool({"windows"}).out.find("\tMessageBox\t") != std::string::npos; }
    // Waits for a box to open, answers it with the given key, then waits for it to close, up to 20
    // seconds for each wait.
    void Answer(const std::string& key) {
        ASSERT_TRUE(WaitFor([&] { return HasBox(); }, 20000));
        Key(key);
        ASSERT_TRUE(WaitFor([&] { return !HasBox(); }, 20000));
    }
    bool running = false;
    pid_t zestaro = -1;
};

// A switch of the storage page changes the registry at once; the restore
// puts the original back; leaving then offers the reset, and No ends the
// program without one.
TEST_F(TweaksOnDevice, SwitchThenRestoreThenLeaveWithoutReset) {
    // The program's own start has already saved the originals.
    ASSERT_EQ(Product(u"DefaultRegistrySaved"), 1u);
    // Three Downs and Return open the storage page.
    for (int i = 0; i < 3; i++)
        Key("Down");
    Key("Return"); // the storage page, its first row focused
    // The log names the current page as 4 once the storage page is shown.
    ASSERT_TRUE(WaitFor([&] { return Log().find("currp 4") != std::string::npos; }, 20000));
    // Return switches the focused first row, the cache row, on: CacheSize 4096 and EnableCache 1.
    Key("Return");
    EXPECT_TRUE(WaitFor([&] { return Dword(HKLM, FATFS_KEY, u"CacheSize") == 4096; }, 20000));
    EXPECT_EQ(Dword(HKLM, FATFS_KEY, u"EnableCache"), 1u);

    Tool({"tap", "30", "312"}); // "OK": back to the main menu
    // Eight Downs reach the restore item.
    for (int i = 0; i < 8; i++)
        Key("Down"); // the last item: restore
    Key("Return");
    Answer("Return"); // Yes
    // The restore writes back the factory 0 for both values.
    EXPECT_TRUE(WaitFor([&] { return Dword(HKLM, FATFS_KEY, u"CacheSize") == 0; }, 20000));
    EXPECT_EQ(Dword(HKLM, FATFS_KEY, u"EnableCache"), 0u);
    EXPECT_NE(Log().find("+RevertToDefaultRegistryKeys done."), std::string::npos);

    Tool({"tap", "30", "312"}); // "OK" on the main menu: the reset question
    // Back answers No.
    Answer("Back");
    EXPECT_EQ(WaitExit(zestaro, 20000), 0);
    // The process has already been reaped, so TearDown skips waiting on it.
    zestaro = -1;
    // This log line appears only when the reset is taken.
    EXPECT_EQ(Log().find("Done, going for reset."), std::string::npos);
}

} // namespace
