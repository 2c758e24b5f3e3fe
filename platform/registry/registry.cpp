// The registry on SQLite: one database file per device, one connection per
// process (opened on first use, opened again when the device folder changes).
//
// Tables:
//   keys(id, root, path, name, parent): one row per key. `path` is the key's
//     path below its root with every name folded to lower case and joined by
//     backslashes ('' for the root itself); `name` is the last name as it was
//     created. The three roots have the fixed ids 1 to 3.
//   vals(key, fold, name, type, data): one row per value; `fold` is the folded
//     name, `data` the raw bytes.
//
// Several processes use the file at once: WAL journal (readers never wait for
// the writer), a busy timeout, writes in BEGIN IMMEDIATE transactions (a write
// never has to upgrade a read lock), and a retry of the whole operation when
// SQLite still reports the database busy.
#include "winreg.h"

#include "device.h"
#include "folder_changes.h"
#include "registry_schema.h"
#include "wstr.h"

#include <sqlite3.h>

#include <chrono>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using platform::kSchema;

constexpr int kRootCount = 3;       // HKCR, HKCU, HKLM: the low bits of their handles
constexpr size_t kMaxKeyName = 255; // characters in one key name
constexpr size_t kMaxValueName = 16383;
constexpr int kBusyTimeoutMs = 5000; // SQLite's own wait for a lock
constexpr int kMaxAttempts = 40;     // then our retries, with a growing pause

struct OpenKey {
    int root = 0;
    sqlite3_int64 id = 0;
    std::string path; // folded, as in keys.path
    uint64_t generation = 0;
};

// A prepared statement that is reset and unbound when the scope ends.
class Use {
  public:
    explicit Use(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Use() {
        if (stmt_ == nullptr)
            return; // never prepared: SQLite refused every use of it
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& Int(int index, sqlite3_int64 value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Use& Text(int index, const std::string& value) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
        return *this;
    }
    Use& Blob(int index, const void* data, size_t size) {
        sqlite3_bind_blob(stmt_, index, size ? data : "", static_cast<int>(size), SQLITE_STATIC);
        return *this;
    }
    int Step() { return sqlite3_step(stmt_); }
    sqlite3_stmt* operator*() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_;
};

bool IsBusy(int rc) {
    int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Prefix match of a key and its sub-keys: path = ?2 or path starts with ?3
// (?3 is ?2 followed by a backslash).
#define SUBTREE "root = ?1 AND (path = ?2 OR substr(path, 1, length(?3)) = ?3)"

enum StatementId {
    kFindKey,
    kKeyExists,
    kInsertKey,
    kGetValue,
    kGetValueAt,
    kSetValue,
    kDeleteValue,
    kDeleteSubtreeValues,
    kDeleteSubtreeKeys,
    kEnumKey,
    kEnumValue,
    kStatementCount
};

const char* const kStatementText[kStatementCount] = {
    "SELECT id FROM keys WHERE root = ?1 AND path = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "INSERT INTO keys(root, path, name, parent) VALUES (?1, ?2, ?3, ?4)",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT v.type, v.data FROM keys AS k LEFT JOIN vals AS v ON v.key = k.id AND v.fold = ?3"
    " WHERE k.root = ?1 AND k.path = ?2",
    "INSERT INTO vals(key, fold, name, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE " SUBTREE ")",
    "DELETE FROM keys WHERE " SUBTREE,
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY path LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
};

// The process's connection and its open keys. Every use holds `mutex`.
struct Registry {
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string folder;         // the device folder the connection belongs to
    uint64_t folderChanges = 0; // device::FolderChanges() when it was last found the same
    uint64_t generation = 0;
    // The device folder whose registry file was found damaged: every call
    // is refused with ERROR_BADDB and the file is left exactly as it is.
    std::string damagedFolder;
    sqlite3_stmt* statements[kStatementCount] = {};
    std::unordered_map<uintptr_t, OpenKey> keys;
    uintptr_t nextHandle = 0x10000;

    void Close() {
        for (auto& stmt : statements) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        if (db != nullptr)
            sqlite3_close_v2(db);
        db = nullptr;
        folder.clear();
        keys.clear();
    }
};

// A statement of the connection, prepared on its first use: a program's
// start reads a few values and never lists or deletes, and each statement
// prepared runs SQLite's parser once. Null when SQLite refuses it; SQLite
// answers a step or a bind of a null statement with SQLITE_MISUSE, which the
// caller reports as the error it is.
sqlite3_stmt* Statement(Registry& r, StatementId id) {
    if (r.statements[id] == nullptr && r.db != nullptr)
        sqlite3_prepare_v3(r.db, kStatementText[id], -1, SQLITE_PREPARE_PERSISTENT,
                           &r.statements[id], nullptr);
    return r.statements[id];
}

// Never destroyed: a program may still touch the registry from another
// thread while the process exits (it then opens the file again).
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// Closing the last connection moves the write-ahead log into the database
// file, so a device folder holds one self-contained file after its
// programs have ended.
void CloseAtExit() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.Close();
}

void Pause(int attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt * 5));
}

