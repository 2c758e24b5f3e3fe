/*
 * Wraps the device display's cookie and authority file for the tool's commands, and builds shell
 * text that exports DISPLAY, plus XAUTHORITY when the display has a device authority file, with
 * every value single-quoted.
 */
#include "authority.h"

#include "display_authority.h"

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace devicectl {

bool NewDeviceCookie(std::string* cookie, std::string* error) {
    if (device::NewDisplayCookie(cookie))
        return true;
    *error = std::string("cannot make the display's cookie: ") + std::strerror(errno);
    return false;
}

void RemoveDeviceAuthority() {
    std::error_code ec;
    fs::remove(device::AuthorityFile(), ec);
}

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Each quote closes the quoted run, adds an escaped quote and reopens it, so it's becomes
        // 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string EnvironmentText(const std::string& display) {
    std::string text = "DISPLAY=" + ShellQuoted(display) + "\n";
    fs::path authority = device::DeviceAuthorityFor(display);
    if (authority.empty())
        return text + "export DISPLAY\n";
    return text + "XAUTHORITY=" + ShellQuoted(authority.string()) + "\nexport DISPLAY XAUTHORITY\n";
}

} // namespace devicectl
