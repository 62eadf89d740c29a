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

// Writes every movie in the list's order, a header first, CR LF after every
// record, a Null as an empty field, from one snapshot of the catalogue.
// `write` throws when the bytes cannot be written (a FileError naming the
// target, with the system's error taken at the write), and the export ends
// with it. Before the first byte, a title index filed by another
// program's comparison is rebuilt in this connection's order, or, when the
// file cannot be written, read around with a sort; so the order is right
// from the first row. Values import cannot take back as they are stored are
// written as the list shows them: bytes that are not UTF-8 as U+FFFD, NUL
// characters left out, a record beyond the reader's limit cut to it; their
// ids are in the result. The catalogue's failures are RuntimeErrors.
ExportResult exportCsv(Adodb::Connection& catalogue, const std::function<void(const char*, size_t)>& write);

struct ImportResult
{
    qint64 imported = 0;
    QStringList skippedColumns; // header names that match no field
};

// Adds the movies of a CSV source in one transaction, each with a new id.
// When the input has any problem, nothing is imported and `problems` says
// what and where. Lets through what the source throws when it cannot read
// (a source that returns a negative count gives a RuntimeError); throws
// RuntimeError when the catalogue refuses a row (its description names the
// line). The change is rolled back whatever is thrown.
ImportResult importCsv(Adodb::Connection& catalogue, const Csv::Reader::Source& source, Csv::Problems& problems);

} // namespace Transfer
