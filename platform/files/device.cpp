/*
 * Locates a device folder on the host, reads and writes its key=value profile, creates its folder
 * tree, and translates between backslash device paths and host paths under its root/ folder.
 * Folder() settles the folder once, from ZESTARO_DEVICE, then the executable's own device, then
 * the XDG data folder. SetFolder replaces the folder, bumps a change counter and drops the cached
 * profile. GetProfile parses profile.ini lazily under the shared mutex and keeps the result until
 * ReloadProfile or SetFolder. RootFolder, RegistryFile and ProfileFile are built from Folder(), so
 * they follow any SetFolder call.
 */
#include "device.h"
#include "device_files.h"
#include "folder_changes.h"
#include "wstr.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace device {
namespace {

// Kept in a function-local object: load-time objects of the programs (the
// install paths) ask for the device folder before this file's own globals
// would be constructed.
struct State {
    // Guards folder, profileLoaded and profile; folderChanges is atomic and is read without it.
    std::mutex mutex;
    fs::path folder;
    bool profileLoaded = false;
    Profile profile;
    // Counts SetFolder calls, so a caller can keep an earlier FolderChanges() value and compare it
    // to notice that the folder moved.
    std::atomic<uint64_t> folderChanges{0};
};

State& TheState() {
    static State state;
    return state;
}

fs::path DefaultFolder() {
    // An empty XDG_DATA_HOME counts as unset; XDG_DATA_HOME=/d gives /d/zestaro/device.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != 0)
        return fs::path(data) / "zestaro" / "device";
    const char* home = std::getenv("HOME");
    // Without HOME the result is /tmp/.local/share/zestaro/device.
    return fs::path(home ? home : "/tmp") / ".local" / "share" / "zestaro" / "device";
}

// A program installed into a device runs from <device>/root/...: walk up from
// the executable to the folder whose root/ holds it.
fs::path FolderOfExecutable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    // The loop ends at the filesystem root, since "/" has no relative path. For
    // /a/dev/root/bin/app it checks /a/dev/root/bin, then /a/dev/root, whose name is root, and
    // returns /a/dev if /a/dev/profile.ini exists.
    for (fs::path dir = exe.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
        if (dir.filename() == "root" && fs::exists(dir.parent_path() / "profile.ini", ec))
            return dir.parent_path();
    }
    return {};
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    // An all-blank string gives an empty result; " a b\t" gives "a b".
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

fs::path Folder() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    fs::path& deviceFolder = s.folder;
    // Resolved on the first call only; later calls return the cached path until SetFolder replaces
    // it.
    if (deviceFolder.empty()) {
        const char* env = std::getenv("ZESTARO_DEVICE");
        if (env != nullptr && *env != 0)
            deviceFolder = fs::absolute(env);
        else if (fs::path own = FolderOfExecutable(); !own.empty())
            deviceFolder = own;
        else
            deviceFolder = DefaultFolder();
    }
    return deviceFolder;
}

void SetFolder(const fs::path& folder) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    s.folder = fs::absolute(folder);
    // Makes the next GetProfile read the new folder's profile.ini instead of the old cached one.
    s.profileLoaded = false;
    // The release store pairs with the acquire load in FolderChanges.
    s.folderChanges.fetch_add(1, std::memory_order_release);
}

uint64_t FolderChanges() {
    return TheState().folderChanges.load(std::memory_order_acquire);
}

fs::path RootFolder() {
    return Folder() / "root";
}
fs::path RegistryFile() {
    return Folder() / "registry.db";
}
fs::path ProfileFile() {
    return Folder() / "profile.ini";
}

// Blank lines, # comments, lines without '=', unknown keys and rejected values are skipped,
// leaving Profile defaults; a repeated key overrides the earlier one. out is written only if the
// file opened.
bool ReadProfile(const fs::path& file, Profile* out) {
    std::ifstream in(file);
    if (!in)
        return false;
    Profile p;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        if (key == "screen") {
            int w = 0, h = 0;
            char x = 0;
            std::istringstream s(value);
            // "800x480" reads as 800, 'x', 480; each side must lie in 1..8192, or the default size
            // stays.
            if (s >> w >> x >> h && x == 'x' && w > 0 && h > 0 && w <= 8192 && h <= 8192) {
                p.screenWidth = w;
                p.screenHeight = h;
            }
        } else if (key == "platform") {
            p.platformType = WideFromUtf8(value);
        } else if (key == "oem") {
            p.oemInfo = WideFromUtf8(value);
        } else if (key == "language") {
            char* end = nullptr;
            // Base 0 takes "0x0409" as well as decimal; the bound keeps the value within LANGID's
            // 16 bits.
            unsigned long id = std::strtoul(value.c_str(), &end, 0);
            if (end != value.c_str() && id <= 0xFFFF)
                p.languageId = static_cast<LANGID>(id);
        } else if (key == "os") {
            int major = 0, minor = 0;
            char dot = 0;
            std::istringstream s(value);
            if (s >> major >> dot >> minor && dot == '.') {
                p.osMajor = major;
                p.osMinor = minor;
            }
        } else if (key == "cards") {
            // Cleared so that a later cards line replaces an earlier one rather than appending to
            // it.
            p.storageCards.clear();
            std::istringstream s(value);
            std::string card;
            while (std::getline(s, card, ';')) {
                card = Trim(card);
                // "." and ".." and names with '/' are dropped, so each card stays one folder
                // directly under root/; "a;;b" yields two cards.
                if (!card.empty() && card.find('/') == std::string::npos && card != ".." &&
                    card != ".")
                    p.storageCards.push_back(WideFromUtf8(card));
            }
        }
    }
    *out = p;
    return true;
}

