// Drawing speed on a 480 x 640 screen: fills, stretches, a line of text and
// loading a screen-sized JPEG (against libjpeg-turbo decoding it alone).
#include "windows.h"

#include "test_device.h"

#include <benchmark/benchmark.h>

#include "in_turn.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

// Every screen-sized benchmark draws onto an area of this size: Screen defaults to it, and the
// full-screen rects and blits cover all of it.
const int kWidth = 480;
const int kHeight = 640;

// A memory DC with its own bitmap selected into it stands in for the screen. The constructor and
// destructor pair up the GDI objects, so each benchmark's surface is freed when the benchmark
// returns.
struct Screen {
    Screen(int width = kWidth, int height = kHeight) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, width, height);
        // Keeps the DC's previous bitmap so that the destructor can select it back; a bitmap still
        // selected into a DC cannot be deleted.
        old = SelectObject(dc, bitmap);
    }
    ~Screen() {
        // The order matters: restore the old bitmap first, then delete the bitmap, then delete the
        // DC.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// A function-local static: the device is made on the first call and lives until the process exits,
// and every benchmark in this file shares it. Each benchmark calls this before touching GDI.
testing_support::TestDevice& Device() {
    static testing_support::TestDevice device;
    return device;
}

void BM_FillRectFullScreen(benchmark::State& state) {
    Device();
    Screen screen;
    // The brush is made once, outside the loop, so each timed step is the FillRect alone.
    HBRUSH brush = CreateSolidBrush(RGB(201, 199, 199));
    RECT all = {0, 0, kWidth, kHeight};
    for (auto _ : state)
        benchmark::DoNotOptimize(FillRect(screen.dc, &all, brush));
    DeleteObject(brush);
}
BENCHMARK(BM_FillRectFullScreen)->Unit(benchmark::kMicrosecond);

// A full-screen stretch from a source of state.range(0) x state.range(1).
void BM_StretchBltFullScreen(benchmark::State& state) {
    Device();
    Screen screen;
    // The source is sized by the arguments. With 240 x 320, both axes are doubled to reach 480 x
    // 640. With 640 x 480, the width shrinks to 480 and the height grows to 640.
    Screen source(int(state.range(0)), int(state.range(1)));
    // Gives the source defined content before it is stretched.
    PatBlt(source.dc, 0, 0, int(state.range(0)), int(state.range(1)), WHITENESS);
    for (auto _ : state)
        benchmark::DoNotOptimize(StretchBlt(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0,
                                            int(state.range(0)), int(state.range(1)), SRCCOPY));
}
BENCHMARK(BM_StretchBltFullScreen)
    ->Args({240, 320})
    ->Args({640, 480})
    ->Unit(benchmark::kMicrosecond);

void BM_BitBltFullScreen(benchmark::State& state) {
    Device();
    // Both surfaces have the default size, so the BitBlt copies one to one, with no scaling.
    Screen screen, source;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            BitBlt(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCCOPY));
}
BENCHMARK(BM_BitBltFullScreen)->Unit(benchmark::kMicrosecond);

void BM_TransparentImageFullScreen(benchmark::State& state) {
    Device();
    Screen screen;
    // A half-size source, drawn at twice its size onto the full screen, with RGB(255, 0, 255)
    // passed as the transparent colour.
    Screen source(240, 320);
    for (auto _ : state)
        benchmark::DoNotOptimize(TransparentImage(screen.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0,
                                                  240, 320, RGB(255, 0, 255)));
}
BENCHMARK(BM_TransparentImageFullScreen)->Unit(benchmark::kMicrosecond);

