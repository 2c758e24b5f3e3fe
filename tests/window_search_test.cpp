// FindWindow remembers the names of other programs' windows between
// searches: what another program or X client changes must show in the very
// next search, never a name the window no longer has.
#include "test_device.h"
#include "device_services.h"
#include "windows.h"
#include "peer_messages.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, True, ...) would spoil its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <string>

using namespace testing_support;

namespace {

SharedDisplay gDisplay(240, 320, true);

// Another X client of the display, with windows of its own.
class Client {
  public:
    Client() : display_(XOpenDisplay(gDisplay->name().c_str())) {}
    ~Client() {
        if (display_)
            XCloseDisplay(display_);
    }
    Display* get() const { return display_; }
    Window Create(const std::string& title) {
        Window w =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 40, 40, 0, 0, 0);
        XStoreName(display_, w, title.c_str());
        XSync(display_, False);
        return w;
    }
    void SetText(Window w, const char* property, const char* type, const std::string& value) {
        XChangeProperty(display_, w, XInternAtom(display_, property, False),
                        XInternAtom(display_, type, False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
        XSync(display_, False);
    }

  private:
    Display* display_;
};

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

TEST(WindowSearchTest, AnotherProgramsRetitledWindowIsFoundUnderItsNewTitleOnly) {
    std::string log = (gDisplay.device()->folder() / "retitle.log").string();
    pid_t peer = Spawn(BuildPath("tests/programs/window_peer").string(), {"--log", log});
    ASSERT_GT(peer, 0);
    HWND main = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (main = FindWindow(u"PEERWIN", u"Peer One")) != nullptr; }, 5000));
    UINT retitle = RegisterWindowMessage(peer_messages::kRetitle);
    std::u16string old = u"Peer One";
    for (int round = 1; round <= 10; ++round) {
        // The peer has set the title when the send returns.
        ASSERT_EQ(SendMessage(main, retitle, WPARAM(round), 0), 1);
        std::u16string title = Wide("Peer Title " + std::to_string(round));
        EXPECT_EQ(FindWindow(u"PEERWIN", old.c_str()), nullptr) << "round " << round;
        EXPECT_EQ(FindWindow(u"PEERWIN", title.c_str()), main) << "round " << round;
        EXPECT_EQ(FindWindow(nullptr, title.c_str()), main) << "round " << round;
        old = title;
    }
    EXPECT_TRUE(DestroyWindow(main));
    EXPECT_EQ(WaitExit(peer, 5000), 7);
    EXPECT_EQ(FindWindow(u"PEERWIN", nullptr), nullptr) << "its window is gone with it";
}

TEST(WindowSearchTest, AClientsChangedNamesShowInTheNextSearch) {
    // Each change is searched for right after the server carried it out,
    // before this program had much time to read what the server told it.
    Client client;
    ASSERT_NE(client.get(), nullptr);
    Window w = client.Create("Plain 0");
    HWND hwnd = platform::WindowOfX(w);
    ASSERT_EQ(FindWindow(nullptr, u"Plain 0"), hwnd);

    struct Case {
        const char* property;
        const char* type;
        std::string value;
        const char16_t* className; // what a search for the new names asks
        const char16_t* title;
        const char16_t* oldClassName; // and for the names it had before
        const char16_t* oldTitle;
    };
    const Case cases[] = {
        {"WM_NAME", "STRING", "Plain 1", nullptr, u"Plain 1", nullptr, u"Plain 0"},
        {"_NET_WM_NAME", "UTF8_STRING", "Wide \xc3\xa9", nullptr, u"Wide \u00e9", nullptr,
         u"Plain 1"},
        {"WM_CLASS", "STRING", std::string("inst\0FOREIGN\0", 13), u"FOREIGN", u"Wide \u00e9",
         nullptr, nullptr},
        {"WM_CLASS", "STRING", std::string("inst\0OTHER\0", 11), u"OTHER", nullptr, u"FOREIGN",
         nullptr},
        // A device program's window: class and title in one property, which
        // takes the place of the standard names.
        {"_ZESTARO_IDENTITY", "UTF8_STRING", std::string("DEVCLASS\0Device One", 19), u"DEVCLASS",
         u"Device One", u"OTHER", u"Wide \u00e9"},
        {"_ZESTARO_IDENTITY", "UTF8_STRING", std::string("DEVCLASS\0Device Two", 19), u"DEVCLASS",
         u"Device Two", u"DEVCLASS", u"Device One"},
    };
    for (int round = 0; round < 30; ++round) {
        for (const Case& c : cases) {
            client.SetText(w, c.property, c.type, c.value);
            EXPECT_EQ(FindWindow(c.className, c.title), hwnd) << c.property << " " << round;
            if (c.oldClassName || c.oldTitle) {
                EXPECT_EQ(FindWindow(c.oldClassName, c.oldTitle), nullptr)
                    << c.property << " " << round;
            }
        }
        // Back to the plain names for the next round.
        XDeleteProperty(client.get(), w, XInternAtom(client.get(), "_ZESTARO_IDENTITY", False));
        XDeleteProperty(client.get(), w, XInternAtom(client.get(), "_NET_WM_NAME", False));
        XDeleteProperty(client.get(), w, XA_WM_CLASS);
        XStoreName(client.get(), w, "Plain 0");
        XSync(client.get(), False);
        EXPECT_EQ(FindWindow(u"DEVCLASS", nullptr), nullptr) << round;
        EXPECT_EQ(FindWindow(nullptr, u"Plain 0"), hwnd) << round;
    }
}

