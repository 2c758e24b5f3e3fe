// The registry's tables and its file check, shared by the registry and its
// file recovery.
// Opening a file runs these statements, so a recovered file that holds only
// the two tables gets its index and its three roots on first use.
#pragma once

#include "winreg.h"

#include <string>

struct sqlite3;

namespace platform {

inline constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " root INTEGER NOT NULL,"
    " path TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " parent INTEGER,"
    " UNIQUE(root, path))",
    "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent, path)",
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " fold TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, fold)) WITHOUT ROWID",
    "INSERT OR IGNORE INTO keys(id, root, path, name, parent) VALUES"
    " (1, 0, '', 'HKEY_CLASSES_ROOT', NULL),"
    " (2, 1, '', 'HKEY_CURRENT_USER', NULL),"
    " (3, 2, '', 'HKEY_LOCAL_MACHINE', NULL)",
};

// Opens a registry file as what it is: a file its owner may have written
// anything into, read by programs that may hold more rights than that owner.
// Every connection is defensive (no SQL can corrupt the file: no writable
// schema, no writes to an index's own tables) and does not trust the file's
// schema (its views and triggers may use no function or virtual table that
// is not marked harmless). sqlite3_open_v2's result, or the failing
// configuration's; `*db` is set either way and must be closed.
int OpenRegistryConnection(const char* file, int flags, sqlite3** db);

// SQLite's quick check (the whole integrity check with `full`) of the file
// behind an open connection; `findings` gets its first complaint.
RegistryState CheckConnection(sqlite3* db, std::string* findings, bool full);

} // namespace platform
