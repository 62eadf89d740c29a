/*
 * Provides a connection and a record set over SQLite, with the method names and error numbers
 * their callers expect. A Connection opens the file named in a connection string and runs single
 * statements and transactions. When a change meets a misfiled index, it rebuilds the text indexes
 * and retries that change once. A RecordSet borrows an open Connection's handle and walks a
 * read-only query from Open until Eof. It may run a rewritten statement that sorts text without
 * case, while m_order watches the sorted column.
 */
#include "store/db/Adodb.h"
#include "store/base/RuntimeError.h"
#include "store/db/Sqlite.h"
#include "store/db/TitleOrder.h"
#include "store/base/JetFile.h"

#include <QFile>


namespace Adodb {

// Built so that dataSourcePath finds the path again: the path ends where ';Persist Security Info='
// begins, so a path with ';' in it survives the round trip.
QString connectionText(const QString& path)
{
    return QStringLiteral("PROVIDER=Microsoft.Jet.OLEDB.4.0;Data Source=") + path
        + QStringLiteral(";Persist Security Info=False");
}

namespace {

RuntimeError sqliteError(sqlite3* db)
{
    return Sqlite::error(db);
}

RuntimeError notAllowedClosed()
{
    return RuntimeError(QStringLiteral("Operation is not allowed when the object is closed."), 3704);
}

RuntimeError notAllowedOpen()
{
    return RuntimeError(QStringLiteral("Operation is not allowed when the object is open."), 3705);
}

RuntimeError noCurrentRecord()
{
    return RuntimeError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. "
                                       "Requested operation requires a current record."),
                        3021);
}

// The file named by "Data Source=": up to the option that follows it (so that
// a folder name with a ';' in it still names the file), else to the next ';'.
QString dataSourcePath(const QString& connectionString)
{
    const QLatin1String key("Data Source=");
    // Example: for "Data Source=/m/a;b.db;Persist Security Info=False", rest is
    // "/m/a;b.db;Persist..." and end stops before ';Persist', giving /m/a;b.db; without that
    // option it would stop at /m/a.
    const qsizetype at = connectionString.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const QString rest = connectionString.mid(at + key.size());
    qsizetype end = rest.indexOf(QLatin1String(";Persist Security Info="), 0, Qt::CaseInsensitive);
    if (end < 0)
        end = rest.indexOf(QLatin1Char(';'));
    return end < 0 ? rest : rest.left(end);
}

// Prepares exactly one statement; anything but blanks after it is refused.
Sqlite::Statement prepareOne(sqlite3* db, const QByteArray& utf8)
{
    sqlite3_stmt* prepared = nullptr;
    const char* tail = nullptr;
    // tail is set past the first statement, so what follows can be checked.
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &prepared, &tail) != SQLITE_OK)
        throw sqliteError(db);
    Sqlite::Statement stmt(prepared);
    if (!stmt)
        throw RuntimeError(QStringLiteral("Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', "
                                          "'SELECT', or 'UPDATE'."));
    const char* end = utf8.constData() + utf8.size();
    // Only spaces, tabs, CR and LF may follow, so a second statement is refused rather than
    // silently skipped.
    for (const char* p = tail; p && p < end; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            throw RuntimeError(QStringLiteral("Characters found after end of SQL statement."), 3142);
    }
    return stmt;
}

} // namespace

QString jetFileDescription()
{
    return QStringLiteral("This file is a Jet (Access) database from Windows, which Cinedex cannot open. "
                          "See \"Moving a Windows catalogue over\" in the README.");
}

// ---- Connection -----------------------------------------------------------

Connection::Connection() = default;

Connection::~Connection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::Open(const QString& connectionString)
{
    if (m_db)
        throw notAllowedOpen();
    const QString path = dataSourcePath(connectionString);
    sqlite3* opened = nullptr;
    // Read and write when the file allows it; never create it.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is wrapped before rc is checked: sqlite3_open_v2 can return a handle on failure
    // too, which carries the error message and must still be closed.
    Sqlite::Database db(opened);
    if (rc != SQLITE_OK)
        throw sqliteError(db.get());
    // Extended codes let Execute tell SQLITE_CORRUPT_INDEX apart from other errors.
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    TitleOrder::installCollation(db.get());
    // Set-up: every change is synced before Execute returns; the schema is
    // read now, so a file that is not a database fails here.
    for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA cache_size=-32768", "PRAGMA schema_version"}) {
        // A negative cache_size is in KiB, so -32768 asks for 32 MiB of page cache.
        if (sqlite3_exec(db.get(), pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
            const RuntimeError error = sqliteError(db.get());
            // Only a file SQLite rejects as not a database is checked by Jet::isJetFile; such a
            // file gets a description of its own, keeping the error number.
            if (error.number() == SQLITE_NOTADB && Jet::isJetFile(path))
                throw RuntimeError(jetFileDescription(), error.number());
            throw error;
        }
    }
    // The members are set only after every step has succeeded; any throw before this lets db close
    // the handle and leaves the connection closed.
    m_db = db.release();
    m_path = path;
}