bool WriteProfile(const fs::path& file, const Profile& p) {
    std::ofstream out(file, std::ios::trunc);
    if (!out)
        return false;
    out << "# Device profile: edit to change the device without changing code.\n";
    out << "screen=" << p.screenWidth << "x" << p.screenHeight << "\n";
    out << "platform=" << Utf8FromWide(p.platformType) << "\n";
    out << "oem=" << Utf8FromWide(p.oemInfo) << "\n";
    char language[16];
    // Written as four hex digits, e.g. 0x0409, which the base-0 parse in ReadProfile accepts.
    std::snprintf(language, sizeof language, "0x%04X", p.languageId);
    out << "language=" << language << "\n";
    out << "os=" << p.osMajor << "." << p.osMinor << "\n";
    out << "cards=";
    for (size_t i = 0; i < p.storageCards.size(); ++i)
        out << (i ? ";" : "") << Utf8FromWide(p.storageCards[i]);
    out << "\n";
    // Reports the stream state after every write, so a failed write returns false.
    return static_cast<bool>(out);
}

Profile GetProfile() {
    // Taken before locking because ProfileFile calls Folder(), which locks the same non-recursive
    // mutex.
    const fs::path file = ProfileFile();
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    if (!s.profileLoaded) {
        Profile p;
        // An unreadable file yields the default Profile, and the flag is still set, so the file
        // isn't retried until ReloadProfile or SetFolder.
        if (ReadProfile(file, &p))
            s.profile = p;
        else
            s.profile = Profile();
        s.profileLoaded = true;
    }
    return s.profile;
}

void ReloadProfile() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    s.profileLoaded = false;
}

bool Create(const fs::path& folder) {
    std::error_code ec;
    // A new device folder is its owner's alone: it holds the display's
    // authority file and the registry.
    if (!fs::exists(folder, ec)) {
        // For "dev/" the filename is empty, so the parent "dev" is the folder mkdir makes.
        fs::path named = folder.has_filename() ? folder : folder.parent_path(); // "dev/" is "dev"
        if (named.has_parent_path())
            fs::create_directories(named.parent_path(), ec);
        // mkdir with mode 0700 keeps the new folder to its owner; EEXIST is tolerated in case the
        // folder appears meanwhile.
        if (::mkdir(named.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    fs::path root = folder / "root";
    for (const char* sub : {"Windows", "Windows/StartUp", "My Documents", "Program Files", "Temp"})
        fs::create_directories(root / sub, ec);
    if (ec)
        return false;
    Profile p;
    // An existing profile is left as it is, and only its card list is used below.
    if (!fs::exists(folder / "profile.ini", ec)) {
        if (!WriteProfile(folder / "profile.ini", p))
            return false;
    } else {
        ReadProfile(folder / "profile.ini", &p);
    }
    for (const auto& card : p.storageCards)
        fs::create_directories(root / fs::path(Utf8FromWide(card)), ec);
    return !ec;
}

namespace {

bool IsWithin(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    // Compares component by component: /r/root/x is within /r/root, but /r/rootx is not, because
    // the components differ.
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty())
            continue; // trailing separator
        if (p == path.end() || *p != *b)
            return false;
    }
    return true;
}

} // namespace

bool HostPath(const WCHAR* devicePath, fs::path* hostPath) {
    if (hostPath == nullptr)
        return false;
    std::string relative;
    if (!RelativePath(devicePath, &relative))
        return false;
    // What the kernel would refuse is refused here too; a missing file is
    // still named (it may be about to be created).
    UniqueFd fd(OpenRelative(relative, O_PATH));
    // O_PATH only resolves the path and reads nothing; ENOENT still passes.
    if (!fd.valid() && errno != ENOENT)
        return false;
    *hostPath = relative.empty() ? RootFolder() : RootFolder() / relative;
    return true;
}

bool DevicePath(const fs::path& hostPath, std::u16string* devicePath) {
    std::error_code ec;
    // Both paths are resolved the same way, so symlinks and ".." parts don't change the
    // containment test.
    fs::path root = fs::weakly_canonical(RootFolder(), ec);
    fs::path path = fs::weakly_canonical(fs::absolute(hostPath), ec);
    if (ec || !IsWithin(path, root))
        return false;
    std::u16string out;
    fs::path relative = path.lexically_relative(root);
    // A host file root/My Documents/a.txt becomes \My Documents\a.txt.
    for (const auto& part : relative) {
        if (part.empty() || part == ".")
            continue;
        out += u'\\';
        out += WideFromUtf8(part.string());
    }
    // The root folder itself maps to "\".
    if (out.empty())
        out.push_back(u'\\');
    devicePath->swap(out);
    return true;
}

std::string DisplayName() {
    // A non-blank first line of the device's display file overrides DISPLAY; with neither, the
    // result is "".
    std::ifstream in(Folder() / "display");
    std::string name;
    if (in && std::getline(in, name) && !Trim(name).empty())
        return Trim(name);
    const char* env = std::getenv("DISPLAY");
    return env ? env : "";
}

} // namespace device
