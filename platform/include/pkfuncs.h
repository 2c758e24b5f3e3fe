// The device platform: kernel control requests.
#pragma once

#include "wintypes.h"

#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif

// Soft reset of the device: every device program ends and the StartUp
// folder's programs start again. The host is never touched.
#define IOCTL_HAL_REBOOT 0x0101003C

// IOCTL_HAL_REBOOT (no buffers) asks the device shell for the soft reset and
// waits until it is done; a device program calling it ends during the reset,
// so for it the call does not return. TRUE when the reset was carried out;
// FALSE with ERROR_NOT_SUPPORTED when no device shell runs, and for any other
// request.
BOOL KernelIoControl(DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned);

namespace platform {
// The registered window message by which a reset request reaches the device
// shell's taskbar window ("HHTaskbar", empty title). Its result is 1 once
// the programs have ended and the StartUp programs were started again.
inline constexpr const WCHAR* kDeviceResetMessage = u"ZestaroDeviceReset";
} // namespace platform
