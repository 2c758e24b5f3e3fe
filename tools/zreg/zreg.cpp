// zreg: query, set, delete, export and import the registry of a device.
#include "regfile.h"

#include "device.h"
#include "winreg.h"
#include "wstr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returned from main; a separate not-found code lets scripts tell a missing key or value from a
// failure.
enum ExitCode { kDone = 0, kNotFound = 1, kUsage = 2, kFailed = 3, kDamaged = 4 };

const char kUsageText[] =
    "usage: zreg [--device DIR] COMMAND ARGUMENTS\n"
    "  query KEY [VALUE]           show a key (its values and sub-keys) or one value's data\n"
    "  set KEY VALUE dword NUMBER  store a DWORD (decimal, or hex with 0x)\n"
    "  set KEY VALUE sz TEXT       store a string (expand_sz for REG_EXPAND_SZ)\n"
    "  delete KEY [VALUE]          delete a value, or a key with all its sub-keys\n"
    "  export FILE [KEY]           write REGEDIT4 text of a key tree, or of all roots\n"
    "  import FILE                 apply a REGEDIT4 file\n"
    "  check                       check the registry database file (changes nothing)\n"
    "  recover                     rebuild a damaged database file from what can be read;\n"
    "                              the damaged file is kept as registry.db.damaged-TIME\n"
    "KEY is a path such as HKLM\\Software\\Morquill\\Zestaro (roots: HKLM, HKCU, HKCR or\n"
    "their long names). VALUE \"@\" is the key's default value. FILE \"-\" is standard\n"
    "output or input. The device is --device DIR, else $ZESTARO_DEVICE, else the\n"
    "default device.\n"
    "Exit codes: 0 done, 1 key or value not found, 2 usage error, 3 failure,\n"
    "4 the registry database file is damaged (see check and recover).\n";

// Prints to standard error and returns the code, so callers can write return Fail(...).
int Fail(int code, const std::string& message) {
    std::cerr << "zreg: " << message << "\n";
    return code;
}

// "@" maps to the empty name of the default value; any other text is converted as it stands.
std::u16string ValueName(const std::string& text) {
    return text == "@" ? std::u16string() : WideFromUtf8(text);
}

// The inverse of ValueName, for display only.
std::string Shown(const std::u16string& name) {
    return name.empty() ? "(Default)" : Utf8FromWide(name);
}

// On an unknown root, prints the message and stores kUsage in *error for the caller to return.
bool ParseKey(const std::string& text, zreg::KeyPath* key, int* error) {
    if (!zreg::ParseKeyPath(text, key)) {
        *error = Fail(kUsage, "unknown root key in " + text + " (use HKLM, HKCU or HKCR)");
        return false;
    }
    return true;
}

// Opens the key read-only. A missing key gives kNotFound and any other open error kFailed; the
// handle is closed on every later path.
int Query(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2)
        return Fail(kUsage, "query takes KEY [VALUE]");
    zreg::KeyPath path;
    int error = 0;
    if (!ParseKey(args[0], &path, &error))
        return error;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(path.root, path.subKey.c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return Fail(kNotFound, "no such key: " + path.fullName);
    if (rc != ERROR_SUCCESS)
        return Fail(kFailed,
                    "cannot open " + path.fullName + " (error " + std::to_string(rc) + ")");

    int result = kDone;
    std::vector<zreg::Value> values;
    if (!zreg::ReadValues(key, &values)) {
        result = Fail(kFailed, "cannot read the values of " + path.fullName);
    } else if (args.size() == 2) {
        // Names are compared without regard to case, and the last match wins; "@" becomes the
        // empty name, which equals only the unnamed value.
        std::u16string wanted = ValueName(args[1]);
        const zreg::Value* found = nullptr;
        for (const auto& value : values) {
            if (_wcsicmp(value.name.c_str(), wanted.c_str()) == 0)
                found = &value;
        }
        if (found == nullptr)
            result = Fail(kNotFound, "no value " + args[1] + " in " + path.fullName);
        else
            std::cout << zreg::DataAsText(*found) << "\n";
    } else {
        // Prints the key's full name, then one indented line per value with its name, type and
        // data, then the full path of each sub-key; a failure listing sub-keys is not reported.
        std::cout << path.fullName << "\n";
        for (const auto& value : values)
            std::cout << "    " << Shown(value.name) << "    " << zreg::TypeName(value.type)
                      << "    " << zreg::DataAsText(value) << "\n";
        std::vector<std::u16string> subKeys;
        zreg::ReadSubKeyNames(key, &subKeys);
        for (const auto& sub : subKeys)
            std::cout << path.fullName << "\\" << Utf8FromWide(sub) << "\n";
    }
    RegCloseKey(key);
    return result;
}

