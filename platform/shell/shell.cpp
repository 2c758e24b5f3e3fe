// ShellExecuteEx, special folders and shortcuts of the device.
#include "shellapi.h"

#include "device.h"
#include "device_files.h"
#include "handles.h"
#include "winbase.h"
#include "wstr.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A started program, for SEE_MASK_NOCLOSEPROCESS.
struct LaunchedProcess : platform::KernelObject {
    explicit LaunchedProcess(pid_t id) : pid(id) {}
    // The started program's process id; Execute wraps it in a handle only when the caller asked
    // for SEE_MASK_NOCLOSEPROCESS, and otherwise keeps no trace of it.
    pid_t pid;
};

// The largest shortcut file SHGetShortcutTarget asks device::ReadWholeFile to read.
constexpr size_t kMaxShortcutBytes = 64 * 1024;
// ShellExecuteEx starts at depth 0 and each shortcut followed adds one, so the shortcut reached at
// depth 4 fails as file not found; this also ends two shortcuts that point at each other.
constexpr int kMaxShortcutDepth = 4; // a shortcut to a shortcut to ...

// Only space and tab count as blanks, so a line break stays inside an argument.
bool IsBlank(WCHAR c) {
    return c == u' ' || c == u'\t';
}

// Returns a view into the caller's text, not a copy; all blanks give an empty view.
std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The device's argument rules: blanks separate, double quotes group and are
// removed, "" inside a quoted part is one quote, backslashes are plain.
std::vector<std::u16string> SplitParameters(std::u16string_view text) {
    std::vector<std::u16string> arguments;
    std::u16string current;
    bool inQuotes = false;
    // Tells an empty quoted argument from none: a "" b gives three arguments, the middle one
    // empty.
    bool started = false;
    for (size_t i = 0; i < text.size(); ++i) {
        WCHAR c = text[i];
        if (c == u'"') {
            // A doubled quote is one quote only inside quotes: "he said ""hi""" gives he said
            // "hi". Outside quotes, "" opens and closes and leaves an empty argument.
            if (inQuotes && i + 1 < text.size() && text[i + 1] == u'"') {
                current.push_back(u'"');
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            started = true;
        } else if (IsBlank(c) && !inQuotes) {
            // Runs of blanks push nothing, since started is false after the first blank.
            if (started)
                arguments.push_back(current);
            current.clear();
            started = false;
        } else {
            current.push_back(c);
            started = true;
        }
    }
    if (started)
        arguments.push_back(current);
    return arguments;
}

// Splits a command ("\"\path\x.exe\" -a b" or "\path\x.exe -a") into the
// program and the rest. An unquoted program ends at the first blank.
void SplitCommand(std::u16string_view command, std::u16string* program,
                  std::u16string* parameters) {
    command = Trim(command);
    size_t end;
    if (!command.empty() && command.front() == u'"') {
        size_t close = command.find(u'"', 1);
        // With no closing quote, the whole rest is the program: "\a b gives program \a b and no
        // parameters. Text glued after the closing quote, as in "a"b, becomes the parameters.
        end = close == std::u16string_view::npos ? command.size() : close + 1;
        *program = std::u16string(command.substr(
            1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
    } else {
        end = 0;
        while (end < command.size() && !IsBlank(command[end]))
            ++end;
        *program = std::u16string(command.substr(0, end));
    }
    *parameters = std::u16string(Trim(command.substr(end)));
}

bool EndsWithNoCase(const std::u16string& text, const char16_t* suffix) {
    size_t n = wcslen(suffix);
    // Compares only the last n characters, ignoring case, so X.LNK matches .lnk.
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Puts the shell error number into hInstApp, clears hProcess so no earlier handle is left behind,
// and sets the thread's last error.
BOOL Failure(LPSHELLEXECUTEINFO info, int shellError, DWORD error) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(shellError));
    info->hProcess = nullptr;
    SetLastError(error);
    return FALSE;
}

// Follows shortcuts by recursion until a file that is not one is reached, then starts it with the
// parameters split into separate arguments.
BOOL Execute(LPSHELLEXECUTEINFO info, std::u16string file, std::u16string parameters, int depth) {
    if (file.empty())
        return Failure(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    file = device::ProgramDevicePath(file);

    struct stat st {};
    if (!device::StatFile(file.c_str(), &st)) {
        // Only a missing file or a missing folder on the way counts as not found; any other
        // failure of the stat is reported as a bad path.
        if (errno == ENOENT || errno == ENOTDIR)
            return Failure(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
        return Failure(info, SE_ERR_PNF, ERROR_BAD_PATHNAME);
    }
    // Only a regular file ending in .lnk is a shortcut; a folder named x.lnk goes on to the start
    // and is refused there.
    if (S_ISREG(st.st_mode) && EndsWithNoCase(file, u".lnk")) {
        WCHAR target[MAX_PATH];
        if (depth >= kMaxShortcutDepth || !SHGetShortcutTarget(file.c_str(), target, MAX_PATH))
            return Failure(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
        std::u16string program, ownParameters;
        SplitCommand(target, &program, &ownParameters);
        // The shortcut's own parameters come first: a target \p\x.exe -a with caller parameters b
        // starts \p\x.exe with -a b.
        if (!parameters.empty())
            ownParameters += (ownParameters.empty() ? u"" : u" ") + parameters;
        return Execute(info, program, ownParameters, depth + 1);
    }

    // The program is opened and checked again by the start itself: what runs
    // is the file found then, whatever happens to the name in between.
    device::ProgramLaunch launch;
    launch.program = file;
    for (const auto& argument : SplitParameters(parameters))
        launch.args.push_back(Utf8FromWide(argument));
    // Starts as Failed, so unless StartProgram reports another result this maps to access denied.
    device::LaunchResult result = device::LaunchResult::Failed;
    pid_t pid = device::StartProgram(launch, &result, nullptr);
    switch (result) {
    case device::LaunchResult::Started:
        break;
    case device::LaunchResult::Refused:
        return Failure(info, SE_ERR_PNF, ERROR_BAD_PATHNAME);
    case device::LaunchResult::NotFound:
        return Failure(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    case device::LaunchResult::NotProgram:
        // A regular file that cannot be started has no association; anything else, such as a
        // folder, is access denied.
        return Failure(info, S_ISREG(st.st_mode) ? SE_ERR_NOASSOC : SE_ERR_ACCESSDENIED,
                       S_ISREG(st.st_mode) ? ERROR_NO_ASSOCIATION : ERROR_ACCESS_DENIED);
    case device::LaunchResult::NoMemory:
        return Failure(info, SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
    case device::LaunchResult::Failed:
        return Failure(info, SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED);
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(33));
    info->hProcess = nullptr;
    // Without the flag hProcess stays null and no handle is added.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = platform::AddHandle(std::make_unique<LaunchedProcess>(pid));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

struct SpecialFolder {
    int id;
    const char16_t* path;
};

// Searched in order by ShellExecuteEx's neighbour SHGetSpecialFolderPath; an id not listed fails
// with ERROR_INVALID_PARAMETER.
const SpecialFolder kSpecialFolders[] = {
    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, u"\\My Documents"},
    {CSIDL_FAVORITES, u"\\Windows\\Favorites"},
    {CSIDL_STARTUP, u"\\Windows\\StartUp"},
    {CSIDL_RECENT, u"\\Windows\\Recent"},
    {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
    {CSIDL_DESKTOPDIRECTORY, u"\\Windows\\Desktop"},
    {CSIDL_FONTS, u"\\Windows\\Fonts"},
    {CSIDL_APPDATA, u"\\Application Data"},
    {CSIDL_WINDOWS, u"\\Windows"},
    {CSIDL_PROGRAM_FILES, u"\\Program Files"},
    {CSIDL_MYPICTURES, u"\\My Documents\\My Pictures"},
};

} // namespace

BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info) {
    // Both the device's size and this build's size of the structure are accepted; any other cbSize
    // fails before anything is written to info.
    if (info == nullptr || (info->cbSize != SHELLEXECUTEINFO_DEVICE_SIZE &&
                            info->cbSize != sizeof(SHELLEXECUTEINFO))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->lpFile == nullptr)
        return Failure(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);

    // A quoted file is unquoted; nothing may follow the closing quote.
    std::u16string_view file = Trim(info->lpFile);
    // An unquoted file is not split at blanks as SplitCommand would: the whole trimmed text is the
    // file. "\a" -x fails because parameters belong in lpParameters.
    if (!file.empty() && file.front() == u'"') {
        size_t close = file.find(u'"', 1);
        if (close == std::u16string_view::npos || !Trim(file.substr(close + 1)).empty())
            return Failure(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
        file = file.substr(1, close - 1);
    }
    // A null lpParameters counts as no parameters.
    std::u16string parameters = info->lpParameters ? info->lpParameters : u"";
    return Execute(info, std::u16string(file), parameters, 0);
}

BOOL SHGetSpecialFolderPath(HWND /*owner*/, LPWSTR path, int folder, BOOL create) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const auto& special : kSpecialFolders) {
        if (special.id != folder)
            continue;
        // The folders are made before the path is copied out.
        if (create)
            device::CreateFolders(special.path);
        StringCchCopy(path, MAX_PATH, special.path);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL SHCreateShortcut(LPCWSTR shortcutPath, LPCWSTR target) {
    if (target == nullptr || shortcutPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The length of the target in UTF-16 units, a #, then the target in UTF-8: \p\x.exe becomes
    // 8#\p\x.exe.
    std::string text = std::to_string(wcslen(target)) + "#" + Utf8FromWide(target);
    // Written beside the final name and renamed over it, so a reader never
    // sees half a shortcut; nothing at the temporary name is followed.
    if (!device::ReplaceFile(shortcutPath, text.data(), text.size())) {
        // Names rejected by the path rules map to a bad path, a missing folder to path not found,
        // and everything else to access denied.
        SetLastError(errno == EXDEV || errno == ELOOP || errno == ENAMETOOLONG || errno == EINVAL
                         ? ERROR_BAD_PATHNAME
                     : errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                           : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL SHGetShortcutTarget(LPCWSTR shortcutPath, LPWSTR target, int capacity) {
    if (target == nullptr || capacity <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared before any later failure, so every failing return from here on leaves an empty
    // string.
    target[0] = 0;
    std::vector<unsigned char> data;
    if (shortcutPath == nullptr) {
        SetLastError(ERROR_BAD_PATHNAME);
        return FALSE;
    }
    if (!device::ReadWholeFile(shortcutPath, &data, kMaxShortcutBytes)) {
        // A path refused by the device's rules is a bad path; any other read failure is reported
        // as not found.
        bool refused = errno == EXDEV || errno == ELOOP || errno == ENAMETOOLONG || errno == EINVAL;
        SetLastError(refused ? ERROR_BAD_PATHNAME : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::string bytes(data.begin(), data.end());

    std::u16string text;
    // A leading FF FE marks little-endian UTF-16, read two bytes at a time; an odd last byte is
    // dropped. Anything else is UTF-8, with its byte order mark removed.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
    } else {
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
            bytes.erase(0, 3);
        text = WideFromUtf8(bytes);
    }
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
        ++digits;
    // At least one digit and then # are required, but the number is never compared with the
    // target's real length.
    if (digits == 0 || digits >= text.size() || text[digits] != u'#') {
        SetLastError(ERROR_BAD_FORMAT);
        return FALSE;
    }
    std::u16string rest = text.substr(digits + 1);
    // Only the first line is the target: 8#\p\x.exe followed by CR LF gives \p\x.exe.
    rest = rest.substr(0, rest.find_first_of(u"\r\n"));
    StringCchCopy(target, static_cast<size_t>(capacity), rest.c_str());
    return TRUE;
}
