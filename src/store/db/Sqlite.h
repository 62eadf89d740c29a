#pragma once

// SQLite's handles held so that they cannot be left open: a statement is
// finalized and a database closed when its holder goes, whatever way the
// code leaves. The few operations the core needs on them raise a
// RuntimeError carrying SQLite's own words and extended result code.

#include "store/base/RuntimeError.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <memory>

namespace Sqlite {

struct Finalize
{
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

struct Close
{
    // Closed once its statements are finalized, even if one is still held.
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, Close>;

// The last failure on db: SQLite's words, its extended result code as the
// number ("out of memory" without a handle).
RuntimeError error(sqlite3* db);

// Opens the file (a name, or a URI when flags say so) through the given file
// system (nullptr: the default). Throws error() of the attempt.
Database open(const QByteArray& name, int flags, const char* vfs = nullptr);

// Prepares one statement; throws error(db).
Statement prepare(sqlite3* db, const char* sql);

// Runs statements that return nothing wanted; throws error(db).
void exec(sqlite3* db, const char* sql);

// The first column of the first row of a statement, as a whole number (0
// when there is no row); throws error(db).
qint64 number(sqlite3* db, const char* sql);

} // namespace Sqlite
