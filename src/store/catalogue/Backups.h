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

// Copies the catalogue into the new file `target`. Fails (FileError naming
// target) when target exists; never replaces anything.
void copyTo(const Adodb::Connection& catalogue, const QString& target);

// Copies the catalogue into Backups/ beside its file, named after
// `now` (local time), with -2, -3, ... when that name is taken; then removes
// the oldest files of that pattern beyond `kept`. Returns the new file.
// The new file is always kept, whatever the dates of the others.
QString intoFolder(const Adodb::Connection& catalogue, const QDateTime& now = QDateTime::currentDateTime());

// The same through a connection of its own, which can read the catalogue
// while the caller's connection holds its write lock (Connection::BeginTrans).
QString intoFolder(const QString& cataloguePath, const QDateTime& now = QDateTime::currentDateTime());

// Removes the oldest backups of the dated pattern in folder beyond keep,
// by the date and number in their names, and copies left under their
// temporary name by a backup that was killed (unwritten for an hour).
// The files named in spare are never removed, and count among those kept.
// Nothing else is touched.
void rotate(const QString& folder, int keep = kept, const QStringList& spare = {});

// Replaces the catalogue's content with the backup's in one step, after
// backing the current content up into Backups/ under the same lock, so no
// change made meanwhile is lost. Refuses, changing nothing, anything that is
// not a sound catalogue. The backup restored from is never rotated away.
void restore(Adodb::Connection& catalogue, const QString& backupPath);

} // namespace Backups
