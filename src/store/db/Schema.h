#pragma once

#include <QString>

namespace Schema {

// The statements that make an empty catalogue: the dvd table with its
// auto-numbered key and the index that keeps the titles in order.
const char* createStatements();

// Creates a new, empty catalogue at path. Refuses (returns false with a reason)
// when anything already exists there; never touches an existing file.
bool createEmptyDatabase(const QString& path, QString* error);

} // namespace Schema
