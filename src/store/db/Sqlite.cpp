/*
 * Wraps SQLite's C calls so each opened handle is owned at once and each failure becomes a thrown
 * RuntimeError carrying SQLite's message and extended code.
 */
#include "store/db/Sqlite.h"

namespace Sqlite {

RuntimeError error(sqlite3* db)
{
    if (!db)
        return RuntimeError(QStringLiteral("out of memory"), SQLITE_ERROR);
    return RuntimeError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}

Database open(const QByteArray& name, int flags, const char* vfs)
{
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &opened, flags, vfs);
    // Owned before rc is checked: SQLite can hand back a handle even when opening fails, and it
    // must still be closed when the throw leaves.
    Database db(opened);
    if (rc != SQLITE_OK)
        throw error(db.get());
    return db;
}

Statement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr);
    // Owned first as well, so any statement left on failure is finalized.
    Statement stmt(prepared);
    if (rc != SQLITE_OK)
        throw error(db);
    return stmt;
}

void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw error(db);
}

qint64 number(sqlite3* db, const char* sql)
{
    const Statement stmt = prepare(db, sql);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw error(db);
    // A statement with no row gives 0, the same as a stored 0.
    return rc == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

} // namespace Sqlite
