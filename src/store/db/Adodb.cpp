#include "store/db/Adodb.h"
#include "store/base/RuntimeError.h"

#include <QChar>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace Adodb {

namespace {

RuntimeError sqliteError(sqlite3* db)
{
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    const char* msg = db ? sqlite3_errmsg(db) : "out of memory";
    return RuntimeError(QString::fromUtf8(msg), code);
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
sqlite3_stmt* prepareOne(sqlite3* db, const QByteArray& utf8)
{
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
        throw sqliteError(db);
    if (!stmt)
        throw RuntimeError(QStringLiteral("Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', "
                                          "'SELECT', or 'UPDATE'."));
    const char* end = utf8.constData() + utf8.size();
    for (const char* p = tail; p && p < end; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            sqlite3_finalize(stmt);
            throw RuntimeError(QStringLiteral("Characters found after end of SQL statement."), 3142);
        }
    }
    return stmt;
}

// A Jet (Access) database, as made on Windows: "Standard Jet DB" at byte 4.
bool isJetFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(19);
    return head.size() == 19 && head.mid(4) == "Standard Jet DB";
}

// ---- text order ------------------------------------------------------------

// One token of a statement's text: a word, a quoted name, a string, a number
// or a single character of punctuation. Blanks and comments are skipped.
struct Token
{
    enum Kind { Word, Name, String, Number, Punct } kind;
    qsizetype begin;
    qsizetype end;
};

std::vector<Token> tokenize(const QByteArray& sql)
{
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    // ASCII classes whatever the locale; any byte above ASCII is part of a word.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto wordChar = [&](char c) {
        return c == '_' || c == '$' || (c & 0x80) || digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    for (qsizetype i = 0; i < n;) {
        const char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const qsizetype eol = sql.indexOf('\n', i);
            i = eol < 0 ? n : eol + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const qsizetype close = sql.indexOf("*/", i + 2);
            i = close < 0 ? n : close + 2;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char quote = c == '[' ? ']' : c;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (sql[j] == quote) {
                    if (quote != ']' && j + 1 < n && sql[j + 1] == quote)
                        ++j; // a doubled quote stands for itself
                    else
                        break;
                }
            }
            j = std::min(j + 1, n);
            tokens.push_back({c == '\'' ? Token::String : Token::Name, i, j});
            i = j;
        } else if (wordChar(c)) {
            qsizetype j = i + 1;
            while (j < n && (wordChar(sql[j]) || (digit(c) && sql[j] == '.')))
                ++j;
            tokens.push_back({digit(c) ? Token::Number : Token::Word, i, j});
            i = j;
        } else {
            tokens.push_back({Token::Punct, i, i + 1});
            ++i;
        }
    }
    return tokens;
}

