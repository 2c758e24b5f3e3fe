// The debug log: one line per call, appended to a file in the device's root
// folder, only while the debug switch is on.
#include "support.h"

#include "device.h"
#include "device_files.h"
#include "winbase.h"
#include "winreg.h"
#include "whole_io.h"
#include "wstr.h"

#include <cstdarg>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

DWORD DebugEnabled = 0;

namespace {

constexpr size_t kLineLength = 16384; // characters, terminator included

const WCHAR* LogFileName(int selector) {
    switch (selector) {
    case 0:
        return u"\\ZT.mon.txt";
    case 1:
        return u"\\ZT.gui.txt";
    case 2:
        return u"\\ZT.pg.txt";
    case 3:
        return u"\\ZT.sk.txt";
    case 4:
        return u"\\ZT.benchmark.txt";
    default:
        return u"\\ZT.txt";
    }
}

// Opens, appends and closes. The line and its newline go out in one write,
// so lines of several programs appending to one file never mix.
void AppendLine(const WCHAR* devicePath, const WCHAR* line) {
    std::string text = Utf8FromWide(line);
    text.push_back('\n');
    // Through the device's route: a log name planted as a link out of the
    // device is refused, and a new log is created without following one.
    int fd = device::OpenFile(devicePath, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return; // the line is lost, as on a full or read-only store
    device::WriteFull(fd, text);
    ::close(fd);
}

} // namespace

void ReadDebugSwitch() {
    DWORD value = 0;
    ReadMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &value, sizeof value, sizeof value);
    DebugEnabled = value;
}

bool LogRegistryDamage(int selector, WCHAR* file) {
    std::string damaged;
    if (!platform::RegistryDamaged(&damaged))
        return false;
    std::u16string path = WideFromUtf8(damaged);
    if (file != nullptr)
        StringCchCopy(file, MAX_PATH, path.c_str());
    WCHAR line[kLineLength];
    _snwprintf(line, kLineLength,
               u"Registry database damaged [%s]: settings are not read or saved.", path.c_str());
    line[kLineLength - 1] = 0;
    AppendLine(LogFileName(selector), line);
    return true;
}

void DebugLog(int selector, LPCWSTR format, ...) {
    if (DebugEnabled == 0 || format == nullptr)
        return;
    WCHAR line[kLineLength];
    va_list args;
    va_start(args, format);
    _vsnwprintf(line, kLineLength, format, args);
    va_end(args);
    line[kLineLength - 1] = 0;
    AppendLine(LogFileName(selector), line);
}

void LogDeviceInfo(int selector) {
    if (DebugEnabled == 0)
        return; // nothing would be written; spares opening the display
    // The display's size in pixels. The screen device context will give the
    // same figures once drawing is in place.
    int width = 0, height = 0;
    device::DisplaySize(&width, &height);
    WCHAR oem[255] = {};
    SystemParametersInfo(SPI_GETOEMINFO, sizeof oem, oem, 0);
    OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = 276;
    GetVersionEx(&version);
    DebugLog(selector,
             u"-----------------\nDevice name [%s]\nOS version %d.%d\nScreen size: "
             u"%dx%d\n-----------------",
             oem, static_cast<int>(version.dwMajorVersion),
             static_cast<int>(version.dwMinorVersion), width, height);
}
