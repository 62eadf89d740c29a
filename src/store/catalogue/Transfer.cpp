#include "store/catalogue/Transfer.h"

#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "store/db/TitleOrder.h"
#include "store/base/RuntimeError.h"


#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Transfer {

QByteArray header()
{
    return Columns::list(true, ",", false);
}

namespace {

// The field a header name stands for (Columns::match), around its spaces.
int fieldOf(const QString& headerName)
{
    QStringView name(headerName);
    while (name.startsWith(QLatin1Char(' ')))
        name = name.mid(1);
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return Columns::match(name);
}

// A source that failed without saying why.
RuntimeError unreadable()
{
    return RuntimeError(QStringLiteral("the input could not be read"));
}

// The catalogue's refusal of the movie on a line of the file.
RuntimeError addingLine(const Adodb::Connection& catalogue, qint64 line)
{
    const RuntimeError error = catalogue.lastError();
    return RuntimeError(QStringLiteral("%1 (adding line %2)").arg(error.description()).arg(line), error.number());
}

} // namespace

namespace {

// True for UTF-8 without NUL, decided eight bytes at a time while they are
// ASCII without NUL.
bool plainText(std::string_view v)
{
    const char* p = v.data();
    const char* const end = p + v.size();
    for (; p + 8 <= end; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if ((w | ((w - 0x0101010101010101ull) & ~w)) & 0x8080808080808080ull)
            return Csv::validUtf8(v) && v.find('\0') == std::string_view::npos;
    }
    for (; p < end; ++p) {
        if (*p == 0 || static_cast<unsigned char>(*p) >= 0x80)
            return Csv::validUtf8(v) && v.find('\0') == std::string_view::npos;
    }
    return true;
}

// True when the titles come out of `order by title` in this connection's
// order: an index filed by another program's comparison does not.
bool titlesInOrder(const Adodb::Connection& catalogue)
{
    const Sqlite::Statement st = catalogue.prepare("select title from dvd order by title collate nocase");
    std::string previous;
    bool havePrevious = false;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        // Sorted rather than read through an index: in order by making.
        if (!havePrevious && sqlite3_stmt_status(st.get(), SQLITE_STMTSTATUS_SORT, 0) > 0)
            return true;
        if (sqlite3_column_type(st.get(), 0) != SQLITE_TEXT) {
            havePrevious = false;
            continue;
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        const int size = sqlite3_column_bytes(st.get(), 0);
        if (havePrevious && TitleOrder::compare(previous.data(), int(previous.size()), text, size) > 0)
            return false;
        previous.assign(text, size_t(size));
        havePrevious = true;
    }
    if (rc != SQLITE_DONE)
        throw catalogue.lastError();
    return true;
}

} // namespace

