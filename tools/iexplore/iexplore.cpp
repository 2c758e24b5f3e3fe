// \Windows\iexplore.exe of the device: hands the page it is given (a device
// path such as "\Program Files\Zestaro\help.html", or a URL) to the host's web
// browser when the host has one, and otherwise ends quietly. The arguments
// are joined with blanks, so an unquoted path with blanks arrives whole.
#include "device.h"
#include "wstr.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The first of the host's usual browser launchers found on PATH.
std::string FindBrowser() {
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    const char* launchers[] = {"xdg-open", "sensible-browser", "x-www-browser"};
    for (const char* launcher : launchers) {
        std::string dirs = path;
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            fs::path candidate = fs::path(dirs.substr(start, end - start)) / launcher;
            if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
            start = end + 1;
        }
    }
    return {};
}

// A device path becomes a file URL of its host file; anything else is
// passed on as it is (a web address).
std::string PageAddress(const std::string& page) {
    if (page.empty() || (page[0] != '\\' && page[0] != '/'))
        return page;
    fs::path host;
    if (!device::HostPath(WideFromUtf8(page).c_str(), &host))
        return {};
    return "file://" + host.string();
}

} // namespace

int main(int argc, char** argv) {
    std::string page;
    for (int i = 1; i < argc; i++)
        page += (i > 1 ? " " : "") + std::string(argv[i]);
    std::string address = PageAddress(page);
    std::string browser = FindBrowser();
    if (address.empty() || browser.empty())
        return 0;
    // No shell: the address is one argument, whatever it holds.
    execl(browser.c_str(), browser.c_str(), address.c_str(), static_cast<char*>(nullptr));
    return 0;
}