// Runs a statement that returns no rows, retrying while the file is busy.
int ExecRetry(sqlite3* db, const char* sql) {
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (!IsBusy(rc))
            return rc;
        Pause(attempt);
    }
    return rc;
}

// Checks the file with SQLite's quick check before anything writes to it:
// a write to a damaged file would damage it further, and re-creating it would
// lose what is still in it. A missing or empty file is a new registry. The
// check runs on the connection that is then used, before its first write
// (the journal mode): a connection of its own cost every program's start
// another 0.4 ms. It never waits for another program's lock: a busy file is
// not a damaged one.
bool LooksDamaged(sqlite3* db, const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || st.st_size == 0)
        return false;
    sqlite3_busy_timeout(db, 0);
    std::string findings;
    return platform::CheckConnection(db, &findings, false) == platform::RegistryState::Damaged;
}

// Whether the file already holds both tables, the index and the three
// roots. Then opening it writes nothing: no write transaction (which would
// wait for another program's write) and one statement parsed instead of
// four. A new file, or one that lacks any of them, gets them as before.
bool SchemaComplete(sqlite3* db) {
    sqlite3_stmt* check = nullptr;
    bool complete = sqlite3_prepare_v2(db,
                                       "SELECT (SELECT count(*) FROM sqlite_master"
                                       " WHERE name IN ('keys', 'keys_parent', 'vals')) = 3"
                                       " AND (SELECT count(*) FROM keys WHERE id IN (1, 2, 3)) = 3",
                                       -1, &check, nullptr) == SQLITE_OK &&
                    sqlite3_step(check) == SQLITE_ROW && sqlite3_column_int(check, 0) == 1;
    sqlite3_finalize(check);
    return complete;
}

bool OpenDatabase(Registry& r, const std::string& folder, const std::string& file) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (platform::OpenRegistryConnection(file.c_str(), flags, &db) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    if (LooksDamaged(db, file)) {
        sqlite3_close_v2(db);
        r.damagedFolder = folder;
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    bool ok = ExecRetry(db, "PRAGMA journal_mode=WAL") == SQLITE_OK &&
              ExecRetry(db, "PRAGMA synchronous=NORMAL") == SQLITE_OK;
    if (ok && !SchemaComplete(db)) {
        // Schema creation is one write transaction, so concurrent first opens
        // of a new file agree.
        ok = false;
        for (int attempt = 0; attempt < kMaxAttempts && !ok; ++attempt) {
            int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (const char* sql : kSchema) {
                if (rc == SQLITE_OK)
                    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            }
            if (rc == SQLITE_OK)
                rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) {
                ok = true;
            } else {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                if (!IsBusy(rc))
                    break;
                Pause(attempt);
            }
        }
    }
    if (!ok) {
        r.db = db;
        r.Close();
        return false;
    }
    r.db = db;
    r.folder = folder;
    ++r.generation;
    static bool closeRegistered = std::atexit(CloseAtExit) == 0;
    (void)closeRegistered;
    return true;
}

