// A whole screen of a 480 x 640 device: a window with text in two faces and
// weights, a stretched PNG, a keyed transparent image and file icons, its
// soft-key bar, and a message box over it. The screen is read back through
// the display context and saved as a PNG (gdi_demo.png in the build folder,
// or where ZESTARO_SCREENSHOT names) for a person to look at.
#include "protocol.h"
#include "windows.h"

#include "test_device.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testing_support::TestDevice;
using testing_support::TestDisplay;
using testing_support::WaitFor;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

struct Scene {
    HBITMAP stretched = nullptr; // quad.png
    HBITMAP keyed = nullptr;     // keyed.png
    HICON icons[3] = {};
};
Scene* gScene = nullptr;

void Text(HDC dc, const char16_t* face, int height, int weight, COLORREF color,
          const char16_t* text, RECT r, UINT format) {
    LOGFONT lf = {};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    DrawText(dc, text, -1, &r, format);
    SelectObject(dc, old);
    DeleteObject(font);
}

void PaintScene(HDC dc, int width, int height) {
    HBRUSH page = CreateSolidBrush(RGB(201, 199, 199));
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, page);
    DeleteObject(page);

    // Two faces, two weights.
    Text(dc, u"verdana", 56, 700, RGB(92, 3, 134), protocol::kZestaroTitle, RECT{0, 0, width, 80},
         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    Text(dc, u"Tahoma", 28, 100, RGB(0, 0, 0), u"Regular Tahoma, weight 100",
         RECT{20, 80, width, 116}, DT_VCENTER | DT_SINGLELINE);
    Text(dc, u"Tahoma", 28, 600, RGB(0, 0, 0), u"Bold Tahoma, weight 600",
         RECT{20, 116, width, 152}, DT_VCENTER | DT_SINGLELINE);
    Text(dc, u"Tahoma", 24, 100, RGB(0, 0, 0),
         u"Wrapped text: closes the applications that may be closed and reports the memory "
         u"freed.",
         RECT{20, 156, width - 20, 240}, DT_WORDBREAK);

    HDC mem = CreateCompatibleDC(dc);
    // A 4 x 2 PNG stretched to 200 x 100.
    HGDIOBJ old = SelectObject(mem, gScene->stretched);
    StretchBlt(dc, 20, 390, 200, 100, mem, 0, 0, 4, 2, SRCCOPY);
    // A 64 x 64 picture on magenta, doubled, over a striped background.
    for (int i = 0; i < 8; ++i) {
        HBRUSH stripe = CreateSolidBrush(i % 2 ? RGB(255, 255, 255) : RGB(23, 166, 32));
        RECT r = {250 + i * 26, 380, 250 + (i + 1) * 26, 520};
        FillRect(dc, &r, stripe);
        DeleteObject(stripe);
    }
    SelectObject(mem, gScene->keyed);
    TransparentImage(dc, 260, 386, 128, 128, mem, 0, 0, 64, 64, RGB(255, 0, 255));
    SelectObject(mem, old);
    DeleteDC(mem);

    for (int i = 0; i < 3; ++i)
        DrawIconEx(dc, 20 + i * 48, 498, gScene->icons[i], 32, 32, 0, nullptr, DI_NORMAL);
    RECT edge = {170, 494, 220, 534};
    DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
}

LRESULT CALLBACK DemoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
        HGDIOBJ old = SelectObject(mem, bitmap);
        PaintScene(mem, client.right, client.bottom);
        BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteObject(bitmap);
        DeleteDC(mem);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The screen as a snapshot takes it: a 24-bit bottom-up DIB section.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // top-down rows, red green blue

    COLORREF At(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return RGB(p[0], p[1], p[2]);
    }
};

Screenshot TakeScreenshot() {
    Screenshot shot;
    HDC display = CreateDC(u"DISPLAY", nullptr, nullptr, nullptr);
    shot.width = GetDeviceCaps(display, HORZRES);
    shot.height = GetDeviceCaps(display, VERTRES);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(display, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(display);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, shot.width, shot.height, display, 0, 0, SRCCOPY);
    size_t stride = (size_t(shot.width) * 3 + 3) & ~size_t(3);
    shot.rgb.resize(size_t(shot.width) * shot.height * 3);
    for (int y = 0; y < shot.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(bits) + (shot.height - 1 - y) * stride;
        for (int x = 0; x < shot.width; ++x) {
            uint8_t* out = &shot.rgb[(size_t(y) * shot.width + x) * 3];
            out[0] = row[x * 3 + 2];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3 + 0];
        }
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    DeleteDC(display);
    return shot;
}

bool WritePng(const Screenshot& shot, const fs::path& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = shot.width;
    image.height = shot.height;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, shot.rgb.data(), 0, nullptr) != 0;
}

