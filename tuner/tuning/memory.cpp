// Memory recovery on the memory page: the figures, and closing applications
// (which only logs its call so far).
#include "pages/page_api.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "support.h"
#include "toolhelp.h"

#include <cstring>

namespace {
const double BytesPerMegabyte = 1048576.0;
}

void CloseAllApps(int slot) {
    DebugLog(1, TEXT("CloseAllApps [%d]"), slot);
    PageFocusSlot(slot);
    PageSetSlotImage(slot, IMG_BUTTON);
}

double ProgramMemoryInUse() {
    MEMORYSTATUS status;
    memset(&status, 0, sizeof(status));
    status.dwLength = sizeof(status);
    GlobalMemoryStatus(&status);
    return (double)(status.dwTotalPhys - status.dwAvailPhys) / BytesPerMegabyte;
}

double StorageMemoryInUse() {
    STORE_INFORMATION store;
    memset(&store, 0, sizeof(store));
    if (!GetStoreInformation(&store))
        return 0.0;
    return (double)(store.dwStoreSize - store.dwFreeSize) / BytesPerMegabyte;
}
