#include "store/jet/JetImport.h"

#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "store/jet/JetReader.h"

#include <sqlite3.h>

#include <array>

namespace Jet {

namespace {

// The field a column stands for (Columns::match), around its blanks.
int fieldOf(const QString& columnName)
{
    return Columns::match(columnName.trimmed());
}

// The catalogue's failures, told apart from the reader's own inside it.
class CatalogueFailure : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};

CatalogueFailure sqliteFailure(sqlite3* db)
{
    return CatalogueFailure(QString::fromUtf8(sqlite3_errmsg(db)));
}

qint64 singleNumber(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw sqliteFailure(db);
    const int rc = sqlite3_step(st);
    const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw sqliteFailure(db);
    return value;
}

// True when the catalogue holds no movie and has never handed out an id.
bool neverHeldAMovie(sqlite3* db)
{
    if (singleNumber(db, "select exists (select 1 from dvd)") != 0)
        return false;
    if (singleNumber(db, "select count(*) from sqlite_master where name = 'sqlite_sequence'") == 0)
        return true;
    return singleNumber(db, "select coalesce((select seq from sqlite_sequence where name = 'dvd'), 0)") == 0;
}

} // namespace

ImportResult importInto(Adodb::Connection& catalogue, const QString& jetFile)
{
    sqlite3* db = catalogue.handle();
    if (!db)
        throw RuntimeError(QStringLiteral("Operation is not allowed when the object is closed."), 3704);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqliteFailure(db);

    ImportResult result;
    sqlite3_stmt* insert = nullptr;
    std::array<int, 8> columnOf;
    columnOf.fill(-1);
    int idColumn = -1;
    qint64 rowNumber = 0;
    try {
        const bool keepIds = neverHeldAMovie(db);
        auto onColumns = [&](const std::vector<Column>& columns) {
            for (size_t i = 0; i < columns.size(); ++i) {
                const int field = fieldOf(columns[i].name);
                if (field == Columns::idMatch) {
                    if (columns[i].integer)
                        idColumn = int(i);
                } else if (field < 0) {
                    result.skippedColumns << columns[i].name;
                } else if (columnOf[size_t(field)] >= 0) {
                    throw SourceError(
                        QStringLiteral("the table dvd has two columns for the %1").arg(QLatin1String(Columns::fields[size_t(field)].caption)));
                } else {
                    columnOf[size_t(field)] = int(i);
                }
            }
            if (columnOf[0] < 0)
                throw SourceError(QStringLiteral("the table dvd has no title column"));
            result.idsKept = keepIds && idColumn >= 0;
            const QByteArray sql = "insert into dvd (" + Columns::list(false, ", ", true)
                                   + (result.idsKept ? ", id) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
                                                     : ") values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr) != SQLITE_OK)
                throw sqliteFailure(db);
        };
        auto onRow = [&](const Row& row) {
            ++rowNumber;
            for (int k = 0; k < 8; ++k) {
                const int c = columnOf[size_t(k)];
                if (c < 0) {
                    sqlite3_bind_null(insert, k + 1);
                    continue;
                }
                const std::optional<QByteArray>& v = row[size_t(c)];
                if (!v) {
                    sqlite3_bind_null(insert, k + 1);
                } else if (v->contains('\0')) {
                    throw SourceError(QStringLiteral("row %1 holds a NUL character").arg(rowNumber));
                } else {
                    sqlite3_bind_text(insert, k + 1, v->constData(), int(v->size()), SQLITE_STATIC);
                }
            }
            if (result.idsKept) {
                const std::optional<QByteArray>& id = row[size_t(idColumn)];
                if (id)
                    sqlite3_bind_int64(insert, 9, id->toLongLong());
                else
                    sqlite3_bind_null(insert, 9);
            }
            if (sqlite3_step(insert) != SQLITE_DONE) {
                throw CatalogueFailure(
                    QStringLiteral("%1 (adding row %2)").arg(QString::fromUtf8(sqlite3_errmsg(db))).arg(rowNumber));
            }
            sqlite3_reset(insert);
            ++result.imported;
        };
        try {
            readDvd(jetFile, onColumns, onRow);
        } catch (const SourceError&) {
            throw;
        } catch (const CatalogueFailure&) {
            throw;
        } catch (const RuntimeError& e) {
            throw SourceError(e.description());
        }
        sqlite3_finalize(insert);
        insert = nullptr;
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw sqliteFailure(db);
    } catch (...) {
        sqlite3_finalize(insert);
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return result;
}

} // namespace Jet