void Connection::Execute(const QString& sql)
{
    if (!m_db)
        throw notAllowedClosed();
    // The observer sees the text before it is prepared, so failing statements are reported too.
    if (onStatement)
        onStatement(sql);
    const QByteArray utf8 = sql.toUtf8();
    for (bool again = true;; again = false) {
        const Sqlite::Statement stmt = prepareOne(m_db, utf8);
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE)
            return;
        // An index another program filed by its own NOCASE (accented titles
        // out of place) cannot find the rows this change meets. Once rebuilt
        // with this connection's comparison, the change runs again, once.
        const bool misfiled = sqlite3_extended_errcode(m_db) == SQLITE_CORRUPT_INDEX;
        // The error is taken before rebuildTextOrder runs, since the rebuild executes statements
        // of its own that would replace the connection's last error.
        const RuntimeError error = sqliteError(m_db);
        if (!(again && misfiled && rebuildTextOrder()))
            throw error;
    }
}

void Connection::BeginTrans()
{
    // IMMEDIATE takes the write lock at once, so contention shows here, after the busy timeout,
    // rather than at the first write.
    begin("BEGIN IMMEDIATE");
}

void Connection::begin(const char* sql)
{
    if (!m_db)
        throw notAllowedClosed();
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqliteError(m_db);
}

Sqlite::Statement Connection::prepare(const char* sql) const
{
    if (!m_db)
        throw notAllowedClosed();
    return Sqlite::prepare(m_db, sql);
}

RuntimeError Connection::lastError() const
{
    return sqliteError(m_db);
}

qint64 Connection::number(const char* sql) const
{
    if (!m_db)
        throw notAllowedClosed();
    return Sqlite::number(m_db, sql);
}

bool Connection::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

void Connection::CommitTrans()
{
    if (!m_db)
        throw notAllowedClosed();
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqliteError(m_db);
}

void Connection::RollbackTrans() noexcept
{
    // This is skipped when no transaction is open, and its result is ignored, so it can run in
    // cleanup paths without throwing.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Connection::rebuildTextOrder() noexcept
{
    return TitleOrder::rebuildIndexes(m_db, busyTimeoutMs);
}

int Connection::state() const
{
    return m_db ? adStateOpen : adStateClosed;
}

void Connection::Close()
{
    if (!m_db)
        throw notAllowedClosed();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// ---- RecordSet ------------------------------------------------------------

RecordSet::RecordSet() = default;

RecordSet::~RecordSet()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void RecordSet::Open(const QString& sql, Connection* activeConnection, int, int)
{
    if (m_stmt)
        throw notAllowedOpen();
    if (!activeConnection)
        throw Err::objectNotSet();
    if (!activeConnection->handle())
        throw notAllowedClosed();
    if (activeConnection->onStatement)
        activeConnection->onStatement(sql);
    const QByteArray utf8 = sql.toUtf8();
    Sqlite::Statement stmt = prepareOne(activeConnection->handle(), utf8);
    // Only statements that leave the database unchanged are accepted, so a record set never
    // writes.
    if (!sqlite3_stmt_readonly(stmt.get()))
        throw RuntimeError(QStringLiteral("Cannot update. Database or object is read-only."), 3027);
    // Order watching is off (column -1) unless the rewritten statement is used below.
    m_order.start(-1, false);
    // TitleOrder gives back changed text that sorts text columns without case, with the column and
    // direction it sorts by; empty text means the statement stays as written.
    const TitleOrder::Rewritten withoutCase =
        TitleOrder::sortTextWithoutCase(utf8, TitleOrder::columnsOf(stmt.get()));
    if (!withoutCase.sql.isEmpty()) {
        // Should SQLite refuse the changed text, the statement runs as written.
        sqlite3_stmt* prepared = nullptr;
        const int rc = sqlite3_prepare_v2(activeConnection->handle(), withoutCase.sql.constData(),
                                          int(withoutCase.sql.size()), &prepared, nullptr);
        Sqlite::Statement changed(prepared);
        if (rc == SQLITE_OK && changed) {
            stmt = std::move(changed);
            m_order.start(withoutCase.orderColumn, withoutCase.descending);
        }
    }
    m_stmt = stmt.release();
    m_connection = activeConnection;
    m_columns.clear();
    for (CachedName& c : m_nameCache)
        c = {};
    m_nextCache = 0;
    const int n = sqlite3_column_count(m_stmt);
    m_textColumn.clear();
    for (int i = 0; i < n; ++i) {
        m_columns.push_back(QString::fromUtf8(sqlite3_column_name(m_stmt, i)));
        const char* declared = sqlite3_column_decltype(m_stmt, i);
        // Declared types are noted once, so Fields can choose the text path without asking for
        // each value's type.
        m_textColumn.push_back(TitleOrder::declaresText(declared));
    }
    // The first row is fetched at once, so Eof is meaningful right after Open; if that step fails,
    // the statement is finalized and the record set stays closed.
    try {
        step();
    } catch (...) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw;
    }
}

void RecordSet::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_eof = false;
    } else if (rc == SQLITE_DONE) {
        m_eof = true;
    } else {
        // A failed step also sets m_eof, so Fields and MoveNext then report no current record
        // instead of stepping further.
        m_eof = true;
        throw sqliteError(m_connection->handle());
    }
}