bool declaresText(const char* declared)
{
    // SQLite's rule for a column's affinity: INT first, then CHAR, CLOB or TEXT.
    if (!declared)
        return false;
    const QByteArray type = QByteArray(declared).toUpper();
    return !type.contains("INT") && (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT"));
}

// Text is sorted without regard to case whatever a column declares: each
// ORDER BY term that is just the name
// of a text column of the result (with its ASC or DESC) gets COLLATE NOCASE,
// the title comparison of this connection; a column declared NOCASE keeps
// its index. Returns the text to prepare, or an empty one when nothing
// changes; orderColumn is the result column of the first term, when changed.
QByteArray sortTextWithoutCase(const QByteArray& sql, sqlite3_stmt* stmt, int& orderColumn, bool& descending)
{
    orderColumn = -1;
    const std::vector<Token> tokens = tokenize(sql);
    auto is = [&](size_t i, const char* word) {
        return i < tokens.size() && tokens[i].kind == Token::Word
               && qstrnicmp(sql.constData() + tokens[i].begin, tokens[i].end - tokens[i].begin, word, -1) == 0;
    };
    auto punct = [&](size_t i, char c) {
        return i < tokens.size() && tokens[i].kind == Token::Punct && sql[tokens[i].begin] == c;
    };
    // The last ORDER BY outside parentheses orders the result.
    size_t first = 0;
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (punct(i, '('))
            ++depth;
        else if (punct(i, ')'))
            --depth;
        else if (depth == 0 && is(i, "order") && is(i + 1, "by"))
            first = i + 2;
    }
    if (first == 0)
        return {};
    // The result column that holds text, by name or by number.
    auto textColumn = [&](const Token& name) {
        QByteArray n = sql.mid(name.begin, name.end - name.begin);
        if (name.kind == Token::Number) {
            bool ok = false;
            const int c = n.toInt(&ok) - 1;
            return ok && c >= 0 && c < sqlite3_column_count(stmt) && declaresText(sqlite3_column_decltype(stmt, c))
                       ? c
                       : -1;
        }
        if (name.kind == Token::Name)
            n = n.mid(1, n.size() - 2);
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            if (qstricmp(sqlite3_column_name(stmt, c), n.constData()) == 0)
                return declaresText(sqlite3_column_decltype(stmt, c)) ? c : -1;
        }
        return -1;
    };
    QByteArray out;
    qsizetype copied = 0;
    bool firstTerm = true;
    for (size_t i = first; i < tokens.size() && !is(i, "limit") && !punct(i, ';');) {
        // One term: a name, qualified or not, or a column number; then ASC or
        // DESC, NULLS FIRST or LAST.
        size_t j = i;
        bool plain = j < tokens.size() && tokens[j].kind != Token::Punct && tokens[j].kind != Token::String;
        while (plain && tokens[j].kind != Token::Number && punct(j + 1, '.') && j + 2 < tokens.size()
               && (tokens[j + 2].kind == Token::Word || tokens[j + 2].kind == Token::Name))
            j += 2;
        const size_t name = j++;
        const bool desc = is(j, "desc");
        if (is(j, "asc") || desc)
            ++j;
        if (is(j, "nulls") && (is(j + 1, "first") || is(j + 1, "last")))
            j += 2;
        plain = plain && (j == tokens.size() || punct(j, ',') || punct(j, ';') || is(j, "limit"));
        const int column = plain ? textColumn(tokens[name]) : -1;
        if (column >= 0) {
            out += sql.mid(copied, tokens[name].end - copied) + " COLLATE NOCASE";
            copied = tokens[name].end;
            if (firstTerm) {
                orderColumn = column;
                descending = desc;
            }
        }
        firstTerm = false;
        // On to the next term.
        depth = 0;
        while (j < tokens.size() && !(depth == 0 && (punct(j, ',') || punct(j, ';') || is(j, "limit")))) {
            depth += punct(j, '(') ? 1 : punct(j, ')') ? -1 : 0;
            ++j;
        }
        i = punct(j, ',') ? j + 1 : j;
    }
    if (copied == 0)
        return {};
    return out + sql.mid(copied);
}

// ---- title collation ------------------------------------------------------

// Folded form of every BMP character: lower case, without its accent.
// Non-spacing marks fold to 0 and are skipped.
const std::array<char16_t, 0x10000>& foldTable()
{
    static std::array<char16_t, 0x10000> table;
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint cp = 0; cp < 0x10000; ++cp) {
            const QChar c{char16_t(cp)};
            if (cp < 0x80) {
                table[cp] = char16_t(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
                continue;
            }
            if (c.isSurrogate()) {
                table[cp] = char16_t(cp);
                continue;
            }
            if (c.category() == QChar::Mark_NonSpacing) {
                table[cp] = 0;
                continue;
            }
            char16_t base = char16_t(cp);
            // Follow canonical decompositions down to the base letter.
            for (int depth = 0; depth < 4; ++depth) {
                const QChar bc(base);
                if (bc.decompositionTag() != QChar::Canonical)
                    break;
                const QString d = bc.decomposition();
                if (d.isEmpty() || d.at(0).isSurrogate())
                    break;
                base = d.at(0).unicode();
            }
            const char32_t folded = QChar::toCaseFolded(char32_t(base));
            table[cp] = folded < 0x10000 ? char16_t(folded) : base;
        }
    });
    return table;
}

// Decodes one code point; an invalid byte stands for itself above the
// Unicode range so that the order stays total.
inline char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char c = *p++;
    if (c < 0x80)
        return c;
    int extra = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0x110000u + c;
    }
    if (end - p < extra)
        return 0x110000u + c;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0x110000u + c;
    }
    for (int i = 0; i < extra; ++i)
        cp = (cp << 6) | (*p++ & 0x3F);
    return cp;
}

// The next folded code point, skipping the ones that fold to nothing;
// returns false at the end.
inline bool nextFolded(const unsigned char*& p, const unsigned char* end, char32_t& out)
{
    const auto& table = foldTable();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            out = (c >= 'A' && c <= 'Z') ? c + 32 : c;
            return true;
        }
        const char32_t cp = nextCodePoint(p, end);
        if (cp < 0x10000) {
            const char16_t f = table[cp];
            if (f == 0)
                continue;
            out = f;
        } else {
            out = cp;
        }
        return true;
    }
    return false;
}

