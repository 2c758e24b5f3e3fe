// The device's "iexplore.exe": opens a page of the device (a device path
// such as "\Program Files\Zestaro\help.html") or a web address in the host's
// web browser through xdg-open. Without xdg-open, or for anything else, it
// quietly does nothing, like a device without a browser.
//
// The page goes to xdg-open as one argument of its own, never through a
// shell, and only in a form that cannot be taken for an option: an absolute
// host path or an http(s) address.
//
// A device page is read through the device's file route and the browser gets
// a private copy of what was read, never the page's host path: the host
// browser would open that path by name, later and in another process, so a
// link swapped in meanwhile would lead it out of the device. The copy is left
// for the browser, which may read it after xdg-open has returned.
#include "device_files.h"
#include "whole_io.h"
#include "wstr.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The largest device page handed to the browser.
constexpr size_t kMaxPageBytes = 64 * 1024 * 1024;

// The page's extension (".html"), so that the browser knows its type; empty
// when it has none or an unusual one.
std::string Extension(const std::string& page) {
    size_t dot = page.rfind('.');
    if (dot == std::string::npos || page.find('\\', dot) != std::string::npos)
        return {};
    std::string extension = page.substr(dot);
    if (extension.size() > 10)
        return {};
    for (size_t i = 1; i < extension.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(extension[i])))
            return {};
    return extension;
}

// Reads a device page through the route and writes it to a new private
// folder of the host's temporary folder; returns the copy's host path, or
// empty when the page is not a plain file of the device or cannot be copied.
std::string PrivateCopy(const std::string& page) {
    std::vector<unsigned char> data;
    std::u16string devicePath = WideFromUtf8(page);
    // Looked at first so that a pipe or a device node is never opened (an
    // open pipe would wait for a writer); what is read is checked again.
    struct stat status {};
    if (!device::StatFile(devicePath.c_str(), &status) || !S_ISREG(status.st_mode) ||
        !device::ReadWholeFile(devicePath.c_str(), &data, kMaxPageBytes))
        return {};
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/zestaro-page-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        return {};
    std::string copy = folder + "/page" + Extension(page);
    device::UniqueFd fd(
        ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !device::WriteFull(fd.get(), data.data(), data.size())) {
        ::unlink(copy.c_str());
        ::rmdir(folder.c_str());
        return {};
    }
    return copy;
}

// What to hand to the browser, or empty when the page is not one we open.
std::string PageToOpen(const std::string& page) {
    if (StartsWithNoCase(page, "http://") || StartsWithNoCase(page, "https://"))
        return page;
    if (!page.empty() && page[0] == '\\')
        return PrivateCopy(page);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // The device hands the whole parameter text to the browser; a path with
    // spaces that arrived unquoted comes back together here.
    std::string page;
    for (int i = 1; i < argc; ++i)
        page += (i > 1 ? " " : "") + std::string(argv[i]);
    std::string opener = FindOpener();
    if (opener.empty())
        return 0;
    std::string target = PageToOpen(page);
    if (target.empty())
        return 0;

    char* args[] = {opener.data(), target.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, opener.c_str(), nullptr, nullptr, args, environ) != 0)
        return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return 0;
}
