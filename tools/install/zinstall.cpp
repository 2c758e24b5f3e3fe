// zinstall: installs the built suite into a device. Creates the device when
// needed, copies the programs under their device names and the data files
// into "\Program Files\Zestaro", the device programs into "\Windows", and
// sets InstallPath. A new device first gets the factory settings of
// factory.reg and the browser's folders.
#include "device.h"
#include "device_files.h"
#include "factory.h"
#include "priorities.h"
#include "support.h"
#include "wstr.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum ExitCode { kDone = 0, kUsage = 2, kFailed = 3 };

const char kUsageText[] =
    "usage: zinstall [--device DIR] [--build DIR] [--source DIR]\n"
    "       zinstall --priorities\n"
    "Installs the built suite into a device (created when missing).\n"
    "  --device DIR  the device folder (default: $ZESTARO_DEVICE, else the default device;\n"
    "                run through sudo, the default device of the user who ran sudo)\n"
    "  --build DIR   the build folder with the programs (default: the one holding zinstall)\n"
    "  --source DIR  the source folder with the data files (default: the one built from)\n"
    "  --priorities  tells whether your monitor may raise priorities (exit 0) or not (1):\n"
    "                the installed package's monitor holds the right, for members of\n"
    "                the group zestaro; installs nothing\n";

const char16_t kInstallFolder[] = u"\\Program Files\\Zestaro";

// Programs: where the build leaves them, where the device keeps them.
struct Program {
    const char* built;
    const char16_t* folder;
    const char* deviceName;
};

const Program kPrograms[] = {
    {"tuner/Zestaro", kInstallFolder, "Zestaro.exe"},
    {"monitor/ZestaroMonitor", kInstallFolder, "ZestaroMonitor.exe"},
    {"benchmark/Benchmark", kInstallFolder, "Benchmark.exe"},
    {"tools/shutkey/ShutKeyApp", kInstallFolder, "ShutKeyApp.exe"},
    {"tools/powergauge/PowerGaugeApp", kInstallFolder, "PowerGaugeApp.exe"},
    {"tools/shell32/shell32", u"\\Windows", "shell32.exe"},
    {"tools/iexplore/iexplore", u"\\Windows", "iexplore.exe"},
};

// Data: a source file, or the files of a source folder with an extension
// (empty: every file), copied into a sub-folder of the install folder.
struct Data {
    const char* source;
    const char* extension;
    const char* target; // below the install folder; "" for the folder itself
};

const Data kData[] = {
    {"common/strings", ".xml", "strings"},     {"tuner/skin/images", "", "Images"},
    {"tuner/skin/help.html", "", "help.html"}, {"benchmark/data", ".dat", ""},
    {"benchmark/images", ".png", "Images"},    {"benchmark/images", ".jpg", "Images"},
};

int Fail(const std::string& message) {
    std::cerr << "zinstall: " << message << "\n";
    return kFailed;
}

// The build folder that holds this program: <build>/tools/install/zinstall.
fs::path OwnBuildFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path().parent_path().parent_path();
}

// Whether the device file carries a file capability (opened beneath the
// device's root without following a link).
bool CarriesCapability(const std::u16string& devicePath) {
    device::UniqueFd folder;
    std::string name;
    if (!device::OpenFolderOf(devicePath.c_str(), &folder, &name))
        return false;
    int fd = openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    device::UniqueFd file(fd);
    return fgetxattr(file.get(), "security.capability", nullptr, 0) >= 0;
}

