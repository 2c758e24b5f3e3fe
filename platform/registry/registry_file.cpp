// The registry file as a whole: checking it and recovering a damaged one.
// Both work on the file alone, never through the open registry of this
// process, so they run from a tool while the registry is refused as damaged.
#include "winreg.h"

#include "registry_schema.h"
#include "whole_io.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Closes a connection on scope exit.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() {
        if (db != nullptr)
            sqlite3_close_v2(db);
    }
};

bool IsDamage(int rc) {
    int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Removes a file on scope exit.
struct RemovedOnExit {
    std::string path;
    ~RemovedOnExit() { ::unlink(path.c_str()); }
};

// Copies `from` to the new file `to` (never following a link at either).
// With `forgetSize` the copy's header no longer states the database's size
// in pages, so SQLite takes the size the copy has.
bool CopyForReading(const std::string& from, const std::string& to, bool forgetSize) {
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[64 * 1024];
    for (size_t got = sizeof buffer; ok && got == sizeof buffer;)
        ok = device::ReadFull(in, buffer, sizeof buffer, &got) &&
             device::WriteFull(out, buffer, got);
    // The size in pages is the four bytes at 28 of the header; 0 says "none".
    static const char kNoSize[4] = {};
    if (ok && forgetSize && ::lseek(out, 0, SEEK_END) >= 32)
        ok = ::pwrite(out, kNoSize, sizeof kNoSize, 28) == sizeof kNoSize;
    ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}

// Copies the rows of one table that SQLite can still read, in the order of
// its first column (an integer key).
// A damaged page ends a scan; the scan goes on past it at a growing distance
// so that rows behind the damage are kept too.
void CopyReadableRows(sqlite3* from, sqlite3* to, const char* select, const char* insert,
                      int columns) {
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    if (sqlite3_prepare_v2(from, select, -1, &read, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(to, insert, -1, &write, nullptr) != SQLITE_OK) {
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        return;
    }
    sqlite3_int64 next = 0;
    sqlite3_int64 skip = 1;
    for (int restarts = 0; restarts < 64; ++restarts) {
        sqlite3_reset(read);
        sqlite3_bind_int64(read, 1, next);
        int rc;
        while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
            next = sqlite3_column_int64(read, 0) + 1;
            for (int c = 0; c < columns; ++c)
                sqlite3_bind_value(write, c + 1, sqlite3_column_value(read, c));
            sqlite3_step(write);
            sqlite3_reset(write);
        }
        if (rc == SQLITE_DONE)
            break; // the end of the table
        // Past the damage: a key further on each time.
        next += skip;
        if (skip < (sqlite3_int64(1) << 40))
            skip *= 2;
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
}

} // namespace

int OpenRegistryConnection(const char* file, int flags, sqlite3** db) {
    int rc = sqlite3_open_v2(file, db, flags, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(*db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(*db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    return rc;
}

RegistryState CheckConnection(sqlite3* db, std::string* findings, bool full) {
    findings->clear();
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db, full ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)",
                                -1, &check, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(check);
    RegistryState state = RegistryState::Sound;
    if (rc == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        if (text == nullptr || std::strcmp(text, "ok") != 0) {
            *findings = text ? text : "no answer from the check";
            state = RegistryState::Damaged;
        }
    } else if (IsDamage(rc)) {
        *findings = sqlite3_errmsg(db);
        state = RegistryState::Damaged;
    } else {
        *findings = sqlite3_errmsg(db);
        state = RegistryState::Unreadable;
    }
    sqlite3_finalize(check);
    return state;
}

RegistryState CheckRegistryFile(const char* file, std::string* findings, bool full) {
    findings->clear();
    struct stat st {};
    if (::stat(file, &st) != 0)
        return errno == ENOENT ? RegistryState::Missing : RegistryState::Unreadable;
    if (!S_ISREG(st.st_mode))
        return RegistryState::Unreadable;
    if (st.st_size == 0)
        return RegistryState::Missing;
    if (::access(file, R_OK) != 0)
        return RegistryState::Unreadable;
    Connection c;
    // Read-only: a check changes nothing, not even the write-ahead log.
    if (OpenRegistryConnection(file, SQLITE_OPEN_READONLY, &c.db) != SQLITE_OK) {
        *findings = sqlite3_errmsg(c.db);
        return RegistryState::Unreadable;
    }
    // The quick check at a program's start never waits for another
    // program's lock: a busy file is not a damaged one.
    sqlite3_busy_timeout(c.db, full ? 5000 : 0);
    return CheckConnection(c.db, findings, full);
}

namespace {

// A free name beside the damaged file to keep it under, stamped with the
// time of the recovery.
std::string KeptName(const std::string& damaged) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::string kept = damaged + ".damaged-" + stamp;
    for (int n = 2; Exists(kept); ++n)
        kept = damaged + ".damaged-" + stamp + "-" + std::to_string(n);
    return kept;
}

// Fills the new file `to` with the tables and every row of `from` that can
// still be read and reached, in one transaction.
bool CopyRegistry(sqlite3* from, sqlite3* to, const std::string& fresh, std::string* error) {
    bool created = sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const char* sql : kSchema)
        created = created && sqlite3_exec(to, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!created) {
        *error = std::string("cannot create the tables: ") + sqlite3_errmsg(to);
        return false;
    }
    CopyReadableRows(
        from, to, "SELECT id, root, path, name, parent FROM keys WHERE id >= ?1 ORDER BY id",
        "INSERT OR IGNORE INTO keys(id, root, path, name, parent) VALUES(?1, ?2, ?3, ?4, ?5)", 5);
    CopyReadableRows(
        from, to, "SELECT key, fold, name, type, data FROM vals WHERE key >= ?1 ORDER BY key, fold",
        "INSERT OR IGNORE INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)", 5);
    // A key whose parent was lost cannot be reached: it goes, with its
    // values, and so do keys below it (repeated until nothing changes).
    const char* prune =
        "DELETE FROM keys WHERE parent IS NOT NULL AND parent NOT IN (SELECT id FROM keys);";
    for (int round = 0; round < 256; ++round) {
        if (sqlite3_exec(to, prune, nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_changes(to) == 0)
            break;
    }
    sqlite3_exec(to, "DELETE FROM vals WHERE key NOT IN (SELECT id FROM keys);", nullptr, nullptr,
                 nullptr);
    if (sqlite3_exec(to, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = std::string("cannot write ") + fresh + ": " + sqlite3_errmsg(to);
        return false;
    }
    return true;
}

void CountRecovered(sqlite3* db, RegistryRecovery* recovery) {
    sqlite3_stmt* count = nullptr;
    recovery->keys = recovery->values = 0;
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM keys WHERE parent IS NOT NULL),"
                           " (SELECT count(*) FROM vals)",
                           -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        recovery->keys = sqlite3_column_int(count, 0);
        recovery->values = sqlite3_column_int(count, 1);
    }
    sqlite3_finalize(count);
}

// Keeps the damaged file and its log under the name `kept` and puts the
// recovered file in its place. The shared memory index belongs to no file
// once the log has moved.
bool PutRecoveredInPlace(const std::string& damaged, const std::string& kept,
                         const std::string& fresh, std::string* error) {
    if (::rename(damaged.c_str(), kept.c_str()) != 0) {
        *error = "cannot keep " + damaged + " as " + kept + ": " + std::strerror(errno);
        return false;
    }
    if (Exists(damaged + "-wal"))
        ::rename((damaged + "-wal").c_str(), (kept + "-wal").c_str());
    ::unlink((damaged + "-shm").c_str());
    if (::rename(fresh.c_str(), damaged.c_str()) != 0) {
        *error = "cannot put the recovered file in place: " + std::string(std::strerror(errno));
        ::rename(kept.c_str(), damaged.c_str());
        return false;
    }
    return true;
}

} // namespace

bool RecoverRegistryFile(const char* file, RegistryRecovery* recovery, std::string* error) {
    const std::string damaged = file;
    if (!Exists(damaged)) {
        *error = "no registry file at " + damaged;
        return false;
    }
    const std::string kept = KeptName(damaged);
    const std::string fresh = damaged + ".recovered";
    ::unlink(fresh.c_str());
    ::unlink((fresh + "-journal").c_str());

    // What can be read is read from a copy of the file and its log, whose
    // header no longer states the size in pages: SQLite then reads a file
    // shorter than its header says (a cut file) as far as it goes instead of
    // refusing it whole. The damaged file itself stays exactly as it was.
    const std::string copy = damaged + ".reading";
    RemovedOnExit copyGone{copy}, copyLogGone{copy + "-wal"}, copyIndexGone{copy + "-shm"};
    for (const std::string& stale : {copy, copy + "-wal", copy + "-shm"})
        ::unlink(stale.c_str());
    if (!CopyForReading(damaged, copy, true) ||
        (Exists(damaged + "-wal") && !CopyForReading(damaged + "-wal", copy + "-wal", false))) {
        *error = "cannot copy " + damaged + " to read it: " + std::strerror(errno);
        return false;
    }
    {
        Connection from, to;
        if (OpenRegistryConnection(copy.c_str(), SQLITE_OPEN_READONLY, &from.db) != SQLITE_OK) {
            *error = "cannot read " + damaged + ": " + sqlite3_errmsg(from.db);
            return false;
        }
        if (OpenRegistryConnection(fresh.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   &to.db) != SQLITE_OK) {
            *error = "cannot create " + fresh + ": " + sqlite3_errmsg(to.db);
            return false;
        }
        if (!CopyRegistry(from.db, to.db, fresh, error))
            return false;
        CountRecovered(to.db, recovery);
    } // both closed before the files move
    if (!PutRecoveredInPlace(damaged, kept, fresh, error))
        return false;
    recovery->keptAs = kept;
    return true;
}

} // namespace platform
