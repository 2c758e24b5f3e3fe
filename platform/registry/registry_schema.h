// The registry's tables, shared by the registry and its file recovery.
// Opening a file runs these statements, so a recovered file that holds only
// the two tables gets its index and its three roots on first use.
#pragma once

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

} // namespace platform
