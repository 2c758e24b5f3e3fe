// Reading what the programs wrote: whole files and PNG screenshots.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

// Writes the text as the file's bytes, making its folders first.
void WriteHostFile(const std::filesystem::path& file, const std::string& text);

// An image as 8-bit RGB rows, top first.
struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Colour as 0xRRGGBB.
    unsigned At(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    }
    // The same pixels in the rows from top to bottom.
    bool SameRows(const Png& other, int top, int bottom) const;
    bool operator==(const Png& other) const {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
};

bool ReadPng(const std::filesystem::path& file, Png* out);

} // namespace testing_support
