/*
 * Sets up a catalogue database and files on disk for the tests. Each Catalogue owns a temporary
 * folder, joins a static list of live catalogues and points the program folder at itself; when one
 * goes, the folder falls back to the newest one still alive, or to an empty path. add, rows and
 * execOn each open a fresh SQLite handle through openRaw, with the title collation and a busy
 * timeout, and stop the test program on any failure. WithoutOverride clears CAP_DAC_OVERRIDE from
 * the thread's effective capabilities for as long as it lives, and the remaining helpers read,
 * write and list files.
 */
#include "support/CoreSupport.h"

#include "store/base/Paths.h"
#include "store/db/Adodb.h"
#include "store/db/Schema.h"
#include "store/db/Sqlite.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Null until setOnEveryNew; each Catalogue constructor calls it once the program folder points at
// the new catalogue.
void (*onEveryNew)() = nullptr;

Sqlite::Database openRaw(const QString& path, int flags = SQLITE_OPEN_READWRITE)
{
    sqlite3* db = nullptr;
    // qFatal ends the whole test program, not just the current test.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    // The collation must be on this handle, or SQL that names it fails here.
    TitleOrder::installCollation(db);
    // With a 5000 ms busy timeout, a statement waits for a lock held by another connection instead
    // of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    return Sqlite::Database(db);
}

} // namespace

void Catalogue::setOnEveryNew(void (*reset)())
{
    onEveryNew = reset;
}

bool stockShell(const QString& path, const QString& sql, QString* output)
{
    QProcess shell; // one that cannot start does not finish either
    shell.start(QStringLiteral("sqlite3"), {path, sql});
    // Waits at most 10 s; a crash or a non-zero exit counts as failure, and output is only filled
    // on success.
    if (!shell.waitForFinished(10000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(shell.readAllStandardOutput());
    return true;
}

Catalogue::Catalogue(bool createDatabase)
{
    // Registered first, so the destructor's fallback sees every catalogue built before this one.
    live().push_back(this);
    Paths::setProgramFolder(m_dir.path());
    // Runs before the database is created, with the program folder already set to this catalogue's
    // folder.
    if (onEveryNew)
        onEveryNew();
    if (createDatabase) {
        QString error;
        if (!Schema::createEmptyDatabase(databasePath(), &error))
            qFatal("cannot create the test catalogue: %s", qPrintable(error));
    }
}

// Delegating to the default constructor creates the empty database before any movie is added.
Catalogue::Catalogue(std::initializer_list<QStringList> movies)
    : Catalogue()
{
    for (const QStringList& movie : movies)
        add(movie);
}

std::vector<Catalogue*>& Catalogue::live()
{
    static std::vector<Catalogue*> catalogues;
    return catalogues;
}

Catalogue::~Catalogue()
{
    std::erase(live(), this);
    // Construction order is push_back order, so back() is the newest one still alive. With A and B
    // built: destroying B points the folder at A, while destroying A first leaves it at B.
    Paths::setProgramFolder(live().empty() ? QString() : live().back()->folder());
}

qint64 Catalogue::add(const QStringList& fields)
{
    const Sqlite::Database db = openRaw(databasePath());
    const Sqlite::Statement st = Sqlite::prepare(
        db.get(), "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) "
                  "values (?,?,?,?,?,?,?,?)");
    // Fields past the end of the list read as an empty, non-null text, so they store empty text,
    // not Null.
    for (int i = 0; i < 8; ++i) {
        const QString v = fields.value(i, QStringLiteral(""));
        const QByteArray u = v.toUtf8(); // no text at all binds a Null
        // SQLITE_TRANSIENT makes SQLite copy the bytes before u goes out of scope.
        sqlite3_bind_text(st.get(), i + 1, v.isNull() ? nullptr : u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        qFatal("insert failed: %s", sqlite3_errmsg(db.get()));
    return sqlite3_last_insert_rowid(db.get());
}

QList<QStringList> Catalogue::rows() const
{
    QList<QStringList> out;
    const Sqlite::Database db = openRaw(databasePath());
    const Sqlite::Statement st = Sqlite::prepare(
        db.get(), "select id, title, year, genre, \"cast\", director, runtime, rating, studio from dvd order by id");
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        QStringList row;
        // Nine columns: id plus the eight fields. The byte count is read after
        // sqlite3_column_text, so it is the length of that UTF-8 text.
        for (int i = 0; i < 9; ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
            row.append(t ? QString::fromUtf8(t, sqlite3_column_bytes(st.get(), i)) : QStringLiteral("<null>"));
        }
        out.append(row);
    }
    return out;
}

void execOn(const QString& path, const QString& sql)
{
    // The create flag lets execOn make a file that does not exist yet.
    const Sqlite::Database db = openRaw(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    char* error = nullptr;
    if (sqlite3_exec(db.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), error);
}

WithoutOverride::WithoutOverride()
{
    // Version 3 of the capability interface uses two data structs (64 bits), hence m_saved[2].
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    // If capget fails, m_active stays false and the destructor restores nothing.
    if (syscall(SYS_capget, &m_header, m_saved) != 0)
        return;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    // Only the effective bit is cleared; the permitted set keeps it, so the saved state can be
    // restored.
    reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    // m_header.pid is zero-initialised, so capset applies to the calling thread.
    m_active = syscall(SYS_capset, &m_header, reduced) == 0;
}

WithoutOverride::~WithoutOverride()
{
    if (m_active)
        syscall(SYS_capset, &m_header, m_saved);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty file both give empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList namesIn(const QString& folder)
{
    // System also lists special entries such as broken symlinks.
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions, const QDateTime& modified)
{
    QFile f(path);
    // Steps stop at the first failure: make the folder, open with truncation, write every byte,
    // flush, then set the time on the open file.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(bytes) != bytes.size() || !f.flush()
        || (modified.isValid() && !f.setFileTime(modified, QFileDevice::FileModificationTime)))
        return false;
    // Closed before the permissions change; empty permissions skip the change and count as
    // success.
    f.close();
    return !permissions || f.setPermissions(permissions);
}
