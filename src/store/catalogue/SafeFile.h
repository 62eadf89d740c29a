#pragma once

// Files that appear whole or not at all: written under a temporary name in
// the target's folder, synced, then given their name, which is never taken
// from an existing file.

#include <QByteArray>
#include <QString>

class QRegularExpression;

#include <functional>

namespace SafeFile {

// Gives `from` the name `to` unless `to` exists: 0, or the system's error
// number (EEXIST when it does).
int renameNoReplace(const QByteArray& from, const QByteArray& to);

// What path is when it is not a regular file or a link to one ("a folder",
// "a FIFO", ...); empty for a regular file. Never opens it. Throws
// FileError (naming path) when it cannot be looked at.
QString notAFile(const QString& path);

// Makes the names in folder durable. Throws FileError naming the folder in
// full.
void syncFolder(const QString& folder);

// Makes the new file target (readable by its owner only) with what fill
// writes into the temporary file it is given, by descriptor and by name.
// Fails, leaving nothing behind, when target exists, when fill throws or when
// the file cannot be synced. Throws FileError naming target (the system's
// words), or what fill throws.
void writeNew(const QString& target, const std::function<void(int fd, const QByteArray& name)>& fill);

// Removes the regular files of folder whose whole names match pattern and
// that have not been written to for an hour: what a copy killed on its way
// left under its temporary name (a copy still under way is written to).
// Nothing else is touched; a folder that cannot be read is left alone.
void removeAbandoned(const QString& folder, const QRegularExpression& pattern);

} // namespace SafeFile
