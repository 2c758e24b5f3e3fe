// The suite's protocol: the windows its programs find one another by (class
// and title) and the registered messages they send. Every program, tool and
// test names them from here. The device's own names (the taskbar, the reset
// message) belong to the device layer and are repeated here for the suite.
#pragma once

#include "device_services.h"
#include "pkfuncs.h"
#include "wintypes.h"

namespace protocol {

// Zestaro, the main program.
inline constexpr WCHAR kZestaroClass[] = u"ZESTARO";
inline constexpr WCHAR kZestaroTitle[] = u"Zestaro";
// ZestaroMonitor, the hidden priority monitor.
inline constexpr WCHAR kMonitorClass[] = u"ZESTAROMONITOR";
inline constexpr WCHAR kMonitorTitle[] = u"ZestaroMonitor";
// Benchmark.
inline constexpr WCHAR kBenchmarkClass[] = u"BENCHMARK";
inline constexpr WCHAR kBenchmarkTitle[] = u"Benchmark";
// The two companion programs shipped beside the suite.
inline constexpr WCHAR kShutKeyClass[] = u"SHUTKEYAPP";
inline constexpr WCHAR kShutKeyTitle[] = u"ShutKeyApp";
inline constexpr WCHAR kPowerGaugeClass[] = u"POWERGAUGEAPPTOPLVL";
inline constexpr WCHAR kPowerGaugeTitle[] = u"PowerGaugeAppTopLvl";
// The device shell's taskbar, and the older shells' tray that stands in for it.
inline constexpr const WCHAR* kTaskbarClass = platform::kTaskbarClass;
inline constexpr const WCHAR* kTaskbarTitle = platform::kTaskbarTitle;
inline constexpr WCHAR kTrayClass[] = u"Tray";
inline constexpr WCHAR kTrayTitle[] = u"Tray";

// Registered messages: Zestaro asks the monitor to re-read Settings.db; a
// program asks the device shell for a soft reset; the device posts a window
// registered with RegisterShellHookWindow its shell hook events.
inline constexpr WCHAR kRefreshMessage[] = u"Zestaro Refresh";
inline constexpr const WCHAR* kDeviceResetMessage = platform::kDeviceResetMessage;
inline constexpr WCHAR kShellHookMessage[] = u"SHELLHOOK";

} // namespace protocol
