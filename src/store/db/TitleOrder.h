#pragma once

// The order of movie titles: without regard to case, accented letters with
// their base letter. SQLite knows it as the NOCASE collation of every
// connection Cinedex opens; statements that sort text are rewritten to use
// it; rows read in that order are watched for an index filed by another
// program's comparison, which is then rebuilt.

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Adodb {
class Connection;
}

namespace TitleOrder {

// Compares two UTF-8 texts in title order. Pure ASCII texts compare exactly
// as SQLite's own NOCASE.
int compare(const char* a, int na, const char* b, int nb);

// Registers compare as the NOCASE collation of an SQLite connection.
void installCollation(sqlite3* db);

// Whether a column declared with this type holds text: SQLite's rule for a
// column's affinity (INT first, then CHAR, CLOB or TEXT). Null: no.
bool declaresText(const char* declared);

// A result column of a statement: its name and whether it is declared as
// text (declaresText).
struct Column
{
    QByteArray name;
    bool text = false;
};

// The result columns of a prepared statement.
std::vector<Column> columnsOf(sqlite3_stmt* stmt);

// Text is sorted without regard to case whatever a column declares: each
// term of the statement's last ORDER BY outside parentheses that is just the
// name (or the number) of a text column of the result, with its ASC or DESC,
// gets COLLATE NOCASE. A column declared NOCASE keeps its index.
struct Rewritten
{
    QByteArray sql;       // the text to prepare; empty when nothing changes
    int orderColumn = -1; // the result column of the first term, when changed
    bool descending = false;
};
Rewritten sortTextWithoutCase(const QByteArray& sql, const std::vector<Column>& columns);

// Watches the values of one result column read in title order, one after
// the other: a pair out of that order means an index was filed by another
// comparison.
class OrderCheck
{
public:
    // Starts afresh on column (-1: nothing is watched).
    void start(int column, bool descending);
    int column() const { return m_column; }
    // The next value of the column, a text of the current row of stmt.
    void note(const char* text, int size, sqlite3_stmt* stmt);
    // The next value is not a text: the next pair starts afresh.
    void forget() { m_previous.reset(); }
    // True once a pair came out of order; the column is no longer watched.
    bool outOfOrder() const { return m_outOfOrder; }

private:
    int m_column = -1;
    bool m_descending = false;
    bool m_outOfOrder = false;
    std::optional<std::string> m_previous;
};

// Rebuilds every index that keeps text in NOCASE order with this
// connection's comparison, at once or not at all: false (and nothing
// changed) when the file is read-only, locked or busy. busyTimeoutMs is the
// connection's usual wait, given back afterwards.
bool rebuildIndexes(sqlite3* db, int busyTimeoutMs) noexcept;

// Runs read, which reads rows in title order and returns true when they came
// out of it. Then the misfiled indexes are rebuilt (when the catalogue can be
// written at once) and, when again(rebuilt) agrees, read runs once more.
void readInOrder(Adodb::Connection* catalogue, const std::function<bool()>& read,
                 const std::function<bool(bool rebuilt)>& again);

} // namespace TitleOrder