int collate(void*, int na, const void* a, int nb, const void* b)
{
    return compareTitles(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

} // namespace

int compareTitles(const char* a, int na, const char* b, int nb)
{
    auto pa = reinterpret_cast<const unsigned char*>(a);
    auto pb = reinterpret_cast<const unsigned char*>(b);
    const auto ea = pa + na;
    const auto eb = pb + nb;
    // Characters fold one by one, so a common beginning compares equal: skip
    // it, back to the start of a character; then ASCII letters directly.
    int i = 0;
    const int n = std::min(na, nb);
    while (i < n && pa[i] == pb[i])
        ++i;
    auto continuation = [](const unsigned char* p, int at, int size) { return at < size && (p[at] & 0xC0) == 0x80; };
    while (i > 0 && (continuation(pa, i, na) || continuation(pb, i, nb)))
        --i;
    for (; i < n && pa[i] < 0x80 && pb[i] < 0x80; ++i) {
        const unsigned ca = pa[i] >= 'A' && pa[i] <= 'Z' ? pa[i] + 32u : pa[i];
        const unsigned cb = pb[i] >= 'A' && pb[i] <= 'Z' ? pb[i] + 32u : pb[i];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    pa += i;
    pb += i;
    for (;;) {
        char32_t ca = 0, cb = 0;
        const bool ha = nextFolded(pa, ea, ca);
        const bool hb = nextFolded(pb, eb, cb);
        if (!ha || !hb)
            return ha ? 1 : (hb ? -1 : 0);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
}

void installTitleCollation(sqlite3* db)
{
    sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, &collate);
}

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
    sqlite3* db = nullptr;
    // Read and write when the file allows it; never create it.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        RuntimeError error = sqliteError(db);
        sqlite3_close(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    installTitleCollation(db);
    // Set-up: every change is synced before Execute returns; the schema is
    // read now, so a file that is not a database fails here.
    for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA cache_size=-32768", "PRAGMA schema_version"}) {
        if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
            RuntimeError error = sqliteError(db);
            sqlite3_close(db);
            if (error.number() == SQLITE_NOTADB && isJetFile(path))
                throw RuntimeError(jetFileDescription(), error.number());
            throw error;
        }
    }
    m_db = db;
    m_path = path;
}

void Connection::Execute(const QString& sql)
{
    if (!m_db)
        throw notAllowedClosed();
    if (onStatement)
        onStatement(sql);
    const QByteArray utf8 = sql.toUtf8();
    for (bool again = true;; again = false) {
        sqlite3_stmt* stmt = prepareOne(m_db, utf8);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE) {
            sqlite3_finalize(stmt);
            return;
        }
        // An index another program filed by its own NOCASE (accented titles
        // out of place) cannot find the rows this change meets. Once rebuilt
        // with this connection's comparison, the change runs again, once.
        const bool misfiled = sqlite3_extended_errcode(m_db) == SQLITE_CORRUPT_INDEX;
        RuntimeError error = sqliteError(m_db);
        sqlite3_finalize(stmt);
        if (!(again && misfiled && rebuildTextOrder()))
            throw error;
    }
}

