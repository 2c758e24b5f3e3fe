// Reading the kernel's /proc files inside the device layer.
#pragma once

#include <string>

namespace platform {

// The whole of a small file. /proc files report their size as 0, so this
// reads until the end instead of asking for the size first.
bool ReadSmallFile(const std::string& path, std::string* out);

} // namespace platform