TEST(Demo, ScreenOfAHandheld) {
    TestDevice device;
    TestDisplay display(480, 640, &device);
    ASSERT_TRUE(display.ok());
    fs::create_directories(device.root() / "Images");
    fs::copy_file(kFixtures / "quad.png", device.root() / "Images" / "quad.png");
    fs::copy_file(kFixtures / "keyed.png", device.root() / "Images" / "keyed.png");

    Scene scene;
    gScene = &scene;
    scene.stretched = SHLoadImageFile(u"\\Images\\quad.png");
    scene.keyed = SHLoadImageFile(u"\\Images\\keyed.png");
    ASSERT_NE(scene.stretched, nullptr);
    ASSERT_NE(scene.keyed, nullptr);
    const char16_t* files[3] = {u"\\Windows\\calc.exe", u"\\Windows\\StartUp\\Monitor.lnk",
                                u"\\My Documents\\notes.txt"};
    for (int i = 0; i < 3; ++i) {
        SHFILEINFO info = {};
        SHGetFileInfo(files[i], FILE_ATTRIBUTE_NORMAL, &info, sizeof info, 0x111);
        scene.icons[i] = info.hIcon;
    }

    WNDCLASS wc = {};
    wc.lpfnWndProc = DemoProc;
    wc.lpszClassName = u"DEMO";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND window = CreateWindowEx(0, u"DEMO", u"Demo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    static const SHMENUITEM items[] = {{205, u"&Help"}, {206, u"&About"}};
    static const SHMENUPOPUP popups[] = {{u"MENU", items, 2}};
    static const SHMENUBARBUTTON keys[] = {
        {I_IMAGENONE, 30003, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, u"OK", NOMENU},
        {I_IMAGENONE, 30005, TBSTATE_ENABLED, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE, u"MENU", 0}};
    static const SHMENUBARRESOURCE bar = {204, 204, keys, 2, popups, 1};
    ASSERT_TRUE(SHAddMenuBarResource(nullptr, &bar));
    SHMENUBARINFO mbi = {};
    mbi.cbSize = sizeof mbi;
    mbi.hwndParent = window;
    mbi.nToolBarId = 204;
    ASSERT_TRUE(SHCreateMenuBar(&mbi));
    UpdateWindow(window);

    // The box is modal: the screen is taken from a second thread while it
    // shows, then the box is closed.
    Screenshot shot;
    std::thread person([&] {
        HWND box = nullptr;
        if (WaitFor(
                [&] {
                    return (box = FindWindow(u"MessageBox", protocol::kZestaroTitle)) != nullptr;
                },
                5000)) {
            Sleep(500); // every window has painted
            shot = TakeScreenshot();
            PostMessage(box, WM_CLOSE, 0, 0);
        }
    });
    int answer = MessageBox(window, u"Settings need a soft reset to take effect. Reset now?",
                            protocol::kZestaroTitle, MB_YESNO | MB_ICONEXCLAMATION);
    person.join();
    EXPECT_EQ(answer, IDNO);
    ASSERT_EQ(shot.width, 480);
    ASSERT_EQ(shot.height, 640);

    const char* named = std::getenv("ZESTARO_SCREENSHOT");
    fs::path out = named ? fs::path(named) : fs::path(ZESTARO_BUILD_DIR) / "gdi_demo.png";
    EXPECT_TRUE(WritePng(shot, out)) << out;

    // What a person sees: no key colour in the keyed picture, its colours
    // over the stripes; the stretched PNG's quarters; the bar's dark band
    // across the bottom.
    // (The window's client area starts below the 52 pixels of the taskbar.)
    bool magenta = false;
    for (int y = 52 + 386; y < 52 + 386 + 128; ++y)
        for (int x = 260; x < 260 + 128; ++x)
            magenta = magenta || shot.At(x, y) == RGB(255, 0, 255);
    EXPECT_FALSE(magenta);
    EXPECT_EQ(shot.At(324, 52 + 386 + 64), RGB(255, 208, 0)); // the yellow square, doubled
    EXPECT_EQ(shot.At(262, 52 + 388), RGB(23, 166, 32));      // a stripe where the key colour was
    EXPECT_EQ(shot.At(30, 52 + 400), RGB(255, 0, 0));         // quad.png's red, stretched
    EXPECT_EQ(shot.At(210, 52 + 480), RGB(0, 255, 255));      // and its cyan
    COLORREF barColour = shot.At(240, 630);
    EXPECT_LT(GetRValue(barColour) + GetGValue(barColour) + GetBValue(barColour), 200);

    DestroyWindow(window);
    for (HICON icon : scene.icons)
        DestroyIcon(icon);
    DeleteObject(scene.stretched);
    DeleteObject(scene.keyed);
    gScene = nullptr;
}

} // namespace
