// SHLoadImageFile: PNG and JPEG files into 32-bit bitmaps.
#include "aygshell.h"
#include "device_files.h"
#include "gdi_objects.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif

namespace {

// Image files larger than this are not read (no handheld image comes near).
const long kMaxFileBytes = 64L << 20;
// Pictures of more pixels than this are refused before any allocation.
const int64_t kMaxPixels = int64_t(1) << 26;

// ---- JPEG ----
// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back into DecodeJpeg. Nothing between the setjmp and the jump owns
// a C++ object; the pixel buffer is a plain pointer freed on the error path.

struct JpegErrorManager {
    jpeg_error_mgr manager;
    jmp_buf jump;
    bool truncated;
};

void JpegErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

void JpegEmitMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    // A file that ends early decodes with grey filling the rest; count it as
    // broken rather than show half a picture.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        errors->truncated = true;
}

void JpegOutputMessage(j_common_ptr) {} // decoding problems are not printed

// Decodes into a new[]-allocated buffer of 32-bit pixels (0x00RRGGBB); the
// caller owns *pixels on success.
bool DecodeJpeg(const uint8_t* data, size_t size, int* width, int* height, uint8_t** pixels) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    uint8_t* volatile buffer = nullptr;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegEmitMessage;
    errors.manager.output_message = JpegOutputMessage;
    errors.truncated = false;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        delete[] buffer;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, (unsigned long)size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        int64_t(info.image_width) * info.image_height > kMaxPixels || info.image_width == 0 ||
        info.image_height == 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Straight into the bitmap's layout: blue, green, red, unused.
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const size_t w = info.output_width, h = info.output_height;
    buffer = new (std::nothrow) uint8_t[w * h * 4];
    if (!buffer) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < h) {
        JSAMPROW rows[16];
        unsigned first = info.output_scanline;
        unsigned count = 0;
        for (; count < 16 && first + count < h; ++count)
            rows[count] = buffer + (first + count) * w * 4;
        unsigned read = jpeg_read_scanlines(&info, rows, count);
        if (read == 0)
            break;
        for (unsigned r = 0; r < read; ++r) {
            uint32_t* row = reinterpret_cast<uint32_t*>(rows[r]);
            for (size_t x = 0; x < w; ++x)
                row[x] &= 0xFFFFFF;
        }
    }
    bool complete = info.output_scanline == h;
    if (complete)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (!complete || errors.truncated) {
        delete[] buffer;
        return false;
    }
    *width = int(w);
    *height = int(h);
    *pixels = buffer;
    return true;
}

// ---- PNG ----
// libpng's simplified interface keeps its error jumps inside the library and
// reports failure by its return value.

bool DecodePng(const uint8_t* data, size_t size, int* width, int* height, uint8_t** pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return false;
    if (image.width == 0 || image.height == 0 || int64_t(image.width) * image.height > kMaxPixels) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    const size_t w = image.width, h = image.height;
    uint8_t* buffer = new (std::nothrow) uint8_t[w * h * 4];
    if (!buffer) {
        png_image_free(&image);
        return false;
    }
    if (!png_image_finish_read(&image, nullptr, buffer, png_int_32(w * 4), nullptr)) {
        png_image_free(&image);
        delete[] buffer;
        return false;
    }
    // See-through parts are shown over white, the colour of a blank page.
    uint32_t* p = reinterpret_cast<uint32_t*>(buffer);
    for (size_t i = 0; i < w * h; ++i) {
        uint32_t v = p[i];
        uint32_t a = v >> 24;
        if (a == 255) {
            p[i] = v & 0xFFFFFF;
            continue;
        }
        uint32_t r = (((v >> 16) & 0xFF) * a + 255 * (255 - a) + 127) / 255;
        uint32_t g = (((v >> 8) & 0xFF) * a + 255 * (255 - a) + 127) / 255;
        uint32_t b = ((v & 0xFF) * a + 255 * (255 - a) + 127) / 255;
        p[i] = (r << 16) | (g << 8) | b;
    }
    *width = int(w);
    *height = int(h);
    *pixels = buffer;
    return true;
}

} // namespace

HBITMAP SHLoadImageFile(LPCTSTR fileName) {
    std::vector<uint8_t> data;
    if (!fileName || !device::ReadWholeFile(fileName, &data, kMaxFileBytes) || data.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    int width = 0, height = 0;
    uint8_t* pixels = nullptr;
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool decoded = false;
    if (data.size() >= 8 && std::memcmp(data.data(), pngSignature, 8) == 0)
        decoded = DecodePng(data.data(), data.size(), &width, &height, &pixels);
    else if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        decoded = DecodeJpeg(data.data(), data.size(), &width, &height, &pixels);
    if (!decoded) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    auto bitmap = std::make_shared<gdi::Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = 32;
    bitmap->strideBytes = width * 4;
    bitmap->storage.reset(pixels);
    return static_cast<HBITMAP>(gdi::Register(bitmap));
}