// The data is checked before any key is created, so a bad number leaves the registry unchanged;
// RegCreateKeyEx opens the key or creates it when missing.
int Set(const std::vector<std::string>& args) {
    if (args.size() != 4)
        return Fail(kUsage, "set takes KEY VALUE TYPE DATA");
    zreg::KeyPath path;
    int error = 0;
    if (!ParseKey(args[0], &path, &error))
        return error;
    const std::string& type = args[2];
    const std::string& data = args[3];
    std::vector<BYTE> bytes;
    DWORD regType = REG_NONE;
    if (type == "dword") {
        errno = 0;
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" gives 16. A leading '-'
        // is rejected because strtoull would accept and wrap it, as are trailing text, range
        // errors and values above 32 bits.
        unsigned long long number = std::strtoull(data.c_str(), &end, 0);
        if (data.empty() || data[0] == '-' || *end != 0 || errno != 0 || number > 0xFFFFFFFFull)
            return Fail(kUsage, "not a DWORD: " + data);
        DWORD value = static_cast<DWORD>(number);
        regType = REG_DWORD;
        bytes.assign(4, 0);
        std::memcpy(bytes.data(), &value, 4);
    } else if (type == "sz" || type == "string" || type == "expand_sz") {
        std::u16string text = WideFromUtf8(data);
        regType = type == "expand_sz" ? REG_EXPAND_SZ : REG_SZ;
        bytes.assign((text.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), text.c_str(), text.size() * 2);
    } else {
        return Fail(kUsage, "unknown type " + type + " (use dword, sz or expand_sz)");
    }
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(path.root, path.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        std::u16string name = ValueName(args[1]);
        rc = RegSetValueEx(key, name.c_str(), 0, regType, bytes.data(),
                           static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS)
        return Fail(kFailed,
                    "cannot write " + path.fullName + " (error " + std::to_string(rc) + ")");
    return kDone;
}

int Delete(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2)
        return Fail(kUsage, "delete takes KEY [VALUE]");
    zreg::KeyPath path;
    int error = 0;
    if (!ParseKey(args[0], &path, &error))
        return error;
    LONG rc;
    // With only KEY the key itself is deleted; an empty sub-key is the root and is refused.
    if (args.size() == 1) {
        if (path.subKey.empty())
            return Fail(kUsage, "a root key cannot be deleted");
        rc = RegDeleteKey(path.root, path.subKey.c_str());
        if (rc == ERROR_FILE_NOT_FOUND)
            return Fail(kNotFound, "no such key: " + path.fullName);
    } else {
        HKEY key = nullptr;
        // Opens with full access to delete the value; a missing key and a missing value give
        // separate not-found messages.
        rc = RegOpenKeyEx(path.root, path.subKey.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (rc == ERROR_FILE_NOT_FOUND)
            return Fail(kNotFound, "no such key: " + path.fullName);
        if (rc == ERROR_SUCCESS) {
            std::u16string name = ValueName(args[1]);
            rc = RegDeleteValue(key, name.c_str());
            RegCloseKey(key);
            if (rc == ERROR_FILE_NOT_FOUND)
                return Fail(kNotFound, "no value " + args[1] + " in " + path.fullName);
        }
    }
    if (rc != ERROR_SUCCESS)
        return Fail(kFailed,
                    "cannot delete in " + path.fullName + " (error " + std::to_string(rc) + ")");
    return kDone;
}

// Without KEY all three roots go into one text. Each goes through ParseKeyPath, so handles and
// names come from the same table as regfile.cpp. A tree that cannot be opened stops the export
// before anything is written.
int Export(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2)
        return Fail(kUsage, "export takes FILE [KEY]");
    std::vector<zreg::KeyPath> trees;
    if (args.size() == 2) {
        zreg::KeyPath path;
        int error = 0;
        if (!ParseKey(args[1], &path, &error))
            return error;
        trees.push_back(path);
    } else {
        for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT"}) {
            zreg::KeyPath path;
            zreg::ParseKeyPath(root, &path);
            trees.push_back(path);
        }
    }
    // One header line; each section brings its own leading blank line, and a final blank line ends
    // the text.
    std::string text = "REGEDIT4\n";
    for (const auto& tree : trees) {
        if (!zreg::ExportTree(tree, &text))
            return Fail(kNotFound, "no such key: " + tree.fullName);
    }
    text += "\n";
    if (args[0] == "-") {
        std::cout << text;
        return std::cout.flush() ? kDone : kFailed;
    }
    // Binary mode writes "\n" unchanged and the file is truncated first; a file that could not be
    // opened shows up as a failed flush.
    std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        return Fail(kFailed, "cannot write " + args[0]);
    return kDone;
}

