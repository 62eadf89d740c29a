#include "store/db/TitleOrder.h"

#include "store/db/Adodb.h"

#include <QChar>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace TitleOrder {

namespace {

// ---- statements ------------------------------------------------------------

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

// ---- the comparison --------------------------------------------------------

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
    return compare(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

} // namespace

bool declaresText(const char* declared)
{
    // SQLite's rule for a column's affinity: INT first, then CHAR, CLOB or TEXT.
    if (!declared)
        return false;
    const QByteArray type = QByteArray(declared).toUpper();
    return !type.contains("INT") && (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT"));
}

int compare(const char* a, int na, const char* b, int nb)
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

void installCollation(sqlite3* db)
{
    sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, &collate);
}

std::vector<Column> columnsOf(sqlite3_stmt* stmt)
{
    std::vector<Column> columns;
    const int n = sqlite3_column_count(stmt);
    columns.reserve(size_t(n));
    for (int c = 0; c < n; ++c)
        columns.push_back({QByteArray(sqlite3_column_name(stmt, c)), declaresText(sqlite3_column_decltype(stmt, c))});
    return columns;
}

Rewritten sortTextWithoutCase(const QByteArray& sql, const std::vector<Column>& columns)
{
    Rewritten result;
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
        return result;
    // The result column that holds text, by name or by number.
    auto textColumn = [&](const Token& name) {
        QByteArray n = sql.mid(name.begin, name.end - name.begin);
        const int count = int(columns.size());
        if (name.kind == Token::Number) {
            bool ok = false;
            const int c = n.toInt(&ok) - 1;
            return ok && c >= 0 && c < count && columns[size_t(c)].text ? c : -1;
        }
        if (name.kind == Token::Name)
            n = n.mid(1, n.size() - 2);
        for (int c = 0; c < count; ++c) {
            if (qstricmp(columns[size_t(c)].name.constData(), n.constData()) == 0)
                return columns[size_t(c)].text ? c : -1;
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
                result.orderColumn = column;
                result.descending = desc;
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
    result.sql = out + sql.mid(copied);
    return result;
}

// ---- reading in order --------------------------------------------------------

void OrderCheck::start(int column, bool descending)
{
    m_column = column;
    m_descending = descending;
    m_outOfOrder = false;
    m_previous.reset();
}

void OrderCheck::note(const char* text, int size, sqlite3_stmt* stmt)
{
    if (m_column < 0)
        return;
    // Compared with the value read before it; a pair that is not a text
    // (a blob sorts after every text) starts afresh.
    if (m_previous) {
        // Mostly decided at the first byte that differs.
        const char* previous = m_previous->data();
        const int previousSize = int(m_previous->size());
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
        if (order == 0 || (m_descending ? order < 0 : order > 0))
            order = compare(previous, previousSize, text, size);
        if ((m_descending ? order < 0 : order > 0)
            && sqlite3_column_type(stmt, m_column) == SQLITE_TEXT) {
            m_outOfOrder = true;
            m_column = -1;
            return;
        }
        m_previous->assign(text, size_t(size));
    } else {
        m_previous.emplace(text, size_t(size));
    }
}

bool rebuildIndexes(sqlite3* db, int busyTimeoutMs) noexcept
{
    if (!db)
        return false;
    // At once or not at all: a file another process holds stays as it is.
    sqlite3_busy_timeout(db, 0);
    const bool done = sqlite3_exec(db, "REINDEX NOCASE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return done;
}

void readInOrder(Adodb::Connection* catalogue, const std::function<bool()>& read,
                 const std::function<bool(bool rebuilt)>& again)
{
    if (!read())
        return;
    const bool rebuilt = catalogue && catalogue->rebuildTextOrder();
    if (again(rebuilt))
        read();
}

} // namespace TitleOrder