void Connection::BeginTrans()
{
    if (!m_db)
        throw notAllowedClosed();
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqliteError(m_db);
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
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Connection::rebuildTextOrder() noexcept
{
    if (!m_db)
        return false;
    // At once or not at all: a file another process holds stays as it is.
    sqlite3_busy_timeout(m_db, 0);
    const bool done = sqlite3_exec(m_db, "REINDEX NOCASE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    return done;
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
    sqlite3_stmt* stmt = prepareOne(activeConnection->handle(), utf8);
    if (!sqlite3_stmt_readonly(stmt)) {
        sqlite3_finalize(stmt);
        throw RuntimeError(QStringLiteral("Cannot update. Database or object is read-only."), 3027);
    }
    m_orderColumn = -1;
    m_orderDescending = false;
    m_outOfOrder = false;
    m_previousOrderValue.reset();
    const QByteArray withoutCase = sortTextWithoutCase(utf8, stmt, m_orderColumn, m_orderDescending);
    if (!withoutCase.isEmpty()) {
        // Should SQLite refuse the changed text, the statement runs as written.
        sqlite3_stmt* changed = nullptr;
        if (sqlite3_prepare_v2(activeConnection->handle(), withoutCase.constData(), int(withoutCase.size()), &changed,
                               nullptr)
                == SQLITE_OK
            && changed) {
            sqlite3_finalize(stmt);
            stmt = changed;
        } else {
            sqlite3_finalize(changed);
            m_orderColumn = -1;
        }
    }
    m_stmt = stmt;
    m_connection = activeConnection;
    m_columns.clear();
    for (CachedName& c : m_nameCache)
        c = {};
    m_nextCache = 0;
    const int n = sqlite3_column_count(stmt);
    m_textColumn.clear();
    for (int i = 0; i < n; ++i) {
        m_columns.push_back(QString::fromUtf8(sqlite3_column_name(stmt, i)));
        const char* declared = sqlite3_column_decltype(stmt, i);
        m_textColumn.push_back(declared && sqlite3_stricmp(declared, "TEXT") == 0);
    }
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
        m_eof = true;
        throw sqliteError(m_connection->handle());
    }
}

void RecordSet::noteOrder(const char* text, int size) const
{
    // Compared with the value read before it; a pair that is not a text
    // (a blob sorts after every text) starts afresh.
    if (m_previousOrderValue) {
        // Mostly decided at the first byte that differs.
        const char* previous = m_previousOrderValue->data();
        const int previousSize = int(m_previousOrderValue->size());
        const int common = std::min(previousSize, size);
        int i = 0;
        while (i < common && previous[i] == text[i])
            ++i;
        int order = 1;
        if (i == common) {
            order = previousSize <= size ? -1 : 1;
        } else if (uchar(previous[i]) < 0x80 && uchar(text[i]) < 0x80) {
            auto lower = [](uchar c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
            const int a = lower(uchar(previous[i]));
            const int b = lower(uchar(text[i]));
            order = a == b ? 0 : a < b ? -1 : 1;
        }
        if (order == 0 || (m_orderDescending ? order < 0 : order > 0))
            order = compareTitles(previous, previousSize, text, size);
        if ((m_orderDescending ? order < 0 : order > 0)
            && sqlite3_column_type(m_stmt, m_orderColumn) == SQLITE_TEXT) {
            m_outOfOrder = true;
            m_orderColumn = -1;
            return;
        }
        m_previousOrderValue->assign(text, size_t(size));
    } else {
        m_previousOrderValue.emplace(text, size_t(size));
    }
}

bool RecordSet::outOfOrder() const
{
    return m_outOfOrder;
}

bool RecordSet::Eof() const
{
    if (!m_stmt)
        throw notAllowedClosed();
    return m_eof;
}

int RecordSet::columnIndex(QStringView name) const
{
    for (const CachedName& cached : m_nameCache) {
        if (cached.data == name.data() && cached.size == name.size())
            return cached.column;
    }
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (QStringView(m_columns[i]).compare(name, Qt::CaseInsensitive) == 0) {
            m_nameCache[m_nextCache++ % std::size(m_nameCache)] = {name.data(), name.size(), int(i)};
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
    const int i = columnIndex(name);
    if (m_eof)
        throw noCurrentRecord();
    if (m_textColumn[size_t(i)]) {
        // Declared as text: read it directly; a missing pointer is a Null
        // unless memory ran out.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        if (text) {
            const int size = sqlite3_column_bytes(m_stmt, i);
            if (i == m_orderColumn)
                noteOrder(text, size);
            return Field(text, size, false);
        }
        if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL) {
            if (i == m_orderColumn)
                m_previousOrderValue.reset();
            return Field("", 0, true);
        }
        throw Err::outOfMemory();
    }
    const int type = sqlite3_column_type(m_stmt, i);
    if (i == m_orderColumn && type != SQLITE_TEXT)
        m_previousOrderValue.reset();
    if (type == SQLITE_NULL)
        return Field("", 0, true);
    if (type == SQLITE_INTEGER) {
        // Whole numbers (the ids) are written out here rather than by SQLite,
        // which would allocate for each.
        char* end = m_number + sizeof m_number;
        char* p = end;
        const sqlite3_int64 v = sqlite3_column_int64(m_stmt, i);
        sqlite3_uint64 u = v < 0 ? 0 - sqlite3_uint64(v) : sqlite3_uint64(v);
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
    if (i == m_orderColumn && type == SQLITE_TEXT)
        noteOrder(text, size);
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