// Opens the connection, or opens it again when this process now belongs to
// another device. Call with the mutex held.
bool EnsureOpen(Registry& r) {
    // Asked before the folder: a change in between only opens the file again.
    const uint64_t changes = device::FolderChanges();
    if (r.db != nullptr && r.folderChanges == changes)
        return true;
    const std::string folder = device::Folder().native();
    if (r.db != nullptr && r.folder == folder) {
        r.folderChanges = changes;
        return true;
    }
    if (r.damagedFolder == folder)
        return false;
    r.damagedFolder.clear();
    r.Close();
    if (!OpenDatabase(r, folder, device::RegistryFile().string()))
        return false;
    r.folderChanges = changes;
    return true;
}

LONG OpenError(const Registry& r) {
    return r.damagedFolder.empty() ? ERROR_CANTOPEN : ERROR_BADDB;
}

bool IsPredefined(HKEY key, int* root) {
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    if (value >= 0x80000000u && value < 0x80000000u + kRootCount) {
        *root = static_cast<int>(value - 0x80000000u);
        return true;
    }
    return false;
}

// The open key behind a handle (a predefined root or one opened before).
bool Resolve(Registry& r, HKEY key, OpenKey* out) {
    int root = 0;
    if (IsPredefined(key, &root)) {
        out->root = root;
        out->id = root + 1;
        out->path.clear();
        out->generation = r.generation;
        return true;
    }
    auto it = r.keys.find(reinterpret_cast<uintptr_t>(key));
    if (it == r.keys.end() || it->second.generation != r.generation)
        return false;
    *out = it->second;
    return true;
}

// The connection opened and the key behind a handle resolved, or the error
// of a call that cannot go on. Call with the mutex held.
LONG OpenAndResolve(Registry& r, HKEY key, OpenKey* out) {
    if (!EnsureOpen(r))
        return OpenError(r);
    return Resolve(r, key, out) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Appends the name folded to lower case, in UTF-8. Names are nearly always
// ASCII, which goes straight across; any other goes through the encoder.
void AppendFolded(std::u16string_view name, std::string* out) {
    size_t at = out->size();
    for (char16_t c : name) {
        if (c >= 0x80) {
            out->resize(at);
            std::u16string folded(name);
            for (auto& f : folded)
                f = towlower(f);
            out->append(Utf8FromWide(folded));
            return;
        }
        out->push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c)); // as towlower
    }
}

std::string Fold(std::u16string_view name) {
    std::string folded;
    AppendFolded(name, &folded);
    return folded;
}

struct KeyName {
    std::string folded;
    std::string shown;
};

// Calls `each(name)` for every name of a sub-key path, skipping empty ones
// (a trailing or doubled backslash). False when a name is too long.
template <typename Each> bool ForEachKeyName(LPCWSTR subKey, Each each) {
    std::u16string_view rest = subKey ? std::u16string_view(subKey) : std::u16string_view();
    while (!rest.empty()) {
        size_t cut = rest.find(u'\\');
        std::u16string_view name = rest.substr(0, cut);
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
        if (name.empty())
            continue;
        if (name.size() > kMaxKeyName)
            return false;
        each(name);
    }
    return true;
}

// Splits a sub-key path into its names, folded and as shown.
bool SplitKeyPath(LPCWSTR subKey, std::vector<KeyName>* names) {
    names->clear();
    return ForEachKeyName(subKey, [&](std::u16string_view name) {
        names->push_back({Fold(name), Utf8FromWide(name)});
    });
}