// Copies a host file into the device beside the target and renames it over
// the target (device::ReplaceFile), so a program that is running from the
// old file keeps running and readers never see half a file.
bool CopyInto(const fs::path& from, const std::u16string& to) {
    std::ifstream in(from, std::ios::binary);
    std::error_code ec;
    auto mode = static_cast<mode_t>(fs::status(from, ec).permissions() & fs::perms::all);
    std::vector<char> bytes;
    // One read of the whole file: a program of a sanitizer build is large.
    if (in.seekg(0, std::ios::end)) {
        bytes.resize(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0, std::ios::beg);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!in || ec)
        return false;
    // A file that is already the same is left as it is, unless it carries a
    // capability (granted by hand in an older device): the new file carries
    // none, as no file in a person's folder may.
    std::vector<unsigned char> installed;
    if (!CarriesCapability(to) && device::ReadWholeFile(to.c_str(), &installed, bytes.size()) &&
        installed.size() == bytes.size() &&
        std::equal(installed.begin(), installed.end(), bytes.begin(),
                   [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
        return true;
    return device::ReplaceFile(to.c_str(), bytes.data(), bytes.size(), mode);
}

std::u16string Below(const std::u16string& folder, const std::string& name) {
    return name.empty() ? folder : folder + u"\\" + WideFromUtf8(name);
}

// What the command line asks for.
struct Request {
    fs::path deviceDir, buildDir, sourceDir;
};

// Reads the options into *request. -1 when the install goes on, else the
// exit code (help shown, a question answered, or a usage error).
int ReadOptions(int argc, char** argv, Request* request) {
    request->buildDir = OwnBuildFolder();
    request->sourceDir = ZESTARO_SOURCE_DIR;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsageText;
            return kDone;
        }
        if (option == "--priorities")
            return priorities::Tell();
        if (i + 1 >= argc ||
            (option != "--device" && option != "--build" && option != "--source")) {
            std::cerr << kUsageText;
            return kUsage;
        }
        fs::path value = fs::absolute(argv[++i]);
        (option == "--device"  ? request->deviceDir
         : option == "--build" ? request->buildDir
                               : request->sourceDir) = value;
    }
    if (request->deviceDir.empty())
        request->deviceDir = device::Folder();
    return -1;
}

// Creates the device when missing and gives a new one its factory settings.
bool PrepareDevice(const Request& request, bool* factoryState, std::string* error) {
    if (!device::Create(request.deviceDir)) {
        *error = "cannot create the device at " + request.deviceDir.string();
        return false;
    }
    device::SetFolder(request.deviceDir);
    // The factory file of the source tree given, else the one built from.
    fs::path factoryFile = request.sourceDir / "tools/install/factory.reg";
    std::error_code missingFactory;
    if (!fs::is_regular_file(factoryFile, missingFactory))
        factoryFile = ZESTARO_FACTORY_REG;
    std::string factoryError;
    if (!factory::SetUpNewDevice(factoryFile, factoryState, &factoryError)) {
        *error = "cannot give the device its factory settings: " + factoryError;
        return false;
    }
    if (!device::CreateFolders(kInstallFolder)) {
        *error = "cannot create " + Utf8FromWide(kInstallFolder);
        return false;
    }
    return true;
}

// Copies the built programs in; one not built is noted in *missing.
bool InstallPrograms(const fs::path& buildDir, int* installed, std::vector<std::string>* missing,
                     std::string* error) {
    for (const auto& program : kPrograms) {
        fs::path built = buildDir / program.built;
        std::error_code ec;
        if (!fs::is_regular_file(built, ec)) {
            missing->push_back("not built: " + std::string(program.deviceName) + " (" +
                               built.string() + ")");
            continue;
        }
        if (!device::CreateFolders(program.folder) ||
            !CopyInto(built, Below(program.folder, program.deviceName))) {
            *error = "cannot install " + std::string(program.deviceName);
            return false;
        }
        ++*installed;
    }
    return true;
}

// Copies the files of a source folder with the data's extension into `target`.
bool InstallDataFolder(const fs::path& source, const Data& data, const std::u16string& target,
                       int* dataFiles, std::string* error) {
    if (!device::CreateFolders(target.c_str())) {
        *error = "cannot create " + Utf8FromWide(target);
        return false;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(source, ec)) {
        std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (*data.extension && extension != data.extension))
            continue;
        std::u16string file = Below(target, entry.path().filename().string());
        if (!CopyInto(entry.path(), file)) {
            *error = "cannot install " + Utf8FromWide(file);
            return false;
        }
        ++*dataFiles;
    }
    return true;
}

// Copies the data files and folders in; one missing from the source tree is
// noted in *missing.
bool InstallData(const fs::path& sourceDir, int* dataFiles, std::vector<std::string>* missing,
                 std::string* error) {
    for (const auto& data : kData) {
        fs::path source = sourceDir / data.source;
        std::u16string target = Below(kInstallFolder, data.target);
        std::error_code ec;
        if (fs::is_regular_file(source, ec)) {
            if (!CopyInto(source, target)) {
                *error = "cannot install " + Utf8FromWide(target);
                return false;
            }
            ++*dataFiles;
        } else if (!fs::is_directory(source, ec)) {
            missing->push_back("not in the source tree: " + source.string());
        } else if (!InstallDataFolder(source, data, target, dataFiles, error)) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Request request;
    if (int code = ReadOptions(argc, argv, &request); code >= 0)
        return code;
    bool factoryState = false;
    int installed = 0, dataFiles = 0;
    std::vector<std::string> missing;
    std::string error;
    if (!PrepareDevice(request, &factoryState, &error) ||
        !InstallPrograms(request.buildDir, &installed, &missing, &error) ||
        !InstallData(request.sourceDir, &dataFiles, &missing, &error))
        return Fail(error);
    if (!WriteMachineValue(ProductKey, u"InstallPath", REG_SZ, kInstallFolder,
                           sizeof kInstallFolder))
        return Fail("cannot write InstallPath to the registry");

    std::cout << "zinstall: installed " << installed << " programs and " << dataFiles
              << " data files into " << request.deviceDir.string() << "\n";
    for (const auto& item : missing)
        std::cout << "zinstall: skipped, " << item << "\n";
    if (factoryState)
        std::cout << "zinstall: new device, factory settings imported\n";
    std::cout << "zinstall: InstallPath = " << Utf8FromWide(kInstallFolder) << "\n";
    return kDone;
}