// The whole input is read into memory before ImportText, which checks all of it before applying.
// Parse errors and registry errors alike give kFailed.
int Import(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return Fail(kUsage, "import takes FILE");
    std::stringstream text;
    if (args[0] == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(args[0], std::ios::binary);
        if (!in)
            return Fail(kFailed, "cannot read " + args[0]);
        text << in.rdbuf();
    }
    std::string error;
    if (!zreg::ImportText(text.str(), &error))
        return Fail(kFailed, args[0] + ": " + error);
    return kDone;
}

// Findings, when any, are placed in parentheses after the file name.
std::string DamageText(const std::string& file, const std::string& findings) {
    return "the registry database " + file + " is damaged" +
           (findings.empty() ? std::string() : " (" + findings + ")") +
           "; zreg recover rebuilds it and keeps the damaged file";
}

// Sound and Missing both exit 0. Unreadable, and any state not handled in the switch, falls
// through to kFailed.
int Check(const std::vector<std::string>& args) {
    if (!args.empty())
        return Fail(kUsage, "check takes no arguments");
    const std::string file = device::RegistryFile().string();
    std::string findings;
    switch (platform::CheckRegistryFile(file.c_str(), &findings, true)) {
    case platform::RegistryState::Sound:
        std::cout << "zreg: " << file << " is sound\n";
        return kDone;
    case platform::RegistryState::Missing:
        std::cout << "zreg: no registry database at " << file << " yet (a new device)\n";
        return kDone;
    case platform::RegistryState::Damaged:
        return Fail(kDamaged, DamageText(file, findings));
    case platform::RegistryState::Unreadable:
        break;
    }
    return Fail(kFailed, "cannot read the registry database " + file +
                             (findings.empty() ? std::string() : " (" + findings + ")"));
}

// A sound file is left alone and exits 0, and a missing file gives kNotFound. Otherwise the
// rebuild runs, and its key and value counts and the name the damaged file was kept as are
// printed.
int Recover(const std::vector<std::string>& args) {
    if (!args.empty())
        return Fail(kUsage, "recover takes no arguments");
    const std::string file = device::RegistryFile().string();
    std::string findings;
    platform::RegistryState state = platform::CheckRegistryFile(file.c_str(), &findings, true);
    if (state == platform::RegistryState::Sound) {
        std::cout << "zreg: " << file << " is sound; nothing to recover\n";
        return kDone;
    }
    if (state == platform::RegistryState::Missing)
        return Fail(kNotFound, "no registry database at " + file);
    platform::RegistryRecovery recovery;
    std::string error;
    if (!platform::RecoverRegistryFile(file.c_str(), &recovery, &error))
        return Fail(kFailed, "cannot recover " + file + ": " + error);
    std::cout << "zreg: recovered " << recovery.keys << " keys and " << recovery.values
              << " values into " << file << "\nzreg: the damaged file is kept as "
              << recovery.keptAs << "\n";
    return kDone;
}

} // namespace

// --help is honoured only as the first argument, and --device only before the command. The device
// folder must exist before any command runs, check and recover included.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsageText;
        return kDone;
    }
    if (args.size() >= 2 && args[0] == "--device") {
        device::SetFolder(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        std::cerr << kUsageText;
        return kUsage;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(device::Folder(), ec))
        return Fail(kFailed, "no device at " + device::Folder().string());

    std::string command = args[0];
    args.erase(args.begin());
    // check and recover run before the damage test below, since they exist to deal with a damaged
    // file.
    if (command == "check")
        return Check(args);
    if (command == "recover")
        return Recover(args);
    // Every other command works on the registry: a damaged file is named
    // here, not met later as a key that cannot be opened.
    std::string damagedFile;
    // CheckRegistryFile is called again only to get the findings text for the message; the state
    // it returns is not used.
    if (platform::RegistryDamaged(&damagedFile)) {
        std::string findings;
        platform::CheckRegistryFile(damagedFile.c_str(), &findings);
        return Fail(kDamaged, DamageText(damagedFile, findings));
    }
    if (command == "query")
        return Query(args);
    if (command == "set")
        return Set(args);
    if (command == "delete")
        return Delete(args);
    if (command == "export")
        return Export(args);
    if (command == "import")
        return Import(args);
    return Fail(kUsage, "unknown command " + command + " (see zreg --help)");
}