// The folded path of a sub-key, as SplitKeyPath and JoinPath make it, but
// without the names as shown: all that a read needs.
bool FoldedKeyPath(LPCWSTR subKey, std::string* path) {
    path->clear();
    return ForEachKeyName(subKey, [&](std::u16string_view name) {
        if (!path->empty())
            path->push_back('\\');
        AppendFolded(name, path);
    });
}

// A path below a key's: `below` is folded and relative, and may be empty.
std::string PathBelow(const OpenKey& key, const std::string& below) {
    if (key.path.empty() || below.empty())
        return key.path.empty() ? below : key.path;
    return key.path + "\\" + below;
}

std::string JoinPath(const std::string& base, const std::string& name) {
    return base.empty() ? name : base + "\\" + name;
}

bool ValueName(LPCWSTR name, std::string* folded, std::string* shown) {
    std::u16string_view view = name ? std::u16string_view(name) : std::u16string_view();
    if (view.size() > kMaxValueName)
        return false;
    folded->clear();
    AppendFolded(view, folded);
    if (shown != nullptr)
        *shown = Utf8FromWide(view);
    return true;
}

// Looks up a key by its folded path. SQLITE_ROW when found (id set),
// SQLITE_DONE when missing, else an error code.
int FindKey(Registry& r, int root, const std::string& path, sqlite3_int64* id) {
    Use find(Statement(r, kFindKey));
    int rc = find.Int(1, root).Text(2, path).Step();
    if (rc == SQLITE_ROW)
        *id = sqlite3_column_int64(*find, 0);
    return rc;
}

// Inside a write: SQLITE_ROW while the key exists. A key deleted meanwhile
// sets *error to ERROR_KEY_DELETED and gives SQLITE_OK, so that the write
// ends with nothing changed; another code is SQLite's error.
int KeyStillThere(Registry& r, sqlite3_int64 id, LONG* error) {
    Use exists(Statement(r, kKeyExists));
    int rc = exists.Int(1, id).Step();
    if (rc == SQLITE_DONE) {
        *error = ERROR_KEY_DELETED;
        return SQLITE_OK;
    }
    return rc;
}

// Runs `body` (which returns a SQLite code) inside BEGIN IMMEDIATE ... COMMIT,
// again from the start while the database is busy.
template <typename Body> LONG WriteTransaction(Registry& r, Body body) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        int rc = sqlite3_exec(r.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            rc = body();
            if (rc == SQLITE_OK || rc == SQLITE_DONE)
                rc = sqlite3_exec(r.db, "COMMIT", nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK)
            return ERROR_SUCCESS;
        if (!sqlite3_get_autocommit(r.db))
            sqlite3_exec(r.db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!IsBusy(rc))
            return ERROR_CANTWRITE;
        Pause(attempt);
    }
    return ERROR_CANTWRITE;
}

// The answer of a read of one row: `found` when the row came, `missing`
// when there was none.
LONG RowResult(int rc, LONG found, LONG missing) {
    if (rc == SQLITE_ROW)
        return found;
    return rc == SQLITE_DONE ? missing : ERROR_CANTREAD;
}

// Runs a read (`body` returns a SQLite code) again while the database is busy.
template <typename Body> int ReadRetry(Body body) {
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        rc = body();
        if (!IsBusy(rc))
            return rc;
        Pause(attempt);
    }
    return rc;
}

HKEY AddOpenKey(Registry& r, const OpenKey& key) {
    uintptr_t handle = r.nextHandle;
    r.nextHandle += 4;
    r.keys[handle] = key;
    return reinterpret_cast<HKEY>(handle);
}

// The opening of every call on an open key: the registry's lock held, its
// connection opened (again, for another device) and the key behind the
// handle resolved; then `body(r, open)` gives the call's answer.
template <typename Body> LONG WithOpenKey(HKEY key, Body body) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    OpenKey open;
    if (LONG error = OpenAndResolve(r, key, &open))
        return error;
    return body(r, open);
}

