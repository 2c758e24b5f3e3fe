// The tweaks' pages on a registry that refuses every write (a damaged
// registry.db): each switch and step keeps what it showed, nothing reaches
// the file, and the person is told once. Run in this process on the real
// page records, with a display of its own for the message boxes, which a
// second thread answers with the action key as a person would.
#include "pages/page.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "protocol.h"
#include "support.h"

#include "fixture_skin.h"
#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"
#include "zestaro_pages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TestDevice;
using testing_support::TestDisplay;
using testing_support::WaitFor;

namespace {

// Answers every box of Zestaro's title with the action key while it lives,
// and counts them. A box is counted when it shows, so once the action that
// showed it has returned, the count is complete.
class Person {
  public:
    explicit Person(const TestDevice& dev)
        : thread_([this, &dev] {
              while (!stop_) {
                  HWND box = nullptr;
                  if (!WaitFor(
                          [&] {
                              box = FindWindow(u"MessageBox", protocol::kZestaroTitle);
                              return box != nullptr || stop_;
                          },
                          60000) ||
                      !box)
                      continue;
                  boxes_++;
                  testing_support::RunDeviceTool(dev, {"key", "Return"});
                  // An answer that did not come closes the box, so the test ends.
                  if (!WaitFor([&] { return !IsWindow(box); }, 5000)) {
                      unanswered_++;
                      PostMessage(box, WM_CLOSE, 0, 0);
                      WaitFor([&] { return !IsWindow(box); }, 5000);
                  }
              }
          }) {}
    ~Person() {
        stop_ = true;
        thread_.join();
    }
    // The boxes shown since the last call.
    int Take() { return boxes_.exchange(0); }
    int Unanswered() const { return unanswered_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> boxes_{0};
    std::atomic<int> unanswered_{0};
    std::thread thread_;
};

// What the tweaks' pages show of their settings.
struct Shown {
    std::vector<BYTE> storage, extras;
    int animationImage;
    RECT knob;
    bool operator==(const Shown& o) const {
        return storage == o.storage && extras == o.extras && animationImage == o.animationImage &&
               EqualRect(&knob, &o.knob);
    }
};

Shown WhatIsShown() {
    const Page& storage = Pages[PAGE_STORAGE];
    const Page& extras = Pages[PAGE_EXTRAS];
    const Page& display = Pages[PAGE_DISPLAY];
    return {{storage.itemOn, storage.itemOn + storage.list.itemCount},
            {extras.itemOn, extras.itemOn + extras.list.itemCount},
            display.slots[display_page::SLOT_SWITCH].image,
            display.slots[display_page::SLOT_KNOB].rect};
}

class RefusedWrites : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::ResetTunerState();
        testing_support::UseSkin();
        DebugEnabled = 1;
        // Damaged before this process first opens it.
        std::ofstream(registry, std::ios::binary) << std::string(8192, 'x');
        bytes = ReadFile(registry);
        ASSERT_TRUE(display.ok());
    }
    void TearDown() override { DebugEnabled = 0; }

    void Open(int page) { testing_support::OpenPage(page); }
    void Key(int key) { testing_support::PressKey(key); }
    void Tap(const RECT& r) { testing_support::TapCentre(r); }
    // The action key on a list item, the focus walked down to it.
    void Enter(int item) {
        for (int k = 0; k < item; k++)
            Key(VK_DOWN);
        ASSERT_EQ(Pages[CurrentPage].list.cursorItem, item);
        Key(VK_RETURN);
    }

    TestDevice dev;
    fs::path registry = dev.folder() / "registry.db";
    std::string bytes;
    TestDisplay display{240, 320, &dev};
};

TEST_F(RefusedWrites, EachSwitchAndStepKeepsWhatItShowedAndSaysSoOnce) {
    using namespace display_page;
    enum How { ListItem, DisplaySlot, Restore };
    struct Case {
        const char* what;
        int page;
        How how;
        int at;    // the list item or the display page's slot
        int boxes; // the question, when there is one, and the warning
    } cases[] = {
        {"file-system cache", PAGE_STORAGE, ListItem, storage_page::ITEM_FAT_CACHE, 1},
        {"replication store cache", PAGE_STORAGE, ListItem, storage_page::ITEM_REPLSTORE_CACHE, 1},
        {"browser cache limit", PAGE_STORAGE, ListItem, storage_page::ITEM_BROWSER_CACHE, 1},
        {"browser files to the card", PAGE_STORAGE, ListItem, storage_page::ITEM_TEMP_TO_CARD, 1},
        {"cabinet files kept", PAGE_STORAGE, ListItem, storage_page::ITEM_CAB_NO_DELETE, 1},
        {"ShutKeyApp", PAGE_EXTRAS, ListItem, extras_page::ITEM_SHUTKEY, 1},
        {"PowerGaugeApp", PAGE_EXTRAS, ListItem, extras_page::ITEM_POWERGAUGE, 1},
        {"drivers' power management", PAGE_EXTRAS, ListItem, extras_page::ITEM_POWER_MANAGEMENT, 1},
        {"window animation", PAGE_DISPLAY, DisplaySlot, SLOT_SWITCH, 1},
        {"glyph cache -", PAGE_DISPLAY, DisplaySlot, SLOT_MINUS, 1},
        {"glyph cache +", PAGE_DISPLAY, DisplaySlot, SLOT_PLUS, 1},
        {"restore original settings", PAGE_MAIN, Restore, main_menu::ITEM_RESTORE, 2},
    };
    Person person(dev);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetNeeded = 0;
        Open(c.page);
        const Shown before = WhatIsShown();
        switch (c.how) {
        case ListItem:
            Enter(c.at);
            break;
        case DisplaySlot:
            Tap(Pages[PAGE_DISPLAY].slots[c.at].rect);
            break;
        case Restore:
            Enter(c.at); // the question, answered Yes
            break;
        }
        EXPECT_EQ(person.Take(), c.boxes);
        EXPECT_TRUE(WhatIsShown() == before);
        if (c.how != Restore) {
            EXPECT_EQ(ResetNeeded, 0) << "nothing changed, no reset to ask for";
        }
        EXPECT_EQ(ReadFile(registry), bytes);
    }
    EXPECT_EQ(person.Unanswered(), 0);
    EXPECT_FALSE(fs::exists(dev.folder() / "registry.db-wal"));
    // The first start saves no originals it could not store, and says so.
    EXPECT_FALSE(LoadDefaultRegistryInfo());
    EXPECT_NE(ReadFile(dev.root() / "ZT.gui.txt").find("not saved"), std::string::npos);
}

} // namespace
