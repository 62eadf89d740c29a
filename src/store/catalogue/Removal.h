#pragma once

// Delete Selected Movie and Clear Database, as the catalogue sees them: the
// statements, and the backup a clear takes first. Confirming them is the
// window's part.

#include <QString>

#include <functional>

namespace Adodb {
class Connection;
}

namespace Removal {

// Deletes the movie of this id (appended to the statement as it is).
void deleteMovie(Adodb::Connection& catalogue, const QString& id);

// Copies the catalogue into Backups/ beside it, then deletes every movie.
// The write lock is held from before the copy until the delete is durable,
// so a movie another program adds meanwhile is either in the copy or not
// deleted. When the copy cannot be made, this fails before the delete and
// the catalogue stays as it is. `whileCopying` runs the copy, so that the
// caller can show that it waits.
void clearWithBackup(Adodb::Connection& catalogue,
                     const std::function<void(const std::function<void()>& copy)>& whileCopying);

} // namespace Removal