// The text of the benchmark's own DrawText test, 30-odd characters, centred on
// one line with the glyphs already cached.
void BM_DrawTextLine(benchmark::State& state) {
    Device();
    Screen screen;
    LOGFONT lf = {};
    lf.lfHeight = 28;
    lf.lfWeight = 400;
    const char16_t face[] = u"Tahoma";
    // std::begin and std::end of the array include its terminating zero, so the face name arrives
    // in lfFaceName already terminated.
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    HFONT font = CreateFontIndirect(&lf);
    SelectObject(screen.dc, font);
    SetBkMode(screen.dc, TRANSPARENT);
    const char16_t* text = u"Testing the video capabilities!";
    // A 28-pixel band, from y = 100 to y = 128, matching lfHeight.
    RECT r = {0, 100, kWidth, 128};
    // This untimed first call fills the glyph cache before the loop measures anything.
    DrawText(screen.dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DrawText(screen.dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE));
    // The stock font goes back into the DC before the font is deleted, because the font must not
    // still be selected when it is deleted.
    SelectObject(screen.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}
BENCHMARK(BM_DrawTextLine)->Unit(benchmark::kMicrosecond);

// A photo-like 480 x 640 JPEG (smooth gradients with fine detail), written
// once into the device.
const std::filesystem::path& TestJpeg() {
    // The lambda runs only on the first call, so the file is written once per process and later
    // calls return the same path.
    static std::filesystem::path path = [] {
        std::filesystem::path file = Device().root() / "benchmark.jpg";
        // Packed RGB: 480 * 640 * 3 = 921,600 bytes.
        std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
        uint32_t noise = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // A congruential step whose uint32_t arithmetic wraps modulo 2^32.
                noise = noise * 1103515245 + 12345;
                uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
                // Red ramps across the columns: at x = 479, 479 * 255 / 480 = 254.
                p[0] = uint8_t(x * 255 / kWidth);
                p[1] = uint8_t(y * 255 / kHeight);
                // Six bits of x ^ y (0 to 63) plus five bits of noise (0 to 31) give at most 94,
                // which fits in a byte.
                p[2] = uint8_t(((x ^ y) & 0x3F) + ((noise >> 16) & 0x1F));
            }
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        FILE* out = std::fopen(file.c_str(), "wb");
        jpeg_stdio_dest(&info, out);
        info.image_width = kWidth;
        info.image_height = kHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // jpeg_set_defaults reads in_color_space, so the colour space has to be set before this
        // call.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = &rgb[size_t(info.next_scanline) * kWidth * 3];
            // jpeg_write_scanlines advances next_scanline, which ends the loop after the last row.
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Finishing flushes the encoder's remaining output before the file is closed.
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(out);
        return file;
    }();
    return path;
}

// The same file read and decoded by libjpeg-turbo alone into packed RGB.
bool DecodeWithLibjpeg(const std::filesystem::path& path) {
    // The whole file is read inside the timed call, so file reading counts for the anchor just as
    // it does for the device loader.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // The decoder reads straight from the vector, so data must outlive the decompression.
    jpeg_mem_src(&info, data.data(), data.size());
    jpeg_read_header(&info, TRUE);
    // Set after the header is read and before decompression starts, so the output is RGB whatever
    // colour space the file holds.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // output_width and output_height are only known once jpeg_start_decompress has run.
    std::unique_ptr<uint8_t[]> pixels(
        new uint8_t[size_t(info.output_width) * info.output_height * 3]);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.get() + size_t(info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.get());
    return true;
}

// The device's JPEG loading and libjpeg-turbo alone, taken in turn.
void BM_LoadJpegInTurn(benchmark::State& state) {
    // Called before the loop, so writing the file is never timed.
    const std::filesystem::path& path = TestJpeg();
    bench::InTurn pairs(bench::InTurn::ThreadCpu);
    for (auto _ : state) {
        // A batch of 1 makes each pair one device load and one libjpeg decode.
        bool loaded = pairs.Take(
            state, 1,
            [] {
                // The path is relative to the device's root, where TestJpeg writes the file.
                HBITMAP bitmap = SHLoadImageFile(u"\\benchmark.jpg");
                DeleteObject(bitmap);
                return bitmap != nullptr;
            },
            [&] { return DecodeWithLibjpeg(path); });
        if (!loaded) {
            state.SkipWithError("no bitmap");
            break;
        }
    }
    pairs.Report(state, 1e3);
}
// 300 pairs; by InTurn's default, the first is a warm-up and is not counted.
BENCHMARK(BM_LoadJpegInTurn)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
