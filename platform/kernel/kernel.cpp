// Kernel control requests. The only one the device offers is the soft
// reset, which the device shell carries out.
#include "pkfuncs.h"
#include "device_services.h"
#include "winuser.h"

BOOL KernelIoControl(DWORD ioControlCode, LPVOID /*inBuffer*/, DWORD /*inSize*/,
                     LPVOID /*outBuffer*/, DWORD /*outSize*/, LPDWORD bytesReturned) {
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (ioControlCode != IOCTL_HAL_REBOOT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    HWND shell = FindWindow(platform::kTaskbarClass, platform::kTaskbarTitle);
    UINT reset = RegisterWindowMessage(platform::kDeviceResetMessage);
    if (shell == nullptr || reset == 0) {
        SetLastError(ERROR_NOT_SUPPORTED); // no device shell: nothing to reset
        return FALSE;
    }
    // The shell answers 1 once the programs have ended and the StartUp
    // programs run again; a device program calling this has ended by then.
    if (SendMessage(shell, reset, 0, 0) != 1) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}