// Reads the one row of statement `id`, bound by `bind(Use&)`, again while
// the file is busy: `onRow(row)`'s answer when the row came, `missing` when
// there was none.
template <typename Bind, typename OnRow>
LONG ReadOneRow(Registry& r, StatementId id, Bind bind, OnRow onRow, LONG missing) {
    LONG result = ERROR_SUCCESS;
    int rc = ReadRetry([&] {
        Use row(Statement(r, id));
        bind(row);
        int step = row.Step();
        if (step == SQLITE_ROW)
            result = onRow(*row);
        return step;
    });
    return RowResult(rc, result, missing);
}

std::string SubKeyPath(const OpenKey& base, const std::vector<KeyName>& names) {
    std::string path = base.path;
    for (const auto& name : names)
        path = JoinPath(path, name.folded);
    return path;
}

// Creates the keys of `names` below `base` that do not exist yet, in one
// write; `opened` becomes the last of them.
LONG CreateKeys(Registry& r, const OpenKey& base, const std::vector<KeyName>& names,
                OpenKey* opened, bool* createdNew) {
    LONG error = ERROR_SUCCESS;
    LONG status = WriteTransaction(r, [&]() -> int {
        *createdNew = false;
        error = ERROR_SUCCESS;
        sqlite3_int64 parent = base.id;
        std::string path = base.path;
        // The base key itself may have been deleted meanwhile.
        if (int rc = KeyStillThere(r, base.id, &error); rc != SQLITE_ROW)
            return rc;
        for (const auto& name : names) {
            path = JoinPath(path, name.folded);
            sqlite3_int64 id = 0;
            int rc = FindKey(r, base.root, path, &id);
            if (rc == SQLITE_DONE) {
                Use insert(Statement(r, kInsertKey));
                rc = insert.Int(1, base.root)
                         .Text(2, path)
                         .Text(3, name.shown)
                         .Int(4, parent)
                         .Step();
                if (rc != SQLITE_DONE)
                    return rc;
                id = sqlite3_last_insert_rowid(r.db);
                *createdNew = true;
            } else if (rc != SQLITE_ROW) {
                return rc;
            }
            parent = id;
        }
        opened->id = parent;
        return SQLITE_OK;
    });
    return status != ERROR_SUCCESS ? status : error;
}

LONG OpenOrCreate(HKEY key, LPCWSTR subKey, bool create, PHKEY result, LPDWORD disposition) {
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<KeyName> names;
    if (!SplitKeyPath(subKey, &names))
        return ERROR_INVALID_PARAMETER;
    return WithOpenKey(key, [&](Registry& r, const OpenKey& base) -> LONG {
        OpenKey opened = base;
        opened.path = SubKeyPath(base, names);
        if (!create) {
            int rc = ReadRetry([&] { return FindKey(r, opened.root, opened.path, &opened.id); });
            if (rc != SQLITE_ROW)
                return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_CANTREAD;
        } else {
            bool createdNew = false;
            if (LONG error = CreateKeys(r, base, names, &opened, &createdNew))
                return error;
            if (disposition != nullptr)
                *disposition = createdNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
        *result = AddOpenKey(r, opened);
        return ERROR_SUCCESS;
    });
}

// Copies a value's bytes into the caller's buffer with the size rules of
// RegQueryValueEx / RegEnumValue.
LONG CopyData(sqlite3_stmt* row, int typeColumn, int dataColumn, LPDWORD type, LPBYTE data,
              LPDWORD dataSize) {
    DWORD size = static_cast<DWORD>(sqlite3_column_bytes(row, dataColumn));
    if (type != nullptr)
        *type = static_cast<DWORD>(sqlite3_column_int64(row, typeColumn));
    if (data != nullptr) {
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size > 0)
            std::memcpy(data, sqlite3_column_blob(row, dataColumn), size);
    }
    if (dataSize != nullptr)
        *dataSize = size;
    return ERROR_SUCCESS;
}

