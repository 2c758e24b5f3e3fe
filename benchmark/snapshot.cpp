// Snapshots: the whole display copied into a 32-bit bitmap, its rows handed
// to the encoder as they are and written as a baseline JPEG with libjpeg's classic
// interface into the next free "<n>.jpg" of the documents folder.
#include "benchmark.h"

#include "device_files.h"
#include "stringtable.h"
#include "support.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace {

// The largest snapshot number looked for: far more pictures than a person
// takes, and the loop over existing names stays short.
constexpr int kMaxSnapshotNumber = 99999;

struct JpegErrorManager {
    jpeg_error_mgr standard; // first: libjpeg hands its address back
    jmp_buf jumpBack;
};

void JpegOutputMessage(j_common_ptr info) {
    // The message is formatted and dropped: nothing is shown or logged.
    char buffer[JMSG_LENGTH_MAX];
    info->err->format_message(info, buffer);
}

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    info->err->output_message(info);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jumpBack, 1);
}

void JpegResetErrors(j_common_ptr info) {
    info->err->num_warnings = 0;
    info->err->msg_code = 0;
}

// Everything that the jump back may skip lives in this frame's caller, so
// no destructor is bypassed by the long jump.
// Rows of pixels as the encoder reads them: the top row, the distance from
// one row to the next (negative for a bottom-up bitmap), the order of the
// colours in a pixel and the bytes of a pixel (3, or 4 with a byte unused).
struct PixelRows {
    const BYTE* top;
    ptrdiff_t step;
    J_COLOR_SPACE order;
    int bytesPerPixel;
};

bool Compress(jpeg_compress_struct* info, JpegErrorManager* errors, FILE* file, int width,
              int height, int quality, PixelRows rows) {
    if (setjmp(errors->jumpBack)) {
        jpeg_destroy_compress(info);
        return false;
    }
    jpeg_create_compress(info);
    jpeg_stdio_dest(info, file);
    info->image_width = JDIMENSION(width);
    info->image_height = JDIMENSION(height);
    info->input_components = rows.bytesPerPixel;
    info->in_color_space = rows.order;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows.top + ptrdiff_t(info->next_scanline) * rows.step);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}

} // namespace

DibImage::~DibImage() {
    if (dc) {
        if (oldObject)
            SelectObject(dc, oldObject);
        DeleteDC(dc);
    }
    if (bitmap)
        DeleteObject(bitmap);
}

bool DibImage::Create(int w, int h) {
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    bits = nullptr;
    stride = (w + 3) / 4 * 4;
    BITMAPINFO header{};
    header.bmiHeader.biSize = 40;
    header.bmiHeader.biWidth = stride;
    header.bmiHeader.biHeight = h;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    header.bmiHeader.biCompression = BI_RGB;
    header.bmiHeader.biSizeImage = DWORD(stride) * DWORD(h) * 3;
    header.bmiHeader.biXPelsPerMeter = 3780;
    header.bmiHeader.biYPelsPerMeter = 3780;
    HDC screen = GetDC(nullptr);
    void* pixels = nullptr;
    bitmap = CreateDIBSection(screen, &header, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ReleaseDC(nullptr, screen);
    bits = static_cast<BYTE*>(pixels);
    width = w;
    height = h;
    return true;
}

void DibImage::CopyFrom(HBITMAP source) {
    BITMAP info{};
    if (!source || !GetObject(source, sizeof info, &info))
        return;
    Create(info.bmWidth, info.bmHeight);
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, source);
    HGDIOBJ oldTo = SelectObject(to, bitmap);
    BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
}

namespace {

// The picture's file, opened for writing through the device's route: one
// lookup of the path, and a read-only file refused (as _wfopen refuses it)
// before anything of it is cut.
FILE* OpenPictureFile(const WCHAR* path) {
    int fd = device::OpenFile(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    FILE* file = nullptr;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) != 0 &&
        ::ftruncate(fd, 0) == 0)
        file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

bool WriteJpegRows(const WCHAR* path, int width, int height, int quality, PixelRows rows) {
    FILE* file = OpenPictureFile(path);
    if (!file)
        return false;
    jpeg_compress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = JpegErrorExit;
    errors.standard.output_message = JpegOutputMessage;
    errors.standard.reset_error_mgr = JpegResetErrors;
    bool written = Compress(&info, &errors, file, width, height, quality, rows);
    // A write that the disk refused shows only when the stream is closed.
    written = std::fclose(file) == 0 && written;
    if (!written)
        DeleteFile(path); // no half-written picture is left behind
    return written;
}

} // namespace

