// Benchmark's snapshot encode (the snapshot's bitmap handed to the encoder
// and written as a JPEG at quality 90) against libjpeg-turbo alone compressing
// the same pixels into a file in the same folder, at both screen sizes.
#include "benchmark.h"

#include "test_device.h"

#include <benchmark/benchmark.h>

#include "in_turn.h"

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

testing_support::TestDevice& Device() {
    static testing_support::TestDevice device;
    return device;
}

// A screen-like picture: bands of colour with fine detail in them, in the
// bitmap that a snapshot copies the display into (a 32-bit DIB section,
// top-down).
struct Picture {
    Picture(int w, int h) : width(w), height(h), rgb(size_t(w) * h * 3) {
        BITMAPINFO header{};
        header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        header.bmiHeader.biWidth = w;
        header.bmiHeader.biHeight = -h;
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                BYTE r = BYTE((x * 255) / w), g = BYTE((y * 255) / h),
                     b = BYTE(((x ^ y) & 8) ? 200 : 60);
                SetPixel(dc, x, y, RGB(r, g, b));
                BYTE* p = &rgb[(size_t(y) * w + x) * 3];
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
        }
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    ~Picture() { DeleteObject(bitmap); }
    int width, height;
    std::vector<BYTE> rgb;
    HBITMAP bitmap;
};

// The snapshot's encode and libjpeg-turbo alone, taken in turn.
void BM_SnapshotEncodeInTurn(benchmark::State& state) {
    Device();
    Picture picture(int(state.range(0)), int(state.range(1)));
    std::string path = (Device().root() / "My Documents" / "alone.jpg").string();
    bench::InTurn pairs(bench::InTurn::ThreadCpu);
    for (auto _ : state) {
        bool written = pairs.Take(
            state, 1,
            [&] { return SaveDibAsJpeg(u"\\My Documents\\snapshot.jpg", 90, picture.bitmap) != 0; },
            [&] {
                FILE* out = std::fopen(path.c_str(), "wb");
                if (!out)
                    return false;
                jpeg_compress_struct info;
                jpeg_error_mgr errors;
                info.err = jpeg_std_error(&errors);
                jpeg_create_compress(&info);
                jpeg_stdio_dest(&info, out);
                info.image_width = JDIMENSION(picture.width);
                info.image_height = JDIMENSION(picture.height);
                info.input_components = 3;
                info.in_color_space = JCS_RGB;
                jpeg_set_defaults(&info);
                jpeg_set_quality(&info, 90, TRUE);
                jpeg_start_compress(&info, TRUE);
                while (info.next_scanline < info.image_height) {
                    JSAMPROW row = &picture.rgb[size_t(info.next_scanline) * picture.width * 3];
                    jpeg_write_scanlines(&info, &row, 1);
                }
                jpeg_finish_compress(&info);
                jpeg_destroy_compress(&info);
                std::fclose(out);
                return true;
            });
        if (!written) {
            state.SkipWithError("not written");
            break;
        }
    }
    pairs.Report(state, 1e3);
}
BENCHMARK(BM_SnapshotEncodeInTurn)
    ->Args({240, 320})
    ->Args({480, 640})
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
