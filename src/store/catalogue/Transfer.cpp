#include "store/catalogue/Transfer.h"

#include "store/db/Adodb.h"
#include "store/base/RuntimeError.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace Transfer {

const char* const header = "id,title,year,genre,cast,director,runtime,rating,studio";

namespace {

constexpr const char16_t* fieldNames[] = {u"id", u"title", u"year", u"genre", u"cast",
                                          u"director", u"runtime", u"rating", u"studio"};

// The list's column captions of the eight fields after the id.
constexpr const char* captions[] = {"Title", "Year", "Genre", "Cast", "Director", "Runtime", "MPAA Rating", "Studio"};

constexpr int idColumn = 8;

// The field a header name stands for (0 to 7 after the id, idColumn for the
// id), or -1.
int fieldOf(const QString& headerName)
{
    QStringView name(headerName);
    while (name.startsWith(QLatin1Char(' ')))
        name = name.mid(1);
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
        return idColumn;
    for (int i = 0; i < 8; ++i) {
        if (name.compare(QStringView(fieldNames[i + 1]), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String(captions[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

RuntimeError sqliteFailure(sqlite3* db, qint64 line)
{
    const QString why = QString::fromUtf8(sqlite3_errmsg(db));
    return RuntimeError(line > 0 ? QStringLiteral("%1 (adding line %2)").arg(why).arg(line) : why);
}

} // namespace

qint64 exportCsv(Adodb::Connection& catalogue, const std::function<bool(const char*, size_t)>& write,
                 const std::function<bool()>& restart)
{
    constexpr size_t chunk = size_t(1) << 20;
    std::string out;
    out.reserve(chunk + 4096);
    bool written = false;
    auto flush = [&] {
        if (!write(out.data(), out.size()))
            throw RuntimeError(QString::fromLocal8Bit(std::strerror(errno)));
        out.clear();
        written = true;
    };
    qint64 rows = 0;
    bool firstRound = true;
    const auto once = [&] {
        out.assign(header).append("\r\n");
        // The list's own statement, through the same connection layer.
        Adodb::RecordSet rs;
        rs.Open(QStringLiteral("select * from dvd order by title"), &catalogue, Adodb::adOpenStatic,
                Adodb::adLockReadOnly);
        rows = 0;
        while (!rs.Eof()) {
            for (int i = 0; i < 9; ++i) {
                if (i > 0)
                    out.push_back(',');
                const Adodb::Field f = rs.Fields(QStringView(fieldNames[i]));
                if (!f.isNull())
                    Csv::appendField(out, std::string_view(f.utf8().data(), size_t(f.utf8().size())));
            }
            out.append("\r\n");
            ++rows;
            if (firstRound && rs.outOfOrder())
                break;
            if (out.size() >= chunk)
                flush();
            rs.MoveNext();
        }
        const bool outOfOrder = firstRound && rs.outOfOrder();
        rs.Close();
        if (!outOfOrder)
            flush();
        return outOfOrder;
    };
    // When the title index was filed by another program's comparison, it is
    // put right, as the list does, and the export starts again. A catalogue
    // that cannot be written is exported in the order it has.
    TitleOrder::readInOrder(&catalogue, once, [&](bool rebuilt) {
        if (written && !(restart && restart()))
            throw RuntimeError(rebuilt ? QStringLiteral("the titles were out of order, filed so by another program; "
                                                        "they are in order now: export again")
                                       : QStringLiteral("the titles are out of order, filed so by another program, "
                                                        "and the catalogue cannot be written to put them right"));
        firstRound = false;
        return true;
    });
    return rows;
}

ImportResult importCsv(Adodb::Connection& catalogue, const Csv::Reader::Source& source, Csv::Problems& problems)
{
    ImportResult result;
    Csv::Reader reader(source, problems);
    if (!reader.next()) {
        if (reader.failed())
            throw SourceError(QString::fromLocal8Bit(std::strerror(errno)));
        problems.add(1, QStringLiteral("no header"));
        return result;
    }

    std::array<qsizetype, 8> columnOf;
    columnOf.fill(-1);
    const qsizetype width = reader.fieldCount();
    for (qsizetype i = 0; i < width; ++i) {
        const std::string_view raw = reader.field(i);
        const QString name = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        const int field = fieldOf(name);
        if (field == idColumn)
            continue; // every movie gets a new id
        if (field < 0) {
            result.skippedColumns << name;
        } else if (columnOf[size_t(field)] >= 0) {
            problems.add(reader.line(), QStringLiteral("two columns for the %1").arg(QLatin1String(captions[field])));
        } else {
            columnOf[size_t(field)] = i;
        }
    }
    if (columnOf[0] < 0)
        problems.add(reader.line(), QStringLiteral("no title column"));

    sqlite3* db = catalogue.handle();
    if (!db)
        throw RuntimeError(QStringLiteral("Operation is not allowed when the object is closed."), 3704);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqliteFailure(db, 0);
    sqlite3_stmt* insert = nullptr;
    try {
        if (sqlite3_prepare_v2(db,
                               "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) "
                               "values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                               -1, &insert, nullptr)
            != SQLITE_OK)
            throw sqliteFailure(db, 0);
        // After the first problem the rest is only read for more problems.
        qint64 seen = problems.count();
        while (problems.count() <= Csv::Problems::kept && reader.next()) {
            // A record the reader found damaged is not judged further.
            const bool damaged = problems.count() > seen;
            seen = problems.count();
            if (damaged)
                continue;
            if (reader.fieldCount() != width) {
                problems.add(reader.line(), QStringLiteral("%1 %2 where the header has %3")
                                                .arg(reader.fieldCount())
                                                .arg(reader.fieldCount() == 1 ? "field" : "fields")
                                                .arg(width));
                seen = problems.count();
                continue;
            }
            const std::string_view title = reader.field(columnOf[0] < 0 ? 0 : columnOf[0]);
            if (columnOf[0] >= 0 && title.find_first_not_of(' ') == std::string_view::npos)
                problems.add(reader.line(), QStringLiteral("an empty title"));
            seen = problems.count();
            if (problems.any())
                continue;
            for (int k = 0; k < 8; ++k) {
                const std::string_view v = columnOf[size_t(k)] < 0 ? std::string_view("") : reader.field(columnOf[size_t(k)]);
                sqlite3_bind_text(insert, k + 1, v.data(), int(v.size()), SQLITE_STATIC);
            }
            if (sqlite3_step(insert) != SQLITE_DONE)
                throw sqliteFailure(db, reader.line());
            sqlite3_reset(insert);
            ++result.imported;
        }
        if (reader.failed())
            throw SourceError(QString::fromLocal8Bit(std::strerror(errno)));
        sqlite3_finalize(insert);
        insert = nullptr;
        if (problems.any()) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            result.imported = 0;
            return result;
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw sqliteFailure(db, 0);
    } catch (...) {
        sqlite3_finalize(insert);
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return result;
}

} // namespace Transfer