bool WriteJpegFile(const WCHAR* path, int width, int height, int quality, const BYTE* rgb) {
    if (!path || !rgb || width <= 0 || height <= 0)
        return false;
    return WriteJpegRows(path, width, height, quality,
                         PixelRows{rgb, ptrdiff_t(width) * 3, JCS_RGB, 3});
}

bool SaveDibAsJpeg(const WCHAR* path, int quality, HBITMAP bitmap) {
    if (!path)
        return false;
    // A DIB section's pixels (the snapshot's among them) go to the encoder
    // in place: its blue-green-red pixels, of 3 bytes or of 4 with one
    // unused, are a colour order of the encoder's own.
    DIBSECTION section{};
    if (bitmap && GetObject(bitmap, sizeof section, &section) == int(sizeof section) &&
        section.dsBm.bmBits && section.dsBm.bmWidth > 0 && section.dsBm.bmHeight > 0 &&
        (section.dsBm.bmBitsPixel == 24 || section.dsBm.bmBitsPixel == 32)) {
        const BITMAP& bm = section.dsBm;
        bool four = bm.bmBitsPixel == 32;
        ptrdiff_t rowBytes = bm.bmWidthBytes;
        const BYTE* first = static_cast<const BYTE*>(bm.bmBits);
        bool bottomUp = section.dsBmih.biHeight > 0;
        PixelRows rows{bottomUp ? first + ptrdiff_t(bm.bmHeight - 1) * rowBytes : first,
                       bottomUp ? -rowBytes : rowBytes, four ? JCS_EXT_BGRX : JCS_EXT_BGR,
                       four ? 4 : 3};
        return WriteJpegRows(path, bm.bmWidth, bm.bmHeight, quality, rows);
    }
    // Other bitmaps are copied into a DIB section first.
    DibImage copy;
    copy.CopyFrom(bitmap);
    if (!copy.bits || copy.width <= 0 || copy.height <= 0)
        return false;
    // The copy is a bottom-up bitmap of blue-green-red pixels: the encoder
    // reads its rows in place, from the last one up.
    ptrdiff_t rowBytes = ptrdiff_t(copy.stride) * 3;
    const BYTE* top = copy.bits + ptrdiff_t(copy.height - 1) * rowBytes;
    return WriteJpegRows(path, copy.width, copy.height, quality,
                         PixelRows{top, -rowBytes, JCS_EXT_BGR, 3});
}

bool NextSnapshotName(const WCHAR* folder, WCHAR* name, size_t capacity) {
    for (int n = 1; n <= kMaxSnapshotNumber; ++n) {
        // A name that would be cut is not a name of its own: stop there.
        if (FAILED(StringCchPrintf(name, capacity, u"%s\\%d.jpg", folder, n)))
            break;
        FILE* file = _wfopen(name, u"r");
        if (!file)
            return true;
        std::fclose(file);
    }
    name[0] = 0;
    return false;
}

void Snapshot(HWND hwnd) {
    HDC display = CreateDC(u"DISPLAY", nullptr, nullptr, nullptr);
    if (!display)
        return;
    int width = GetDeviceCaps(display, HORZRES);
    int height = GetDeviceCaps(display, VERTRES);
    BITMAPINFO header{};
    header.bmiHeader.biSize = 40;
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = -height; // top-down: the encoder reads forward
    header.bmiHeader.biPlanes = 1;
    // Pixels of 4 bytes, as the display's: the copy from the display is a
    // plain copy of rows, and the encoder reads them as they are.
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    header.bmiHeader.biSizeImage = DWORD(width) * DWORD(height) * 4;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(display, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(display);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, display, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteDC(display);

    WCHAR folder[MAX_PATH];
    WCHAR name[MAX_PATH];
    bool written = false;
    SHGetSpecialFolderPath(hwnd, folder, CSIDL_PERSONAL, FALSE);
    if (NextSnapshotName(folder, name, MAX_PATH))
        written = SaveDibAsJpeg(name, 90, section);
    if (section)
        DeleteObject(section);
    if (!written) {
        // Only a file that exists is named to the user.
        DebugLog(LOG_BENCHMARK, u"Snapshot(0x%X) failed [%s]", HandleValue(hwnd), name);
        MessageBeep(0);
        return;
    }
    DebugLog(LOG_BENCHMARK, u"Snapshot(0x%X) done [%s]", HandleValue(hwnd), name);
    WCHAR caption[256];
    StringCchCopy(caption, 256, GetString(u"String12BenchMark", 255));
    MessageBox(hwnd, name, caption, MB_OK | MB_ICONINFORMATION);
}