ExportResult exportCsv(Adodb::Connection& catalogue, const std::function<void(const char*, size_t)>& write)
{
    // Everything is read from one snapshot, so the order checked is the
    // order written (unless the caller holds a transaction of its own).
    std::unique_ptr<Adodb::Transaction> snapshot;
    const bool ownSnapshot = !catalogue.inTransaction();
    auto takeSnapshot = [&] {
        if (ownSnapshot)
            snapshot = std::make_unique<Adodb::Transaction>(catalogue, Adodb::Transaction::Read);
    };
    takeSnapshot();
    // The list sorts a title declared as text by the connection's NOCASE,
    // any other by the column's own comparison.
    const bool nocase =
        TitleOrder::declaresText(sqlite3_column_decltype(catalogue.prepare("select title from dvd").get(), 0));
    bool sorted = false;
    for (int attempt = 0; nocase && !titlesInOrder(catalogue); ++attempt) {
        snapshot.reset();
        const bool rebuilt = attempt == 0 && catalogue.rebuildTextOrder();
        takeSnapshot();
        if (!rebuilt) {
            sorted = true;
            break;
        }
    }

    constexpr size_t chunk = size_t(1) << 20;
    ExportResult result;
    std::string out;
    out.reserve(chunk + 4096);
    auto flush = [&] {
        write(out.data(), out.size());
        out.clear();
    };
    out.assign(header().constData()).append("\r\n");
    // The list's order: its statement sorts titles by the connection's
    // NOCASE; around a misfiled index that cannot be rebuilt, by a sort.
    QByteArray sql = "select " + Columns::list(true, ", ", true) + " from dvd order by ";
    if (sorted) {
        sql += "+title collate nocase";
        for (int i = 1; i < Columns::fieldCount; ++i)
            sql += ", +" + Columns::sqlName(Columns::fields[size_t(i)].field);
        sql += ", id";
    } else {
        sql += nocase ? "title collate nocase" : "title";
    }
    const Sqlite::Statement statement = catalogue.prepare(sql.constData());
    sqlite3_stmt* const rows = statement.get();
    // The id and the eight fields, as the statement reads them.
    constexpr int width = 1 + Columns::fieldCount;
    std::array<std::string_view, width> values;
    std::array<bool, width> nulls;
    std::array<std::string, width> rewritten;
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        size_t total = 0;
        unsigned how = 0; // 1: not UTF-8, 2: NUL, 4: cut
        for (int i = 0; i < width; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, i));
            nulls[size_t(i)] = !text;
            if (!text && sqlite3_column_type(rows, i) != SQLITE_NULL)
                throw RuntimeError(QStringLiteral("out of memory"));
            std::string_view v(text ? text : "", size_t(sqlite3_column_bytes(rows, i)));
            if (!plainText(v)) {
                if (!Csv::validUtf8(v)) {
                    // As the list shows it.
                    const QByteArray shown = textFromUtf8(QByteArrayView(v.data(), qsizetype(v.size()))).toUtf8();
                    rewritten[size_t(i)].assign(shown.constData(), size_t(shown.size()));
                    v = rewritten[size_t(i)];
                    how |= 1;
                }
                if (v.find('\0') != std::string_view::npos) {
                    std::string kept(v);
                    kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
                    rewritten[size_t(i)] = std::move(kept);
                    v = rewritten[size_t(i)];
                    how |= 2;
                }
            }
            values[size_t(i)] = v;
            total += v.size();
        }
        // Import holds one record at a time and refuses one beyond its
        // limit: the longest values are cut (at a character) until it fits.
        while (total > Csv::maxRecordBytes) {
            auto& v = *std::max_element(values.begin(), values.end(),
                                        [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
            size_t keep = v.size() - std::min(v.size(), total - Csv::maxRecordBytes);
            while (keep > 0 && (static_cast<unsigned char>(v[keep]) & 0xC0) == 0x80)
                --keep;
            total -= v.size() - keep;
            v = v.substr(0, keep);
            how |= 4;
        }
        for (int i = 0; i < width; ++i) {
            if (i > 0)
                out.push_back(',');
            if (!nulls[size_t(i)])
                Csv::appendField(out, values[size_t(i)]);
        }
        out.append("\r\n");
        if (how) {
            QStringList what;
            if (how & 1)
                what << QStringLiteral("bytes that are not UTF-8 written as the list shows them");
            if (how & 2)
                what << QStringLiteral("NUL characters left out");
            if (how & 4)
                what << QStringLiteral("cut to %1 MB").arg(Csv::maxRecordBytes >> 20);
            result.altered.push_back({sqlite3_column_int64(rows, 0), what.join(QStringLiteral(", "))});
        }
        ++result.movies;
        if (out.size() >= chunk)
            flush();
    }
    if (rc != SQLITE_DONE)
        throw catalogue.lastError();
    flush();
    return result;
}

