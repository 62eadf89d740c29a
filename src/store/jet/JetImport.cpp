/*
 * Imports the Jet file's dvd rows into the catalogue inside one transaction. readDvdApart delivers
 * the header first: onColumns maps each Jet column to a catalogue field, refuses duplicates or a
 * missing title and prepares the insert; then onRow binds each row's values to that statement and
 * steps it. Ids are carried over only into a catalogue that has never held a movie, and only from
 * an integer id column. Anything thrown from either callback leaves the transaction uncommitted.
 */
#include "store/jet/JetImport.h"

#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "store/jet/JetChild.h"

#include <sqlite3.h>

#include <array>
#include <optional>

namespace Jet {

namespace {

// The field a column stands for (Columns::match), around its blanks.
int fieldOf(const QString& columnName)
{
    return Columns::match(columnName.trimmed());
}

// True when the catalogue holds no movie and has never handed out an id.
bool neverHeldAMovie(const Adodb::Connection& catalogue)
{
    // Any row in dvd means ids of the file could clash with those in use.
    if (catalogue.number("select exists (select 1 from dvd)") != 0)
        return false;
    // Without an sqlite_sequence table no sequence value is recorded, so the catalogue counts as
    // never having held a movie.
    if (catalogue.number("select count(*) from sqlite_master where name = 'sqlite_sequence'") == 0)
        return true;
    // A recorded sequence for dvd above 0 means ids were handed out, even if those movies were
    // deleted since.
    return catalogue.number("select coalesce((select seq from sqlite_sequence where name = 'dvd'), 0)") == 0;
}

} // namespace

ImportResult importInto(Adodb::Connection& catalogue, const QString& jetFile)
{
    // All or nothing: the transaction is rolled back unless committed below.
    Adodb::Transaction transaction(catalogue);
    ImportResult result;
    Sqlite::Statement insert;
    // Catalogue field number to Jet column index; -1 where the file has no column for the field.
    std::array<int, Columns::fieldCount> columnOf;
    columnOf.fill(-1);
    int idColumn = -1;
    qint64 rowNumber = 0;
    // Decided before any row is added, from the catalogue as it stood when the transaction began.
    const bool keepIds = neverHeldAMovie(catalogue);
    auto onColumns = [&](const std::vector<Column>& columns) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const int field = fieldOf(columns[i].name);
            // An id column that is not an integer is neither kept nor listed among the skipped
            // columns.
            if (field == Columns::idMatch) {
                if (columns[i].integer)
                    idColumn = int(i);
            } else if (field < 0) {
                result.skippedColumns << columns[i].name;
            } else if (columnOf[size_t(field)] >= 0) {
                throw FileError(jetFile, QStringLiteral("the table dvd has two columns for the %1")
                                             .arg(QLatin1String(Columns::fields[size_t(field)].caption)));
            } else {
                columnOf[size_t(field)] = int(i);
            }
        }
        // Field 0 must have a column; otherwise the file is refused before any row is added.
        if (columnOf[0] < 0)
            throw FileError(jetFile, QStringLiteral("the table dvd has no title column"));
        result.idsKept = keepIds && idColumn >= 0;
        // Field k binds to parameter k+1 and a kept id to ?9, matching the placeholders written
        // here.
        insert = catalogue.prepare(QByteArray("insert into dvd (" + Columns::list(false, ", ", true)
                                              + (result.idsKept ? ", id) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
                                                                : ") values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"))
                                       .constData());
    };
    auto onRow = [&](const Row& row) {
        ++rowNumber;
        sqlite3_stmt* const st = insert.get();
        for (int k = 0; k < Columns::fieldCount; ++k) {
            const int c = columnOf[size_t(k)];
            const std::optional<QByteArray>* v = c < 0 ? nullptr : &row[size_t(c)];
            // A field without a column and a Null value are both stored as Null, so every
            // parameter is bound on each row.
            if (!v || !*v) {
                sqlite3_bind_null(st, k + 1);
            } else if ((*v)->contains('\0')) {
                throw FileError(jetFile, QStringLiteral("row %1 holds a NUL character").arg(rowNumber));
            } else {
                // SQLITE_STATIC binds without copying, so the row's bytes must stay alive until
                // the step below.
                sqlite3_bind_text(st, k + 1, (*v)->constData(), int((*v)->size()), SQLITE_STATIC);
            }
        }
        if (result.idsKept) {
            const std::optional<QByteArray>& id = row[size_t(idColumn)];
            if (id)
                sqlite3_bind_int64(st, 9, id->toLongLong());
            else
                sqlite3_bind_null(st, 9);
        }
        if (sqlite3_step(st) != SQLITE_DONE) {
            const RuntimeError error = catalogue.lastError();
            throw RuntimeError(QStringLiteral("%1 (adding row %2)").arg(error.description()).arg(rowNumber),
                               error.number());
        }
        // Reset lets the same prepared statement run for the next row, whose bindings replace
        // these.
        sqlite3_reset(st);
        ++result.imported;
    };
    readDvdApart(jetFile, onColumns, onRow);
    insert.reset();
    transaction.commit();
    return result;
}

} // namespace Jet
