// Settings.db as Zestaro and the monitor read it.
#include "fuzz_device.h"
#include "support.h"
#include "tasks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WCHAR path[MAX_PATH];
    StringCchCopy(path, MAX_PATH, MakeModulePath(u"", u"Settings.db"));
    fuzzing::WriteDeviceFile(path, data, size);
    // The database is static, so it keeps its storage between inputs. The count that
    // ReadDatabaseFile sets bounds the loop over records.
    static TaskDatabase database;
    int stated = 0;
    if (ReadDatabaseFile(&database, &stated)) {
        for (int k = 0; k < database.count; k++) {
            WCHAR text[DB_NAME_UNITS + 1];
            // Both fields are turned into text in one buffer of DB_NAME_UNITS + 1 units.
            DatabaseFieldText(database.records[k].exeName, text);
            DatabaseFieldText(database.records[k].title, text);
            IsSameTask(database.records[k].exeName, u"tmail.exe");
        }
    }
    // The task list's database is emptied, so no records from an earlier input are in it when
    // LoadSettings runs.
    TheTaskList.database.count = 0;
    LoadSettings();
    return 0;
}
