// The task database: Settings.db beside the executable, read by both programs
// and written by Zestaro alone.
#include "device_files.h"
#include "support.h"
#include "tasks.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little,
              "Settings.db is read and written as it lies in memory");

namespace {

// Device path of Settings.db in this program's folder.
void SettingsFile(WCHAR* devicePath) {
    StringCchCopy(devicePath, MAX_PATH, MakeModulePath(u"", u"Settings.db"));
}

// The first units of `text` into a zero-filled field of `units` units; a text
// that fills the field has no terminator in it.
void CopyField(WCHAR* field, size_t units, const WCHAR* text) {
    std::memcpy(field, text, wcsnlen(text, units) * sizeof(WCHAR));
}

} // namespace

bool IsSameTask(const WCHAR* storedName, const WCHAR* exeName) {
    return wcsncmp(storedName, exeName, DB_NAME_UNITS) == 0;
}

void DatabaseFieldText(const WCHAR* field, WCHAR* out) {
    size_t length = wcsnlen(field, DB_NAME_UNITS);
    std::memcpy(out, field, length * sizeof(WCHAR));
    out[length] = 0;
}

bool ReadDatabaseFile(TaskDatabase* database, int* statedCount, int logSelector) {
    std::memset(database->records, 0, sizeof database->records);
    *statedCount = 0;
    WCHAR devicePath[MAX_PATH];
    SettingsFile(devicePath);
    int fd = device::OpenFile(devicePath, O_RDONLY);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (file == nullptr) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    WORD count = 0;
    if (std::fread(&count, sizeof count, 1, file) != 1)
        count = 0; // an empty file stores nothing
    *statedCount = count;
    // A count over the capacity or past the end of the file is not trusted:
    // take what the file really holds, up to 100 records.
    int loaded = 0, dropped = 0;
    while (loaded + dropped < count && loaded < MAX_TASKS) {
        DatabaseRecord& record = database->records[loaded];
        if (std::fread(&record, sizeof record, 1, file) != 1) {
            std::memset(&record, 0, sizeof record);
            break;
        }
        // Every record written holds a terminated path; one without is not
        // a record (a damaged or foreign file) and would show as garbage.
        if (wcsnlen(record.path, MAX_PATH) == MAX_PATH) {
            DebugLog(logSelector, u"Settings.db record %d dropped: its path has no end.",
                     dropped + loaded);
            std::memset(&record, 0, sizeof record);
            dropped++;
            continue;
        }
        if (record.priority < THREAD_PRIORITY_TIME_CRITICAL)
            record.priority = THREAD_PRIORITY_TIME_CRITICAL;
        if (record.priority > THREAD_PRIORITY_IDLE)
            record.priority = THREAD_PRIORITY_IDLE;
        loaded++;
    }
    std::fclose(file);
    database->count = static_cast<WORD>(loaded);
    return true;
}

void LoadSettings() {
    TaskDatabase& database = TheTaskList.database;
    DebugLog(LOG_GUI, u"+LoadSettings call.");
    int statedCount = 0;
    if (ReadDatabaseFile(&database, &statedCount)) {
        DebugLog(LOG_GUI, u"Settings.db read data [%d tasks] in DB.", statedCount);
        for (int k = 0; k < database.count; k++) {
            WCHAR exeName[DB_NAME_UNITS + 1];
            DatabaseFieldText(database.records[k].exeName, exeName);
            DebugLog(LOG_GUI, u"[%d][%s][setprio=%d]", k, exeName, database.records[k].priority);
        }
    }
    DebugLog(LOG_GUI, u"-LoadSettings done.");
}

bool SaveSettings() {
    TaskDatabase& database = TheTaskList.database;
    DebugLog(LOG_GUI, u"+SaveSettings call.");
    std::memset(database.records, 0, sizeof database.records);
    database.count = 0;
    for (LONG i = 0; i < TheTaskList.count && i < MAX_TASKS; i++) {
        const TaskRecord& task = TheTaskList.records[i];
        if (!task.inDatabase)
            continue;
        DatabaseRecord& record = database.records[database.count++];
        StringCchCopy(record.path, MAX_PATH, task.modulePath);
        CopyField(record.exeName, DB_NAME_UNITS, task.exeName);
        CopyField(record.title, DB_NAME_UNITS, task.windowTitle);
        record.priority = static_cast<SHORT>(task.priority & 0xFFFF);
    }

    // The new file goes beside the old one and replaces it only when it is
    // complete, so a reader never meets a part of it. It is created without
    // following a link, in the program's folder reached beneath the device's
    // root, so nothing planted at either name is written through.
    WCHAR devicePath[MAX_PATH];
    SettingsFile(devicePath);
    std::vector<char> bytes(sizeof database.count + sizeof(DatabaseRecord) * database.count);
    std::memcpy(bytes.data(), &database.count, sizeof database.count);
    std::memcpy(bytes.data() + sizeof database.count, database.records,
                sizeof(DatabaseRecord) * database.count);
    device::UniqueFd folder;
    std::string name;
    bool written = false;
    if (device::OpenFolderOf(devicePath, &folder, &name)) {
        written = device::ReplaceFile(devicePath, bytes.data(), bytes.size());
        int error = errno;
        if (written)
            DebugLog(LOG_GUI, u"Settings.db write data [%d tasks].", database.count);
        else
            DebugLog(LOG_GUI, u"Settings.db write failed [%d tasks]: %S.", database.count,
                     std::strerror(error));
    } else {
        DebugLog(LOG_GUI, u"Settings.db write failed: no folder %s.", devicePath);
    }
    DebugLog(LOG_GUI, u"-SaveSettings done.");
    return written;
}
