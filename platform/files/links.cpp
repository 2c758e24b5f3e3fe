// The device's own processes: the call that lets the suite close only the
// device's programs, never the host's.
#include "device_links.h"

#include "device.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

BOOL IsDeviceProcess(DWORD processId) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(processId) + "/exe", ec);
    if (ec || exe.empty())
        return FALSE;
    std::string text = exe.string();
    const std::string deleted = " (deleted)";
    if (text.ends_with(deleted))
        text.resize(text.size() - deleted.size());
    std::string root = fs::weakly_canonical(device::RootFolder(), ec).string();
    if (ec || root.empty())
        return FALSE;
    return text.size() > root.size() && text.starts_with(root) && text[root.size()] == '/';
}
