#pragma once

// Consistent copies of the catalogue, taken with SQLite's online backup while
// other connections may be writing, and putting one back.
//
// A copy is written under a temporary name in the target's folder, synced,
// and only then given its final name, which is never taken from an existing
// file; so a final name always holds a whole copy.

#include <QDateTime>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace Adodb {
class Connection;
}

namespace Backups {

// How many backups of the dated pattern Backups/ keeps.
constexpr int kept = 10;

// The folder "Backups" beside the catalogue file.
QString folderFor(const QString& cataloguePath);

// True for exactly dbDVD-YYYYMMDD-HHMMSS.mdb, or with -2, -3, ... before .mdb.
bool isBackupName(const QString& name);

// Copies the open database into the new file `target`. Fails (RuntimeError)
// when target exists; never replaces anything.
void copyTo(sqlite3* db, const QString& target);

// Copies the open database into Backups/ beside cataloguePath, named after
// `now` (local time), with -2, -3, ... when that name is taken; then removes
// the oldest files of that pattern beyond `kept`. Returns the new file.
// The new file is always kept, whatever the dates of the others.
QString intoFolder(sqlite3* db, const QString& cataloguePath, const QDateTime& now = QDateTime::currentDateTime());

// The same through a connection of its own, which can read the catalogue
// while the caller's connection holds its write lock (Connection::BeginTrans).
QString intoFolder(const QString& cataloguePath, const QDateTime& now = QDateTime::currentDateTime());

// Removes the oldest backups of the dated pattern in folder beyond keep,
// by the date and number in their names, and copies left under their
// temporary name by a backup that was killed (unwritten for an hour).
// The files named in spare are never removed, and count among those kept.
// Nothing else is touched.
void rotate(const QString& folder, int keep = kept, const QStringList& spare = {});

struct Health
{
    // What makes the file unusable as a catalogue: a dvd that is not a table
    // with its nine columns and id as its INTEGER PRIMARY KEY, any trigger
    // or view, what the integrity check says (with the connection's title
    // order).
    QStringList problems;
    // Indexes that hold exactly the rows' values, filed in another
    // program's order (its NOCASE): not damage; a rebuild puts them right.
    QStringList misfiled;
};
Health examine(sqlite3* db);

// examine(db).problems: empty when the file is a sound catalogue.
QStringList problems(sqlite3* db);

// Replaces the catalogue's content with the backup's in one step, after
// backing the current content up into Backups/ under the same lock, so no
// change made meanwhile is lost. Refuses, changing nothing, anything that is
// not a sound catalogue. The backup restored from is never rotated away.
void restore(Adodb::Connection& catalogue, const QString& backupPath);

} // namespace Backups