namespace {

// What the beginning of a file looks like when it is text of another shape
// than the CSV read here; empty when it is not.
QString otherShape(std::string_view head)
{
    if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF")
        return QStringLiteral("the file is UTF-16 text; Cinedex reads CSV in UTF-8 (save it as UTF-8)");
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        head.remove_prefix(3);
    const std::string_view firstLine = head.substr(0, head.find_first_of("\r\n"));
    if (std::count(firstLine.begin(), firstLine.end(), '\0') * 4 >= qsizetype(firstLine.size()) && !firstLine.empty())
        return QStringLiteral("the file looks like UTF-16 text; Cinedex reads CSV in UTF-8 (save it as UTF-8)");
    if (firstLine.size() < head.size() && head[firstLine.size()] == '\r'
        && (firstLine.size() + 1 < head.size() && head[firstLine.size() + 1] != '\n'))
        return QStringLiteral("the lines end with CR alone; Cinedex reads lines that end with LF or CR LF");
    if (firstLine.find(',') == std::string_view::npos) {
        if (firstLine.find('\t') != std::string_view::npos)
            return QStringLiteral("the columns are separated by tabs; Cinedex reads comma-separated values");
        if (firstLine.find(';') != std::string_view::npos)
            return QStringLiteral("the columns are separated by semicolons; Cinedex reads comma-separated values");
    }
    return {};
}

} // namespace

ImportResult importCsv(Adodb::Connection& catalogue, const Csv::Reader::Source& source, Csv::Problems& problems)
{
    ImportResult result;
    // The beginning is looked at first, for a file of another shape.
    std::string head(size_t(64) << 10, '\0');
    size_t headSize = 0;
    for (qint64 n = 1; n > 0 && headSize < head.size(); headSize += size_t(std::max<qint64>(n, 0))) {
        n = source(head.data() + headSize, qint64(head.size() - headSize));
        if (n < 0)
            throw unreadable();
    }
    head.resize(headSize);
    if (const QString shape = otherShape(head); !shape.isEmpty()) {
        problems.add(1, shape);
        return result;
    }
    size_t served = 0;
    Csv::Reader reader(
        [&](char* buf, qint64 size) -> qint64 {
            if (served < head.size()) {
                const size_t n = std::min(head.size() - served, size_t(size));
                std::memcpy(buf, head.data() + served, n);
                served += n;
                return qint64(n);
            }
            return source(buf, size);
        },
        problems);
    if (!reader.next()) {
        if (reader.failed())
            throw unreadable();
        problems.add(1, QStringLiteral("no header"));
        return result;
    }

    std::array<qsizetype, Columns::fieldCount> columnOf;
    columnOf.fill(-1);
    const qsizetype width = reader.fieldCount();
    for (qsizetype i = 0; i < width; ++i) {
        const std::string_view raw = reader.field(i);
        const QString name = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        const int field = fieldOf(name);
        if (field == Columns::idMatch)
            continue; // every movie gets a new id
        if (field < 0) {
            result.skippedColumns << name;
        } else if (columnOf[size_t(field)] >= 0) {
            problems.add(reader.line(), QStringLiteral("two columns for the %1").arg(QLatin1String(Columns::fields[size_t(field)].caption)));
        } else {
            columnOf[size_t(field)] = i;
        }
    }
    if (columnOf[0] < 0)
        problems.add(reader.line(), QStringLiteral("no title column"));

    // All or nothing: the transaction is rolled back unless committed below.
    Adodb::Transaction transaction(catalogue);
    Sqlite::Statement insert = catalogue.prepare(
        QByteArray("insert into dvd (" + Columns::list(false, ", ", true) + ") values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .constData());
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
        if (problems.any())
            continue;
        for (int k = 0; k < Columns::fieldCount; ++k) {
            const std::string_view v = columnOf[size_t(k)] < 0 ? std::string_view("") : reader.field(columnOf[size_t(k)]);
            sqlite3_bind_text(insert.get(), k + 1, v.data(), int(v.size()), SQLITE_STATIC);
        }
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            throw addingLine(catalogue, reader.line());
        sqlite3_reset(insert.get());
        ++result.imported;
    }
    if (reader.failed())
        throw unreadable();
    insert.reset();
    if (problems.any()) {
        result.imported = 0;
        return result;
    }
    transaction.commit();
    return result;
}

} // namespace Transfer