// Copies a UTF-8 name into a wide buffer of *nameSize characters.
LONG CopyName(const unsigned char* utf8, LPWSTR name, LPDWORD nameSize) {
    std::u16string wide = utf8 ? WideFromUtf8(reinterpret_cast<const char*>(utf8)) : u"";
    if (wide.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *nameSize = static_cast<DWORD>(wide.size());
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM /*access*/, PHKEY result) {
    return OpenOrCreate(key, subKey, false, result, nullptr);
}

LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*keyClass*/,
                    DWORD /*options*/, REGSAM /*access*/, LPSECURITY_ATTRIBUTES /*security*/,
                    PHKEY result, LPDWORD disposition) {
    return OpenOrCreate(key, subKey, true, result, disposition);
}

LONG RegCloseKey(HKEY key) {
    int root = 0;
    if (IsPredefined(key, &root))
        return ERROR_SUCCESS;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY key) {
    return WithOpenKey(key, [](Registry& r, const OpenKey&) -> LONG {
        // Commits are already in the write-ahead log; a full checkpoint
        // syncs the log and moves it into the database file. Busy readers
        // only delay it.
        int rc = sqlite3_wal_checkpoint_v2(r.db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
        return rc == SQLITE_OK || IsBusy(rc) ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

LONG RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize) {
    if (data != nullptr && dataSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string folded;
    if (!ValueName(valueName, &folded, nullptr))
        return ERROR_INVALID_PARAMETER;
    return WithOpenKey(key, [&](Registry& r, const OpenKey& open) -> LONG {
        return ReadOneRow(
            r, kGetValue, [&](Use& get) { get.Int(1, open.id).Text(2, folded); },
            [&](sqlite3_stmt* row) -> LONG { return CopyData(row, 0, 1, type, data, dataSize); },
            ERROR_FILE_NOT_FOUND);
    });
}

LONG platform::RegQueryValueAt(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPDWORD type,
                               LPBYTE data, LPDWORD dataSize) {
    if (data != nullptr && dataSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Kept from call to call: a read allocates nothing for its names.
    thread_local std::string below, folded;
    if (!FoldedKeyPath(subKey, &below) || !ValueName(valueName, &folded, nullptr))
        return ERROR_INVALID_PARAMETER;
    return WithOpenKey(key, [&](Registry& r, const OpenKey& base) -> LONG {
        std::string joined;
        const std::string& path = base.path.empty() ? below : (joined = PathBelow(base, below));
        // One row when the key exists; its value columns are NULL when the
        // value does not.
        return ReadOneRow(
            r, kGetValueAt, [&](Use& get) { get.Int(1, base.root).Text(2, path).Text(3, folded); },
            [&](sqlite3_stmt* row) -> LONG {
                if (sqlite3_column_type(row, 0) == SQLITE_NULL)
                    return ERROR_FILE_NOT_FOUND;
                return CopyData(row, 0, 1, type, data, dataSize);
            },
            ERROR_FILE_NOT_FOUND);
    });
}

LONG RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                   DWORD dataSize) {
    if (data == nullptr && dataSize != 0)
        return ERROR_INVALID_PARAMETER;
    std::string folded, shown;
    if (!ValueName(valueName, &folded, &shown))
        return ERROR_INVALID_PARAMETER;
    return WithOpenKey(key, [&](Registry& r, const OpenKey& open) -> LONG {
        LONG error = ERROR_SUCCESS;
        LONG status = WriteTransaction(r, [&]() -> int {
            error = ERROR_SUCCESS;
            if (int rc = KeyStillThere(r, open.id, &error); rc != SQLITE_ROW)
                return rc;
            Use set(Statement(r, kSetValue));
            return set.Int(1, open.id)
                .Text(2, folded)
                .Text(3, shown)
                .Int(4, type)
                .Blob(5, data, dataSize)
                .Step();
        });
        return status != ERROR_SUCCESS ? status : error;
    });
}

LONG RegDeleteValue(HKEY key, LPCWSTR valueName) {
    std::string folded;
    if (!ValueName(valueName, &folded, nullptr))
        return ERROR_INVALID_PARAMETER;
    return WithOpenKey(key, [&](Registry& r, const OpenKey& open) -> LONG {
        bool deleted = false;
        LONG status = WriteTransaction(r, [&]() -> int {
            Use remove(Statement(r, kDeleteValue));
            int rc = remove.Int(1, open.id).Text(2, folded).Step();
            deleted = rc == SQLITE_DONE && sqlite3_changes(r.db) > 0;
            return rc;
        });
        if (status != ERROR_SUCCESS)
            return status;
        return deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKey(HKEY key, LPCWSTR subKey) {
    std::vector<KeyName> names;
    if (!SplitKeyPath(subKey, &names))
        return ERROR_INVALID_PARAMETER;
    if (names.empty())
        return ERROR_ACCESS_DENIED; // a root, or the open key itself
    return WithOpenKey(key, [&](Registry& r, const OpenKey& open) -> LONG {
        std::string path = SubKeyPath(open, names);
        std::string prefix = path + "\\";
        bool found = false;
        LONG status = WriteTransaction(r, [&]() -> int {
            sqlite3_int64 id = 0;
            int rc = FindKey(r, open.root, path, &id);
            found = rc == SQLITE_ROW;
            if (rc == SQLITE_DONE)
                return SQLITE_OK;
            if (rc != SQLITE_ROW)
                return rc;
            {
                Use values(Statement(r, kDeleteSubtreeValues));
                rc = values.Int(1, open.root).Text(2, path).Text(3, prefix).Step();
                if (rc != SQLITE_DONE)
                    return rc;
            }
            Use keys(Statement(r, kDeleteSubtreeKeys));
            return keys.Int(1, open.root).Text(2, path).Text(3, prefix).Step();
        });
        if (status != ERROR_SUCCESS)
            return status;
        return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD /*reserved*/,
                  LPWSTR keyClass, LPDWORD classSize, LPFILETIME lastWrite) {
    if (name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    return WithOpenKey(key, [&](Registry& r, const OpenKey& open) -> LONG {
        return ReadOneRow(
            r, kEnumKey, [&](Use& next) { next.Int(1, open.id).Int(2, index); },
            [&](sqlite3_stmt* row) -> LONG {
                // Keys carry no class and no time of their last write.
                if (keyClass != nullptr && classSize != nullptr && *classSize > 0)
                    keyClass[0] = 0;
                if (classSize != nullptr)
                    *classSize = 0;
                if (lastWrite != nullptr)
                    *lastWrite = FILETIME{0, 0};
                return CopyName(sqlite3_column_text(row, 0), name, nameSize);
            },
            ERROR_NO_MORE_ITEMS);
    });
}

LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD /*reserved*/,
                  LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (name == nullptr || nameSize == nullptr || (data != nullptr && dataSize == nullptr))
        return ERROR_INVALID_PARAMETER;
    return WithOpenKey(key, [&](Registry& r, const OpenKey& open) -> LONG {
        return ReadOneRow(
            r, kEnumValue, [&](Use& next) { next.Int(1, open.id).Int(2, index); },
            [&](sqlite3_stmt* row) -> LONG {
                DWORD capacity = *nameSize;
                LONG copied = CopyName(sqlite3_column_text(row, 0), name, nameSize);
                if (copied != ERROR_SUCCESS) {
                    *nameSize = capacity;
                    return copied;
                }
                return CopyData(row, 1, 2, type, data, dataSize);
            },
            ERROR_NO_MORE_ITEMS);
    });
}

namespace platform {

bool RegistryDamaged(std::string* file) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    EnsureOpen(r);
    if (r.damagedFolder.empty())
        return false;
    if (file != nullptr)
        *file = device::RegistryFile().string();
    return true;
}

} // namespace platform