TEST(WindowSearchTest, APlainWindowKnownByItsClassAloneIsAskedForItsTitleWhenItMatters) {
    // A search for a class learns only the classes of plain windows; a later
    // search by title must ask for the title, and a renamed window must not
    // be found under its old title through what the first searches kept.
    Client client;
    ASSERT_NE(client.get(), nullptr);
    Window w = client.Create("Plain Title");
    client.SetText(w, "WM_CLASS", "STRING", std::string("plain\0PLAINCLASS\0", 17));
    HWND hwnd = platform::WindowOfX(w);
    for (int round = 0; round < 10; ++round) {
        std::string title = "Plain Title " + std::to_string(round);
        std::u16string wide = Wide(title);
        XStoreName(client.get(), w, title.c_str());
        XSync(client.get(), False);
        struct Search {
            const char16_t* className;
            const char16_t* title;
            bool found;
        };
        const Search searches[] = {
            {u"NOSUCHCLASS", wide.c_str(), false},  {u"PLAINCLASS", nullptr, true},
            {nullptr, wide.c_str(), true},          {u"PLAINCLASS", wide.c_str(), true},
            {u"PLAINCLASS", u"Plain Title", false}, {u"plainclass", wide.c_str(), true},
        };
        for (const Search& search : searches) {
            EXPECT_EQ(FindWindow(search.className, search.title), search.found ? hwnd : nullptr)
                << round << " " << (search.className ? "class" : "no class") << " "
                << (search.title ? "title" : "no title");
        }
    }
}

TEST(WindowSearchTest, WindowsComingAndGoingAreSeenAtOnce) {
    Client client;
    ASSERT_NE(client.get(), nullptr);
    for (int round = 0; round < 30; ++round) {
        std::string title = "Comes And Goes " + std::to_string(round);
        std::u16string wide = Wide(title);
        EXPECT_EQ(FindWindow(nullptr, wide.c_str()), nullptr) << round;
        Window w = client.Create(title);
        EXPECT_EQ(FindWindow(nullptr, wide.c_str()), platform::WindowOfX(w)) << "new, " << round;
        XDestroyWindow(client.get(), w);
        XSync(client.get(), False);
        EXPECT_EQ(FindWindow(nullptr, wide.c_str()), nullptr) << "destroyed, " << round;
    }
    // A client that ends takes its windows along, and the server gives their
    // ids to the next client: a search then sees the new window's names.
    for (int round = 0; round < 5; ++round) {
        Window gone = 0;
        {
            Client ending;
            gone = ending.Create("Ending Client");
            EXPECT_EQ(FindWindow(nullptr, u"Ending Client"), platform::WindowOfX(gone));
        }
        // The server ends the client in its own time.
        ASSERT_TRUE(WaitFor([] { return FindWindow(nullptr, u"Ending Client") == nullptr; }, 5000));
        Client next;
        Window w = next.Create("Next Client " + std::to_string(round));
        EXPECT_EQ(FindWindow(nullptr, Wide("Next Client " + std::to_string(round)).c_str()),
                  platform::WindowOfX(w))
            << round << (w == gone ? ", the same id" : "");
        EXPECT_EQ(FindWindow(nullptr, u"Ending Client"), nullptr) << round;
    }
}

TEST(WindowSearchTest, ThisProgramsOwnWindowsAreFoundAsTheyAreRetitled) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"SEARCHOWN";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND own = CreateWindowEx(0, u"SEARCHOWN", u"Own Before", 0, 0, 40, 60, 60, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(FindWindow(u"SEARCHOWN", u"Own Before"), own);
    ASSERT_TRUE(SetWindowText(own, u"Own After"));
    EXPECT_EQ(FindWindow(u"SEARCHOWN", u"Own Before"), nullptr);
    EXPECT_EQ(FindWindow(u"SEARCHOWN", u"Own After"), own);
    DestroyWindow(own);
    EXPECT_EQ(FindWindow(u"SEARCHOWN", nullptr), nullptr);
}
