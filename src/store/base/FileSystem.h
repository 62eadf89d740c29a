#pragma once

#include <QString>
#include <QStringList>

// The two file-system questions the program asks.
namespace FileSystem {

// A directory search for "normal files": true when the path names a regular
// file that is not hidden (on this platform: its name does not begin with a
// dot). Folders and other kinds of entry do not count.
bool normalFileExists(const QString& path);

// True when the platform can report the path's modification time. A path that
// ends in a separator counts as missing, as it does on Windows.
bool modificationTimeReadable(const QString& path);

// The normal files of a folder in the order the listing returns them (no
// sorting, no pattern), or an empty list when the folder cannot be read.
QStringList normalFilesInListingOrder(const QString& folder);

} // namespace FileSystem
