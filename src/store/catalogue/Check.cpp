#include "store/catalogue/Check.h"

#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "store/db/Sqlite.h"

#include <QRegularExpression>

#include <algorithm>

namespace Check {

namespace {

// Every row of a one-column statement, as text; false when it fails (the
// rows read until then are kept).
bool column(sqlite3* db, const QByteArray& sql, QStringList& rows)
{
    // The handle goes to Sqlite::Statement before prc is tested, so the failing path also passes
    // through it.
    sqlite3_stmt* prepared = nullptr;
    const int prc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &prepared, nullptr);
    const Sqlite::Statement st(prepared);
    if (prc != SQLITE_OK)
        return false;
    int rc;
    // A NULL value comes back as a null pointer and so becomes an empty string. That is why the
    // index_info query below turns NULL names into '' and then refuses them.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
    // Stepping stops at the first code that is not a row, so any error gives false.
    return rc == SQLITE_DONE;
}

// Wraps a name in double quotes and doubles any quotes inside it, so it can stand as an SQL
// identifier. For example, title_idx becomes "title_idx".
QByteArray quoted(const QString& name)
{
    return '"' + name.toUtf8().replace('"', "\"\"") + '"';
}

// True when the index holds exactly the values of its table's rows, byte for
// byte, only filed in another order: what another program's comparison
// leaves, which a rebuild puts right.
bool onlyMisfiled(sqlite3* db, const QString& index)
{
    QStringList table, columns;
    // The index must belong to exactly one table. Columns built from expressions have NULL names,
    // which become '', so such indexes are refused, and so are indexes that list no columns.
    if (!column(db, "select tbl_name from sqlite_master where type = 'index' and name = " + quoted(index).replace('"', '\''),
                table)
        || table.size() != 1
        || !column(db, "select coalesce(name, '') from pragma_index_info(" + quoted(index).replace('"', '\'') + ")",
                   columns)
        || columns.isEmpty() || columns.contains(QString()))
        return false;
    // Each indexed column adds a binary-collation IS comparison, under which two NULLs count as
    // equal. Columns title and year give: and t."title" is i."title" collate binary and t."year"
    // is i."year" collate binary.
    const QByteArray t = quoted(table[0]);
    QByteArray same;
    for (const QString& c : std::as_const(columns))
        same += " and t." + quoted(c) + " is i." + quoted(c) + " collate binary";
    // The table is counted once through the index and once without it. The row counts must match,
    // and every row reached through the index must have a rowid twin that is byte-equal in the
    // indexed columns. SQLite gives 1 for true, so only the single row "1" passes.
    QStringList answer;
    return column(db,
                  "select (select count(*) from " + t + " indexed by " + quoted(index) + ") = (select count(*) from " + t
                      + " not indexed) and not exists (select 1 from " + t + " as i indexed by " + quoted(index)
                      + " where not exists (select 1 from " + t + " as t not indexed where t.rowid = i.rowid" + same
                      + "))",
                  answer)
           && answer == QStringList{QStringLiteral("1")};
}

} // namespace

Health examine(sqlite3* db)
{
    Health out;
    QStringList kinds;
    // Matches objects named dvd in any letter case. If this query fails, its error message becomes
    // the only problem.
    if (!column(db, "select type from sqlite_master where name = 'dvd' collate nocase and type in ('table', 'view')", kinds))
        return {{QString::fromUtf8(sqlite3_errmsg(db))}, {}};
    if (kinds.isEmpty()) {
        out.problems << QStringLiteral("no table dvd");
    } else if (kinds != QStringList{QStringLiteral("table")}) {
        // A view, or a table and a view both named dvd, is reported by the first kind found.
        out.problems << QStringLiteral("dvd is a %1, not a table").arg(kinds.value(0));
    } else {
        sqlite3_stmt* prepared = nullptr;
        const int prc = sqlite3_prepare_v2(db, "PRAGMA table_info(dvd)", -1, &prepared, nullptr);
        const Sqlite::Statement st(prepared);
        if (prc != SQLITE_OK)
            return {{QString::fromUtf8(sqlite3_errmsg(db))}, {}};
        QStringList columns;
        bool idKey = false;
        int keys = 0;
        int rc;
        // In table_info, column 1 is the name, column 2 the declared type, and column 5 the
        // position in the primary key (0 when the column is not part of it).
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1))).toLower();
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2));
            columns << name;
            if (sqlite3_column_int(st.get(), 5) > 0) {
                ++keys;
                // idKey holds the verdict on the last key column seen, so the check below also
                // needs keys == 1 to make id the only one.
                idKey = name == QLatin1String(Columns::id) && type && sqlite3_stricmp(type, "INTEGER") == 0;
            }
        }
        if (rc != SQLITE_DONE)
            return {{QString::fromUtf8(sqlite3_errmsg(db))}, {}};
        auto need = [&](const char* name) {
            if (!columns.contains(QLatin1String(name)))
                out.problems << QStringLiteral("table dvd has no column %1").arg(QLatin1String(name));
        };
        need(Columns::id);
        for (const Columns::Column& c : Columns::fields)
            need(c.field);
        // This runs only when id exists, so a missing id is reported once, by need. The type is
        // compared as INTEGER ignoring case, so "int" fails.
        if (columns.contains(QLatin1String(Columns::id)) && !(idKey && keys == 1))
            out.problems << QStringLiteral("the id of table dvd is not its INTEGER PRIMARY KEY");
    }
    QStringList others;
    // If this query fails, nothing is added.
    if (column(db, "select type || ' ' || name from sqlite_master where type in ('trigger', 'view') order by 1", others)) {
        for (const QString& o : std::as_const(others))
            out.problems << o + QStringLiteral(" (a catalogue has no triggers or views)");
    }

    QStringList integrity;
    // If the check itself fails, its error message is kept as an integrity line.
    if (!column(db, "PRAGMA integrity_check", integrity))
        integrity << QString::fromUtf8(sqlite3_errmsg(db));
    // A clean check returns the single line "ok", so removing it leaves only faults.
    integrity.removeAll(QStringLiteral("ok"));
    // Index entries out of place are another program's order when the
    // entries are the rows' own values.
    static const QRegularExpression indexLine(
        QStringLiteral("^(?:row \\d+ missing from index|wrong # of entries in index|non-unique entry in index) (.+)$"));
    QStringList indexes;
    // onlyIndexes starts false for a clean check, so the empty list goes to problems and misfiled
    // stays empty. Any line not about an index sends every line to problems. An index named by
    // several lines is tested once.
    bool onlyIndexes = !integrity.isEmpty();
    for (const QString& line : std::as_const(integrity)) {
        const QRegularExpressionMatch m = indexLine.match(line);
        onlyIndexes = onlyIndexes && m.hasMatch();
        if (m.hasMatch() && !indexes.contains(m.captured(1)))
            indexes << m.captured(1);
    }
    // The onlyIndexes guard matters here, because all_of returns true over an empty list.
    if (onlyIndexes && std::all_of(indexes.begin(), indexes.end(), [db](const QString& i) { return onlyMisfiled(db, i); }))
        out.misfiled = indexes;
    else
        out.problems << integrity;
    return out;
}

QStringList problems(sqlite3* db)
{
    return examine(db).problems;
}

Health examine(const Adodb::Connection& catalogue)
{
    return examine(catalogue.handle());
}

} // namespace Check
