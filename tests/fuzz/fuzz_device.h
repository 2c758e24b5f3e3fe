// A device folder for one fuzzing run: made once, named in ZESTARO_DEVICE,
// and the place where each input is written as the file its reader opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device.h"
#include "wstr.h"

namespace fuzzing {

inline const std::filesystem::path& DeviceFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zestaro-fuzz-XXXXXX").string();
        std::filesystem::path made = mkdtemp(pattern.data());
        device::Create(made);
        device::SetFolder(made);
        setenv("ZESTARO_DEVICE", made.c_str(), 1);
        return made;
    }();
    return folder;
}

// Writes the input as the device file and returns its host path.
inline std::filesystem::path WriteDeviceFile(const WCHAR* devicePath, const uint8_t* data,
                                             size_t size) {
    DeviceFolder();
    std::filesystem::path host;
    if (!device::HostPath(devicePath, &host))
        std::abort(); // the fixed paths of the targets always map
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return host;
}

// The input as UTF-16 units (an odd last byte dropped), terminated.
inline std::u16string WideText(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); i++)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return text;
}

} // namespace fuzzing