bool RecordSet::outOfOrder() const
{
    return m_order.outOfOrder();
}

bool RecordSet::Eof() const
{
    if (!m_stmt)
        throw notAllowedClosed();
    return m_eof;
}

int RecordSet::columnIndex(QStringView name) const
{
    // Recently asked names are checked first with an exact comparison. A miss falls back to the
    // case-insensitive scan, and a hit there overwrites the oldest slot of the ring.
    for (const CachedName& cached : m_nameCache) {
        if (cached.column >= 0 && QStringView(cached.name) == name)
            return cached.column;
    }
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (QStringView(m_columns[i]).compare(name, Qt::CaseInsensitive) == 0) {
            m_nameCache[m_nextCache++ % std::size(m_nameCache)] = {name.toString(), int(i)};
            return int(i);
        }
    }
    throw RuntimeError(QStringLiteral("Item cannot be found in the collection corresponding to the requested "
                                      "name or ordinal."),
                       3265);
}

Field RecordSet::Fields(QStringView name) const
{
    if (!m_stmt)
        throw notAllowedClosed();
    // The name is resolved before the Eof check, so an unknown column is reported even past the
    // end.
    const int i = columnIndex(name);
    if (m_eof)
        throw noCurrentRecord();
    if (m_textColumn[size_t(i)]) {
        // Declared as text: read it directly; a missing pointer is a Null
        // unless memory ran out.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        if (text) {
            const int size = sqlite3_column_bytes(m_stmt, i);
            // Values of the watched column go to m_order, which outOfOrder later reports on; a
            // Null or a non-text value calls forget instead.
            if (i == m_order.column())
                m_order.note(text, size, m_stmt);
            return Field(text, size, false);
        }
        if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL) {
            if (i == m_order.column())
                m_order.forget();
            return Field("", 0, true);
        }
        throw Err::outOfMemory();
    }
    const int type = sqlite3_column_type(m_stmt, i);
    if (i == m_order.column() && type != SQLITE_TEXT)
        m_order.forget();
    if (type == SQLITE_NULL)
        return Field("", 0, true);
    if (type == SQLITE_INTEGER) {
        // Whole numbers (the ids) are written out here rather than by SQLite,
        // which would allocate for each.
        char* end = m_number + sizeof m_number;
        char* p = end;
        const sqlite3_int64 v = sqlite3_column_int64(m_stmt, i);
        // Negating in unsigned arithmetic gives the magnitude even for the smallest int64, whose
        // signed negation would overflow.
        sqlite3_uint64 u = v < 0 ? 0 - sqlite3_uint64(v) : sqlite3_uint64(v);
        // Example: v = -205 gives u = 205; the digits 5, 0 and 2 are written backwards from the
        // end, then '-', making "-205".
        do {
            *--p = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0)
            *--p = '-';
        return Field(p, int(end - p), false);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    if (!text)
        throw Err::outOfMemory();
    const int size = sqlite3_column_bytes(m_stmt, i);
    if (i == m_order.column() && type == SQLITE_TEXT)
        m_order.note(text, size, m_stmt);
    return Field(text, size, false);
}

void RecordSet::MoveNext()
{
    if (!m_stmt)
        throw notAllowedClosed();
    if (m_eof)
        throw noCurrentRecord();
    step();
}

int RecordSet::state() const
{
    return m_stmt ? adStateOpen : adStateClosed;
}

void RecordSet::Close()
{
    if (!m_stmt)
        throw notAllowedClosed();
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_eof = true;
}

} // namespace Adodb
