#pragma once

// The catalogue's movies to and from CSV, streaming in both directions.

#include "store/base/RuntimeError.h"
#include "store/catalogue/Csv.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace Adodb {
class Connection;
}

namespace Transfer {

// The header of every export.
extern const char* const header;

// Writes every movie in the list's order, a header first, CR LF after every
// record, a Null as an empty field. `write` returns false when the bytes could
// not be written. A title index found out of order (filed by another
// program) is rebuilt and the export starts again; `restart` then discards
// what was written, returning false when it cannot. Returns the number of
// movies; throws RuntimeError.
qint64 exportCsv(Adodb::Connection& catalogue, const std::function<bool(const char*, size_t)>& write,
                 const std::function<bool()>& restart = {});

// A failure to read the CSV source. The catalogue's own failures are plain
// RuntimeErrors.
class SourceError : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};

struct ImportResult
{
    qint64 imported = 0;
    QStringList skippedColumns; // header names that match no field
};

// Adds the movies of a CSV source in one transaction, each with a new id.
// When the input has any problem, nothing is imported and `problems` says
// what and where. Throws SourceError when the source cannot be read and
// RuntimeError when the catalogue refuses a row (its description names the
// line); the change is rolled back either way.
ImportResult importCsv(Adodb::Connection& catalogue, const Csv::Reader::Source& source, Csv::Problems& problems);

} // namespace Transfer
