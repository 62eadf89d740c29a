#pragma once

// What every test shares, the core's too: a catalogue in a temporary program
// folder, and the stock sqlite3 shell.

#include "store/base/RuntimeError.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <vector>

#include <linux/capability.h>

// Runs SQL straight on the file at path, making it when missing; the test
// program stops when it fails.
void execOn(const QString& path, const QString& sql);

// A program folder of its own with an empty catalogue beside the program.
// Once it goes, the program folder is the newest catalogue's still alive.
class Catalogue
{
public:
    explicit Catalogue(bool createDatabase = true);
    // The catalogue with these movies in it, each added as add() adds it.
    Catalogue(std::initializer_list<QStringList> movies);
    ~Catalogue();
    QString folder() const { return m_dir.path(); }
    QString databasePath() const { return m_dir.filePath(QStringLiteral("dbDVD.mdb")); }

    // Adds a movie straight into the table; fields in record order, a null
    // QString stores a Null. Returns the new id.
    qint64 add(const QStringList& fields);
    // Every row as id + the eight fields, in id order (Null as "<null>").
    QList<QStringList> rows() const;
    int rowCount() const { return int(rows().size()); }
    // Runs SQL straight on the file (see execOn).
    void exec(const QString& sql) { execOn(databasePath(), sql); }

    // Runs with every new one: the program's own start-of-test resets, set
    // by the tests of the windows.
    static void setOnEveryNew(void (*reset)());

private:
    static std::vector<Catalogue*>& live();
    QTemporaryDir m_dir;
};

// What a call that must fail with an Error says: the error's description, or
// a null text when it returns.
template <class Error = RuntimeError>
QString failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e.description();
    }
    return {};
}

// The bytes of the file at path; none when it cannot be read.
QByteArray readFile(const QString& path);

// Writes the file at path whole, making its folder when needed, and gives
// it permissions and a modification time when some are given; false when it
// cannot.
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {},
               const QDateTime& modified = {});

// The names of everything in a folder, hidden or not, in name order.
QStringList namesIn(const QString& folder);

// Runs SQL through the stock sqlite3 shell on a file; false when the shell
// is not installed or fails. What it printed goes to output.
bool stockShell(const QString& path, const QString& sql, QString* output = nullptr);

// Root may write anywhere; a test of a file or folder that cannot be written
// gives up that right for the calling thread while this lives.
class WithoutOverride
{
public:
    WithoutOverride();
    ~WithoutOverride();
    WithoutOverride(const WithoutOverride&) = delete;
    WithoutOverride& operator=(const WithoutOverride&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};
