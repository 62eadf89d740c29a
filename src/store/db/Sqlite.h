#pragma once

// SQLite's handles held so that they cannot be left open: a statement is
// finalized and a database closed when its holder goes, whatever way the
// code leaves.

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

} // namespace Sqlite
