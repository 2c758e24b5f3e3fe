#include "display_authority.h"

#include "device.h"
#include "device_files.h"
#include "whole_io.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace device {
namespace {

// An authority file is a list of entries: family (2 bytes), then address,
// display number, protocol name and data, each as a 2-byte length and its
// bytes; numbers big-endian. FamilyLocal is a display reached through its
// local socket; its address is the host's name.
constexpr uint16_t kFamilyLocal = 256;
// More than any sane authority file; a larger one is refused unread.
constexpr off_t kLargestFile = 64 * 1024;

void PutShort(std::string* out, uint16_t value) {
    out->push_back(static_cast<char>(value >> 8));
    out->push_back(static_cast<char>(value & 0xFF));
}

void PutCounted(std::string* out, const std::string& bytes) {
    PutShort(out, static_cast<uint16_t>(bytes.size()));
    out->append(bytes);
}

// Reads entries off the front of the file's bytes; false at the end or at a
// short entry.
class EntryReader {
  public:
    explicit EntryReader(const std::string& bytes) : bytes_(bytes) {}
    bool Short(uint16_t* value) {
        if (bytes_.size() - at_ < 2)
            return false;
        *value = static_cast<uint16_t>((static_cast<uint8_t>(bytes_[at_]) << 8) |
                                       static_cast<uint8_t>(bytes_[at_ + 1]));
        at_ += 2;
        return true;
    }
    bool Counted(std::string* value) {
        uint16_t length = 0;
        if (!Short(&length) || bytes_.size() - at_ < length)
            return false;
        value->assign(bytes_, at_, length);
        at_ += length;
        return true;
    }

  private:
    const std::string& bytes_;
    size_t at_ = 0;
};

bool ReadSmallFile(const fs::path& file, std::string* bytes) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestFile)
        return false;
    return ReadToEnd(fd.get(), bytes, size_t(kLargestFile));
}

bool IsDisplayNumber(const std::string& text) {
    return !text.empty() && text.size() <= 5 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(c) & 0xF]);
    }
    return out;
}

// The display recorded in the device folder, as DisplayName() reads it.
std::string RecordedDisplay() {
    std::ifstream in(Folder() / "display");
    std::string name;
    if (!std::getline(in, name))
        return {};
    size_t first = name.find_first_not_of(" \t\r");
    size_t last = name.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

} // namespace

std::string LocalHostName() {
    // As the X libraries name this host when they look up a local display.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

fs::path AuthorityFile() {
    return Folder() / "xauthority";
}

bool NewDisplayCookie(std::string* cookie) {
    std::string bytes(kCookieBytes, '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    cookie->swap(bytes);
    return true;
}

bool WriteAuthorityFile(const fs::path& file, const std::string& cookie,
                        const std::string& displayNumber) {
    std::string host = LocalHostName();
    if (cookie.empty() || cookie.size() > 0xFFFF || !file.has_filename() || host.empty() ||
        !IsDisplayNumber(displayNumber)) {
        errno = EINVAL;
        return false;
    }
    fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return false;
    std::string entry;
    PutShort(&entry, kFamilyLocal);
    PutCounted(&entry, host);
    PutCounted(&entry, displayNumber);
    PutCounted(&entry, kCookieProtocol);
    PutCounted(&entry, cookie);

    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string suffix;
        if (!NewDisplayCookie(&suffix))
            return false;
        std::string temporary = "." + file.filename().string() + "-" + HexOf(suffix.substr(0, 6));
        UniqueFd out(::openat(folder.get(), temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid()) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The mode asked for is narrowed by the umask, never widened; this
        // makes it exactly the owner's.
        bool written = ::fchmod(out.get(), 0600) == 0 && WriteFull(out.get(), entry);
        int closed = ::close(out.release());
        if (!written || closed != 0 ||
            ::renameat(folder.get(), temporary.c_str(), folder.get(), file.filename().c_str()) !=
                0) {
            int saved = errno;
            ::unlinkat(folder.get(), temporary.c_str(), 0);
            errno = saved;
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

bool ReadAuthorityCookie(const fs::path& file, const std::string& displayNumber,
                         std::string* cookie) {
    std::string host = LocalHostName();
    std::string bytes;
    if (host.empty() || !IsDisplayNumber(displayNumber) || !ReadSmallFile(file, &bytes))
        return false;
    EntryReader reader(bytes);
    for (;;) {
        uint16_t family = 0;
        std::string address, number, protocol, data;
        if (!reader.Short(&family) || !reader.Counted(&address) || !reader.Counted(&number) ||
            !reader.Counted(&protocol) || !reader.Counted(&data))
            return false;
        // Only this display's own entry: a wildcard, another host's or
        // another number's would hand the cookie to a server it is not for.
        if (family == kFamilyLocal && address == host && number == displayNumber &&
            protocol == kCookieProtocol && !data.empty()) {
            cookie->swap(data);
            return true;
        }
    }
}

std::string DisplayNumber(const std::string& displayName) {
    size_t colon = displayName.rfind(':');
    if (colon == std::string::npos)
        return {};
    std::string number = displayName.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return number;
}

bool DeviceDisplayCookie(const std::string& displayName, std::string* cookie) {
    // The device's display is reached through its local socket (":12" or
    // "unix:12"); a name with a host goes over the network elsewhere.
    std::string host = displayName.substr(0, displayName.rfind(':'));
    if (displayName.empty() || RecordedDisplay() != displayName ||
        (!host.empty() && host != "unix"))
        return false;
    return ReadAuthorityCookie(AuthorityFile(), DisplayNumber(displayName), cookie);
}

fs::path DeviceAuthorityFor(const std::string& displayName) {
    std::string cookie;
    return DeviceDisplayCookie(displayName, &cookie) ? AuthorityFile() : fs::path();
}

xcb_connection_t* ConnectDisplay(const std::string& displayName, int* screen) {
    std::string cookie;
    if (DeviceDisplayCookie(displayName, &cookie)) {
        std::string protocol = kCookieProtocol;
        xcb_auth_info_t auth{static_cast<int>(protocol.size()), protocol.data(),
                             static_cast<int>(cookie.size()), cookie.data()};
        xcb_connection_t* c =
            xcb_connect_to_display_with_auth_info(displayName.c_str(), &auth, screen);
        if (!xcb_connection_has_error(c))
            return c;
        xcb_disconnect(c);
    }
    return xcb_connect(displayName.c_str(), screen);
}

Display* OpenXDisplay(const std::string& displayName) {
    std::string cookie;
    if (DeviceDisplayCookie(displayName, &cookie)) {
        // Xlib takes the authority for its next connections process-wide;
        // it is set for this one connection and cleared again.
        static std::mutex* lock = new std::mutex; // outlives exit-time callers
        std::lock_guard<std::mutex> guard(*lock);
        std::string protocol = kCookieProtocol;
        XSetAuthorization(protocol.data(), static_cast<int>(protocol.size()), cookie.data(),
                          static_cast<int>(cookie.size()));
        Display* display = XOpenDisplay(displayName.c_str());
        XSetAuthorization(nullptr, 0, nullptr, 0);
        if (display != nullptr)
            return display;
    }
    return XOpenDisplay(displayName.c_str());
}

} // namespace device
