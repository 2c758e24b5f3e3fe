// System information: version, processor, languages, system parameters,
// clocks and timers, the time of day and the module's own file name.
#include "device.h"
#include "priority_right.h"
#include "toolhelp.h"
#include "winbase.h"
#include "wstr.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

BOOL GetVersionEx(LPOSVERSIONINFO info) {
    if (info == nullptr)
        return FALSE;
    const device::Profile& p = device::GetProfile();
    info->dwMajorVersion = static_cast<DWORD>(p.osMajor);
    info->dwMinorVersion = static_cast<DWORD>(p.osMinor);
    info->dwBuildNumber = p.osBuild;
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (info == nullptr)
        return;
    // sysconf answers -1 on failure and could answer 0, so this falls back to 1 to keep the count
    // at least one; only dwNumberOfProcessors is written and the other fields stay as the caller
    // left them.
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = cores > 0 ? static_cast<DWORD>(cores) : 1;
}

LANGID GetSystemDefaultLangID() {
    return device::GetProfile().languageId;
}
LANGID GetUserDefaultLangID() {
    return device::GetProfile().languageId;
}

BOOL SystemParametersInfo(UINT uiAction, UINT uiParam, LPVOID pvParam, UINT /*fWinIni*/) {
    const device::Profile& p = device::GetProfile();
    const std::u16string* text = nullptr;
    // Only the platform type and OEM text are answered; any other action ends in
    // ERROR_INVALID_PARAMETER.
    if (uiAction == SPI_GETPLATFORMTYPE)
        text = &p.platformType;
    else if (uiAction == SPI_GETOEMINFO)
        text = &p.oemInfo;
    // uiParam is a byte count, and fewer bytes than one WCHAR leaves no room even for the
    // terminating zero.
    if (text == nullptr || pvParam == nullptr || uiParam < sizeof(WCHAR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The byte size becomes a character count: 64 bytes gives 32 characters, terminator included.
    StringCchCopy(static_cast<WCHAR*>(pvParam), uiParam / sizeof(WCHAR), text->c_str());
    return TRUE;
}

DWORD GetTickCount() {
    using namespace std::chrono;
    // Milliseconds since steady_clock's epoch, cut to 32 bits, so the value wraps every 2^32 ms,
    // about 49.7 days.
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<DWORD>(ms);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    using namespace std::chrono;
    // The counter is in nanoseconds, which is why QueryPerformanceFrequency reports 1000000000; a
    // difference of two counts divided by it gives seconds.
    count->QuadPart = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = 1000000000;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
void FillSystemTime(const std::tm& t, long milliseconds, LPSYSTEMTIME out) {
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets: tm_mon 0 becomes wMonth 1.
    out->wYear = static_cast<WORD>(t.tm_year + 1900);
    out->wMonth = static_cast<WORD>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out->wDay = static_cast<WORD>(t.tm_mday);
    out->wHour = static_cast<WORD>(t.tm_hour);
    out->wMinute = static_cast<WORD>(t.tm_min);
    out->wSecond = static_cast<WORD>(t.tm_sec);
    out->wMilliseconds = static_cast<WORD>(milliseconds);
}

void LocalNow(LPSYSTEMTIME out) {
    if (out == nullptr)
        return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm t{};
    localtime_r(&ts.tv_sec, &t);
    // Nanoseconds divided by 1000000 give 0 to 999 milliseconds, which fit a WORD.
    FillSystemTime(t, ts.tv_nsec / 1000000, out);
}
} // namespace

void GetLocalTime(LPSYSTEMTIME time) {
    LocalNow(time);
}

DWORD GetModuleFileName(HMODULE hModule, LPWSTR filename, DWORD nSize) {
    // As on the device, a process handle from OpenProcess stands for that
    // process's executable (outside a device: the host path, see toolhelp.h).
    DWORD pid = hModule == nullptr ? GetCurrentProcessId()
                                   : platform::ProcessIdOfHandle(reinterpret_cast<HANDLE>(hModule));
    // A handle whose process has ended or whose id was reused gives pid 0 here, since
    // ProcessIdOfHandle compares start ticks.
    if (pid == 0 || filename == nullptr || nSize == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string path;
    // A device program that handed itself over to an installed one (the
    // monitor, see priority_right.h) keeps its device path, so that its
    // files beside it are found as before.
    const char* handedOver = std::getenv(device::kHandedOverProgram);
    // The handed-over path applies only to the calling process's own module, and only when it
    // starts with a backslash, as a device path does.
    if (hModule == nullptr && handedOver != nullptr && handedOver[0] == '\\')
        path = WideFromUtf8(handedOver);
    else if (!platform::ProcessImagePath(pid, &path))
        return 0;
    StringCchCopy(filename, nSize, path.c_str());
    // StringCchCopy cuts the path to nSize characters with a terminator, so the count returned is
    // of what was copied, not of the whole path.
    return static_cast<DWORD>(wcslen(filename));
}

HMODULE GetModuleHandle(LPCWSTR /*name*/) {
    return reinterpret_cast<HMODULE>(1);
}
