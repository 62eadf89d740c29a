#pragma once

// Whether a file is a sound catalogue: what `cinedex-catalogue check` says of
// the catalogue, and what a restore asks of a backup before using it.

#include <QStringList>

struct sqlite3;

namespace Adodb {
class Connection;
}

namespace Check {

struct Health
{
    // What makes the file unusable as a catalogue: a dvd that is not a table
    // with its nine columns (Columns) and id as its INTEGER PRIMARY KEY, any
    // trigger or view, what the integrity check says (with the connection's
    // title order).
    QStringList problems;
    // Indexes that hold exactly the rows' values, filed in another
    // program's order (its NOCASE): not damage; a rebuild puts them right.
    QStringList misfiled;
};
Health examine(const Adodb::Connection& catalogue);
Health examine(sqlite3* db);

// examine(db).problems: empty when the file is a sound catalogue.
QStringList problems(sqlite3* db);

} // namespace Check
