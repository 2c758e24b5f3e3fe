/*
 * Reads back what device programs wrote and writes host files for them. PNG screenshots are
 * decoded with libpng's simplified API into packed 8-bit RGB, three bytes per pixel, which Png::At
 * and SameRows index directly.
 */
#include "test_files.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testing_support {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // An unopenable file gives an empty string, because the iterator starts at its end.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

bool Png::SameRows(const Png& other, int top, int bottom) const {
    if (width != other.width || height != other.height)
        return false;
    // Compares byte ranges with bottom excluded: at width 240, top 10 to bottom 20 compares bytes
    // 7200 to 14400.
    size_t begin = static_cast<size_t>(top) * width * 3;
    size_t end = static_cast<size_t>(bottom) * width * 3;
    return std::equal(rgb.begin() + begin, rgb.begin() + end, other.rgb.begin() + begin);
}

bool ReadPng(const std::filesystem::path& file, Png* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return false;
    // Set after the header is read, so finish_read converts any source format to RGB and
    // PNG_IMAGE_SIZE counts width × height × 3 bytes.
    image.format = PNG_FORMAT_RGB;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

} // namespace testing_support
