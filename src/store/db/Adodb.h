#pragma once

// The data-access objects the program uses, over SQLite: a connection that
// runs one statement at a time and a forward-reading record set. Only the
// members the program calls exist. Every failure raises a RuntimeError whose
// description is SQLite's own message.

#include "store/base/RuntimeError.h"
#include "store/base/Utf8.h"
#include "store/db/Sqlite.h"
#include "store/db/TitleOrder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Adodb {

// ObjectStateEnum
constexpr int adStateClosed = 0;
constexpr int adStateOpen = 1;
// CursorTypeEnum / LockTypeEnum values the program passes
constexpr int adOpenStatic = 3;
constexpr int adLockReadOnly = 1;

// The program's connection text for the catalogue at path.
QString connectionText(const QString& path);

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the file named by "Data Source=" in the connection text. The file
    // must exist and be a database; nothing is ever created.
    void Open(const QString& connectionString);
    // Runs exactly one statement; its change is on disk when this returns.
    void Execute(const QString& sql);
    int state() const;
    void Close();

    // A transaction around several statements. BeginTrans takes the write
    // lock at once (waiting as a statement would), so nothing another
    // connection writes can come between what is read and what is changed
    // until CommitTrans makes the changes durable. RollbackTrans undoes them;
    // without an open transaction it does nothing.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans() noexcept;

    // Rebuilds every index that keeps text in NOCASE order with this
    // connection's comparison (TitleOrder::rebuildIndexes).
    bool rebuildTextOrder() noexcept;

    // For the catalogue's own operations, which step statements themselves:
    // one statement prepared as written (no rewriting, no onStatement);
    // the last failure of this connection, in SQLite's words; a whole number
    // a statement returns; whether a transaction is open. Each throws as
    // Execute does.
    Sqlite::Statement prepare(const char* sql) const;
    RuntimeError lastError() const;
    qint64 number(const char* sql) const;
    bool inTransaction() const;

    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

    // Called with the text of every statement handed to Execute or to a record
    // set on this connection, before it runs.
    std::function<void(const QString&)> onStatement;

    // How long a statement waits for another process's lock before failing.
    static constexpr int busyTimeoutMs = 5000;

private:
    friend class Transaction;
    void begin(const char* sql);

    sqlite3* m_db = nullptr;
    QString m_path;
};

// A transaction that is rolled back when its holder goes without commit,
// whatever way the code leaves. A write transaction (BeginTrans) holds the
// write lock from its start; a read transaction holds one snapshot of the
// file, from its first read to its end.
class Transaction
{
public:
    enum Kind { Write, Read };
    explicit Transaction(Connection& connection, Kind kind = Write) : m_connection(connection)
    {
        connection.begin(kind == Write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction() { m_connection.RollbackTrans(); } // nothing once committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() { m_connection.CommitTrans(); }

private:
    Connection& m_connection;
};

// One field of the current record. Its text stays valid until the record set
// moves or closes, or another field holding a whole number is read.
class Field
{
public:
    Field(const char* utf8, int size, bool null) : m_utf8(utf8), m_size(size), m_null(null) {}
    bool isNull() const { return m_null; }
    // The value as text; a Null gives the empty text.
    QString toString() const { return textFromUtf8(QByteArrayView(m_utf8, m_size)); }
    QByteArrayView utf8() const { return QByteArrayView(m_utf8, m_size); }

private:
    const char* m_utf8;
    int m_size;
    bool m_null;
};

class RecordSet
{
public:
    RecordSet();
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    void Open(const QString& sql, Connection* activeConnection, int cursorType, int lockType);
    bool Eof() const; // end of records
    Field Fields(QStringView name) const;
    Field Fields(const char* name) const { return Fields(QString::fromLatin1(name)); }
    void MoveNext();
    int state() const;
    void Close();

    // Text columns are sorted without regard to case, by the connection's
    // NOCASE, whatever their declaration. True when the values read so far of
    // the first column sorted so came out of that order: an index was filed
    // by another comparison (see Connection::rebuildTextOrder). Stays until
    // the next Open.
    bool outOfOrder() const;

private:
    int columnIndex(QStringView name) const;
    void step();

    sqlite3_stmt* m_stmt = nullptr;
    Connection* m_connection = nullptr;
    // The names asked for, as spelled, find their column again by an exact
    // comparison instead of a search without regard to case.
    struct CachedName
    {
        QString name;
        int column = -1;
    };
    mutable CachedName m_nameCache[16];
    mutable unsigned m_nextCache = 0;
    mutable char m_number[24];
    bool m_eof = true;
    std::vector<QString> m_columns;
    std::vector<bool> m_textColumn;
    // The result column of the first ORDER BY term, while its order is
    // checked.
    mutable TitleOrder::OrderCheck m_order;
};

// What opening a Jet (Access) database from Windows reports, instead of
// SQLite's "file is not a database".
QString jetFileDescription();

} // namespace Adodb
