// The device's "iexplore.exe": opens a page of the device (a device path
// such as "\Program Files\Zestaro\help.html") or a web address in the host's
// web browser through xdg-open. Without xdg-open, or for anything else, it
// quietly does nothing, like a device without a browser.
//
// The page goes to xdg-open as one argument of its own, never through a
// shell, and only in a form that cannot be taken for an option: an absolute
// host path or an http(s) address.
#include "device.h"
#include "device_files.h"
#include "wstr.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i] != 0; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// The host path of xdg-open along PATH, or empty.
std::string FindOpener() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty())
            continue;
        std::string candidate = folder + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// What to hand to the browser, or empty when the page is not one we open.
std::string PageToOpen(const std::string& page) {
    if (StartsWithNoCase(page, "http://") || StartsWithNoCase(page, "https://"))
        return page;
    if (!page.empty() && page[0] == '\\') {
        // The host's browser opens the page by its host name; the page is
        // checked beneath the device's root first.
        std::u16string devicePath = WideFromUtf8(page);
        struct stat status {};
        std::filesystem::path host;
        if (device::StatFile(devicePath.c_str(), &status) && S_ISREG(status.st_mode) &&
            device::HostPath(devicePath.c_str(), &host))
            return std::filesystem::absolute(host).string();
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // The device hands the whole parameter text to the browser; a path with
    // spaces that arrived unquoted comes back together here.
    std::string page;
    for (int i = 1; i < argc; ++i)
        page += (i > 1 ? " " : "") + std::string(argv[i]);
    std::string target = PageToOpen(page);
    std::string opener = FindOpener();
    if (target.empty() || opener.empty())
        return 0;

    char* args[] = {opener.data(), target.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, opener.c_str(), nullptr, nullptr, args, environ) != 0)
        return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return 0;
}
