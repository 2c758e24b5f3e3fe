// The kept face answers: a small text file in the device folder, one record
// a line, fields apart by tabs.
//
//   zestaro face answers 1
//   env  NAME  =VALUE (or - when unset)
//   stamp  PATH  inode:size:mtime (or absent)
//   face  NAME  BOLD  ITALIC  FILE  INDEX  EMBOLDEN  FAMILY
#include "face_answers.h"

#include "device.h"
#include "device_files.h"
#include "whole_io.h"

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace gdi {
namespace {

const char kHeader[] = "zestaro face answers 1";
const char kFileName[] = "faces.cache";
// Far above what a few dozen answers and a hundred stamps take.
const off_t kLargestFile = 256 * 1024;

// What steers fontconfig's choice besides its files: where it looks for its
// configuration and the user's folders, and the language it prefers faces for.
const char* const kSteering[] = {"FONTCONFIG_FILE",
                                 "FONTCONFIG_PATH",
                                 "FONTCONFIG_SYSROOT",
                                 "HOME",
                                 "XDG_CONFIG_HOME",
                                 "XDG_DATA_HOME",
                                 "FC_LANG",
                                 "LC_ALL",
                                 "LC_CTYPE",
                                 "LANG",
                                 "LANGUAGE"};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
        if (tab == std::string::npos)
            return fields;
        from = tab + 1;
    }
}

// Text that fits in one field of one line.
bool Plain(const std::string& text) {
    for (char c : text)
        if (c == '\t' || c == '\n' || c == '\r' || c == '\0')
            return false;
    return true;
}

std::vector<std::string> EnvironmentLines() {
    std::vector<std::string> lines;
    for (const char* name : kSteering) {
        const char* value = std::getenv(name);
        lines.push_back(std::string("env\t") + name + "\t" +
                        (value ? "=" + std::string(value) : std::string("-")));
    }
    return lines;
}

// What changes when the file or folder at `path` changes: a folder's time
// changes when an entry is added, removed or renamed in it.
std::string StampOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return "absent";
    return std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + ":" +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

void AddAll(FcStrList* list, std::set<std::string>* paths) {
    if (!list)
        return;
    while (FcChar8* path = FcStrListNext(list))
        paths->insert(reinterpret_cast<const char*>(path));
    FcStrListDone(list);
}

// Everything the loaded configuration was made from, and the places where a
// user's own configuration would appear.
std::set<std::string> WatchedPaths() {
    std::set<std::string> paths;
    FcConfig* config = FcConfigGetCurrent();
    if (!config)
        return paths;
    std::set<std::string> files;
    AddAll(FcConfigGetConfigFiles(config), &files);
    AddAll(FcConfigGetConfigDirs(config), &paths);
    AddAll(FcConfigGetFontDirs(config), &paths);
    for (const std::string& file : files) {
        paths.insert(file);
        paths.insert(fs::path(file).parent_path().string());
    }
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string userConfig = configHome && *configHome ? configHome
                             : home                    ? std::string(home) + "/.config"
                                                       : "";
    if (!userConfig.empty()) {
        paths.insert(userConfig + "/fontconfig");
        paths.insert(userConfig + "/fontconfig/fonts.conf");
        paths.insert(userConfig + "/fontconfig/conf.d");
    }
    if (home) {
        paths.insert(std::string(home) + "/.fonts.conf");
        paths.insert(std::string(home) + "/.fonts.conf.d");
    }
    paths.erase("");
    return paths;
}

bool ReadWhole(const fs::path& file, std::string* text) {
    device::UniqueFd in(
        ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!in.valid() || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestFile)
        return false;
    return device::ReadToEnd(in.get(), text, size_t(kLargestFile));
}

bool ParseFlag(const std::string& field, bool* flag) {
    if (field != "0" && field != "1")
        return false;
    *flag = field == "1";
    return true;
}

bool ParseIndex(const std::string& field, int* index) {
    if (field.empty() || field.size() > 9)
        return false;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *index = value;
    return true;
}

} // namespace

fs::path FaceAnswersFile() {
    fs::path folder = device::Folder();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return {};
    return folder / kFileName;
}

FaceAnswers ReadFaceAnswers(const fs::path& file) {
    std::string text;
    if (file.empty() || !ReadWhole(file, &text))
        return {};
    FaceAnswers answers;
    std::vector<std::string> environment;
    size_t stamps = 0;
    size_t from = 0;
    bool first = true;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            return {}; // cut short while it was written by hand
        std::string line = text.substr(from, end - from);
        from = end + 1;
        if (first) {
            if (line != kHeader)
                return {};
            first = false;
            continue;
        }
        std::vector<std::string> fields = Split(line);
        if (fields[0] == "env" && fields.size() == 3) {
            environment.push_back(line);
        } else if (fields[0] == "stamp" && fields.size() == 3 && !fields[1].empty()) {
            if (StampOf(fields[1]) != fields[2])
                return {}; // the configuration or the fonts changed
            stamps++;
        } else if (fields[0] == "face" && fields.size() == 8) {
            FaceFile face;
            bool bold = false, italic = false;
            if (!ParseFlag(fields[2], &bold) || !ParseFlag(fields[3], &italic) ||
                fields[4].empty() || fields[4][0] != '/' || !ParseIndex(fields[5], &face.index) ||
                !ParseFlag(fields[6], &face.embolden))
                return {};
            face.path = fields[4];
            face.family = fields[7];
            face.kept = true;
            answers[FaceKey(fields[1], bold, italic)] = face;
        } else {
            return {};
        }
    }
    if (first || stamps == 0 || environment != EnvironmentLines())
        return {};
    return answers;
}

bool WriteFaceAnswers(const fs::path& file, const FaceAnswers& answers) {
    if (file.empty())
        return false;
    std::string text = std::string(kHeader) + "\n";
    for (const char* name : kSteering) {
        const char* value = std::getenv(name);
        if (value && !Plain(value))
            return false; // such a value could not be compared again
    }
    for (const std::string& line : EnvironmentLines())
        text += line + "\n";
    std::set<std::string> watched = WatchedPaths();
    // The answers' own folder changes with every answer written.
    watched.erase(file.parent_path().string());
    if (watched.empty())
        return false;
    for (const std::string& path : watched)
        if (Plain(path))
            text += "stamp\t" + path + "\t" + StampOf(path) + "\n";
        else
            return false; // a path that cannot be checked again keeps nothing
    for (const auto& [key, face] : answers) {
        const auto& [name, bold, italic] = key;
        if (face.path.empty() || !Plain(name) || !Plain(face.path) || !Plain(face.family))
            continue;
        text += "face\t" + name + "\t" + (bold ? "1" : "0") + "\t" + (italic ? "1" : "0") + "\t" +
                face.path + "\t" + std::to_string(face.index) + "\t" + (face.embolden ? "1" : "0") +
                "\t" + face.family + "\n";
    }

    device::UniqueFd folder(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return false;
    std::string name = file.filename().string();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temporary =
            "." + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        device::UniqueFd out(::openat(folder.get(), temporary.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out.valid()) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        bool written = device::WriteFull(out.get(), text);
        int closed = ::close(out.release());
        if (!written || closed != 0 ||
            ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
            ::unlinkat(folder.get(), temporary.c_str(), 0);
            return false;
        }
        return true;
    }
    return false;
}

} // namespace gdi
