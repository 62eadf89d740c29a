#pragma once

// The catalogue's movies to and from CSV, streaming in both directions.

#include "store/base/RuntimeError.h"
#include "store/catalogue/Csv.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Adodb {
class Connection;
}

namespace Transfer {

// The header of every export: the field names after Columns, the id first.
QByteArray header();

// A movie whose values were written differently from how they are stored,
// so that the file can be imported again.
struct Altered
{
    qint64 id = 0;
    QString how;
};

struct ExportResult
{
    qint64 movies = 0;
    std::vector<Altered> altered;
};

// A failure to write the export's bytes. The catalogue's own failures are
// plain RuntimeErrors.
class TargetError : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};

// Writes every movie in the list's order, a header first, CR LF after every
// record, a Null as an empty field, from one snapshot of the catalogue.
// `write` returns false when the bytes could not be written (TargetError,
// with errno's words). Before the first byte, a title index filed by another
// program's comparison is rebuilt in this connection's order, or, when the
// file cannot be written, read around with a sort; so the order is right
// from the first row. Values import cannot take back as they are stored are
// written as the list shows them: bytes that are not UTF-8 as U+FFFD, NUL
// characters left out, a record beyond the reader's limit cut to it; their
// ids are in the result. Throws RuntimeError.
ExportResult exportCsv(Adodb::Connection& catalogue, const std::function<bool(const char*, size_t)>& write);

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
