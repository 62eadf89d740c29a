#pragma once

#include <QString>

namespace Schema {

// The statements that make an empty catalogue: the dvd table with its
// auto-numbered key and the index that keeps the titles in order.
const char* createStatements();

// Creates a new, empty catalogue at path. Refuses when anything already
// exists there; never touches an existing file. Throws FileError naming
// path when the file cannot be made, RuntimeError (SQLite's words) when it
// cannot be filled; nothing is left behind then.
void createEmpty(const QString& path);

// The same, returning false with the error's description.
bool createEmptyDatabase(const QString& path, QString* error);

// A user's first start: when Paths::userFolder() is not the program folder
// and does not exist yet, makes it (and the folders above it) with an empty
// catalogue in it. The folder appears whole, catalogue included, or not at
// all; an existing one, or anything else under its name, is left as it is.
// True when it made the folder.
bool makeUserFolder();

} // namespace Schema
