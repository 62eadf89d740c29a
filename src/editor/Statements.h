#pragma once

// The two statements the editor's Save executes, built from the eight boxes'
// texts in record order (title, year, genre, cast, director, runtime, rating,
// studio). Needs no window, so the quoting can be exercised on its own.

#include <QString>

#include <array>

namespace Statements {

using Fields = std::array<QString, 8>; // in the order of Columns::fields

// A value as it stands in a text literal: every apostrophe doubled, nothing
// else changed.
QString quoted(const QString& value);

QString insert(const Fields& fields);
// The id is appended as it is, unquoted.
QString update(const Fields& fields, const QString& id);

} // namespace Statements
