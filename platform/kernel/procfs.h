// Reading the kernel's /proc files inside the device layer.
#pragma once

#include <string>

namespace platform {

// The whole of a small file. /proc files report their size as 0, so this
// reads until the end instead of asking for the size first.
bool ReadSmallFile(const std::string& path, std::string* out);
// A /proc file the kernel makes whole on the first read (a stat line): one
// read when it fits in 4 KB, which saves the read that only finds the end.
bool ReadProcRecord(const std::string& path, std::string* out);

} // namespace platform
