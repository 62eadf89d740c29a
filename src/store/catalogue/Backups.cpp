#include "store/catalogue/Backups.h"

#include "store/db/Adodb.h"
#include "store/db/Sqlite.h"
#include "store/base/RuntimeError.h"
#include "store/catalogue/Check.h"
#include "store/catalogue/CopyVfs.h"
#include "store/catalogue/SafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Backups {

namespace {

// The temporary name of a copy in the making (mkstemp's six characters).
constexpr char temporaryPrefix[] = ".dbDVD-backup-";

// A failure about the file at path (named in full), and one the system
// gave as errno `error`.
FileError failure(const QString& path, const QString& why)
{
    return FileError(QFileInfo(path).absoluteFilePath(), why);
}

FileError systemFailure(const QString& path, int error)
{
    return FileError::system(QFileInfo(path).absoluteFilePath(), error);
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Runs the online backup from one connection's main database into
// another's, in one step, waiting for locks as long as the program would.
// whileLocked runs once the destination's write lock is held, before any
// page is copied; when it throws, the destination stays as it was.
void copyDatabase(sqlite3* from, sqlite3* to, const QString& what, const std::function<void()>& whileLocked = {})
{
    // The source's pages are read through a memory map for the copy, which
    // saves a system call a page; the connection's own setting comes back.
    sqlite3_int64 mmapSize = 0;
    try {
        mmapSize = Sqlite::number(from, "PRAGMA main.mmap_size");
    } catch (const RuntimeError&) {
        // Read as SQLite reads it by default.
    }
    sqlite3_exec(from, "PRAGMA main.mmap_size=2147418112", nullptr, nullptr, nullptr);
    const auto restoreMmap = qScopeGuard([&] {
        sqlite3_exec(from, QByteArray("PRAGMA main.mmap_size=" + QByteArray::number(mmapSize)).constData(), nullptr,
                     nullptr, nullptr);
    });
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw failure(what, QString::fromUtf8(sqlite3_errmsg(to)));
    const auto finish = qScopeGuard([&] { sqlite3_backup_finish(backup); });
    QElapsedTimer clock;
    clock.start();
    auto step = [&](int pages) {
        int rc;
        while (((rc = sqlite3_backup_step(backup, pages)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
               && clock.elapsed() < Adodb::Connection::busyTimeoutMs)
            sqlite3_sleep(20);
        return rc;
    };
    int rc = SQLITE_OK;
    if (whileLocked) {
        // No page yet: this only takes the destination's lock.
        rc = step(0);
        if (rc == SQLITE_OK)
            whileLocked();
    }
    if (rc == SQLITE_OK)
        rc = step(-1);
    if (rc != SQLITE_DONE) {
        // The system's words say what a disk I/O error was (a full disk, a
        // file too large).
        const int error = sqlite3_system_errno(to) ? sqlite3_system_errno(to) : sqlite3_system_errno(from);
        if ((rc & 0xFF) == SQLITE_IOERR && error)
            throw systemFailure(what, error);
        throw failure(what, QString::fromUtf8(sqlite3_errstr(rc)));
    }
}

// Opens a database, a failure naming the file at path.
Sqlite::Database openFile(const QByteArray& name, int flags, const QString& path, const char* vfs = nullptr)
{
    try {
        return Sqlite::open(name, flags, vfs);
    } catch (const RuntimeError& e) {
        throw failure(path, e.description());
    }
}

// A connection of its own to the catalogue file, for reading only.
Sqlite::Database reader(const QString& path)
{
    Sqlite::Database db = openFile(QFile::encodeName(path), SQLITE_OPEN_READONLY, path);
    sqlite3_busy_timeout(db.get(), Adodb::Connection::busyTimeoutMs);
    return db;
}

// A complete, synced copy under a new temporary name in folder, written by
// fill into the file it is given (descriptor and name).
using Fill = std::function<void(int fd, const QByteArray& name)>;

// Makes a finished copy one self-contained file: a rollback journal (never
// WAL, which needs files beside it and a writable folder even to be read),
// and, when sequence is not 0, the order it was made in as its user version.
void finishHeader(int fd, quint32 sequence, const QString& what)
{
    unsigned char head[100];
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || std::memcmp(head, "SQLite format 3", 16) != 0)
        return;
    bool changed = false;
    if (head[18] == 2 || head[19] == 2) {
        head[18] = head[19] = 1;
        changed = true;
    }
    if (sequence != 0) {
        for (int i = 0; i < 4; ++i)
            head[60 + i] = static_cast<unsigned char>(sequence >> (24 - 8 * i));
        changed = true;
    }
    if (changed && ::pwrite(fd, head, sizeof head, 0) != ssize_t(sizeof head))
        throw systemFailure(what, errno);
}

QByteArray temporaryCopy(const QString& folder, const Fill& fill, quint32 sequence)
{
    QByteArray name = QFile::encodeName(folder) + '/' + temporaryPrefix + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw systemFailure(folder, errno);
    try {
        fill(fd, name);
        finishHeader(fd, sequence, folder);
        if (::fsync(fd) != 0)
            throw systemFailure(folder, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(name.constData());
        throw;
    }
    ::close(fd);
    return name;
}

// Fills a copy through SQLite's online backup of db.
Fill backupOf(sqlite3* db, const QString& folder)
{
    return [db, folder](int fd, const QByteArray& name) {
        Sqlite::Database copy = openFile(name, SQLITE_OPEN_READWRITE, folder, CopyVfs::name());
        // The copy is synced as a whole; it needs no journal of its own.
        sqlite3_exec(copy.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        CopyVfs::clearLastError();
        try {
            copyDatabase(db, copy.get(), folder);
            if (sqlite3_close(copy.get()) != SQLITE_OK)
                throw failure(folder, QString::fromUtf8(sqlite3_errmsg(copy.get())));
            copy.release(); // closed
        } catch (const RuntimeError&) {
            // A write that failed says why in the system's words, as the
            // file system saw it at that write.
            if (const int error = CopyVfs::lastError())
                throw systemFailure(folder, error);
            throw;
        }
        finishHeader(fd, 0, folder);
    };
}

// Fills a copy with the bytes of db's file, read through the connection's
// own file handle: a second descriptor of the file, once closed, would drop
// the locks this process holds on it. Consistent only while db holds the
// exclusive lock of a rollback journal and has written nothing yet.
Fill bytesOf(sqlite3* db, const QString& folder)
{
    return [db, folder](int fd, const QByteArray&) {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
            throw failure(folder, QStringLiteral("the catalogue's file cannot be read"));
        sqlite3_int64 size = 0;
        if (const int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK)
            throw failure(folder, QString::fromUtf8(sqlite3_errstr(rc)));
        std::vector<char> buffer(size_t(1) << 20);
        for (sqlite3_int64 at = 0; at < size;) {
            const int n = int(std::min<sqlite3_int64>(sqlite3_int64(buffer.size()), size - at));
            if (const int rc = file->pMethods->xRead(file, buffer.data(), n, at); rc != SQLITE_OK)
                throw failure(folder, QString::fromUtf8(sqlite3_errstr(rc)));
            for (const char* p = buffer.data(); p < buffer.data() + n;) {
                const ssize_t w = ::write(fd, p, size_t(buffer.data() + n - p));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    throw systemFailure(folder, w < 0 ? errno : ENOSPC);
                p += w;
            }
            at += n;
        }
    };
}

const QRegularExpression& backupPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^dbDVD-(\\d{8}-\\d{6})(?:-([2-9]|[1-9]\\d{1,8}))?\\.mdb$"));
    return pattern;
}

struct Dated
{
    QString name;
    quint32 sequence;
    QString stamp;
    qint64 number;
};

// The order a backup was made in, from its user version (0 for a backup
// made before backups were numbered, or a file that is no database).
quint32 sequenceOf(int folderFd, const char* name)
{
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    unsigned char head[64];
    const bool read = ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
    ::close(fd);
    if (!read || std::memcmp(head, "SQLite format 3", 16) != 0)
        return 0;
    return quint32(head[60]) << 24 | quint32(head[61]) << 16 | quint32(head[62]) << 8 | quint32(head[63]);
}

// The backups of the dated pattern in folder (regular files only).
std::vector<Dated> datedBackups(const QString& folder, const std::function<bool(const struct stat&)>& skip = {})
{
    std::vector<Dated> found;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const QRegularExpressionMatch m = backupPattern().match(name);
        if (!m.hasMatch())
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || (skip && skip(st)))
            continue;
        found.push_back({name, sequenceOf(::dirfd(dir), entry->d_name), m.captured(1),
                         m.captured(2).isEmpty() ? 1 : m.captured(2).toLongLong()});
    }
    ::closedir(dir);
    return found;
}


QByteArray journalMode(const Adodb::Connection& catalogue)
{
    const Sqlite::Statement st = catalogue.prepare("PRAGMA main.journal_mode");
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        throw catalogue.lastError();
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))).toLower();
}

// Runs a pragma that sets something on the catalogue; what it answers is
// not needed.
void setPragma(const Adodb::Connection& catalogue, const QByteArray& pragma)
{
    const Sqlite::Statement st = catalogue.prepare(pragma.constData());
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
    }
}

// SQLite's online backup and the catalogue's file handle work on the
// connection's own database handle.
sqlite3* database(const Adodb::Connection& catalogue)
{
    return catalogue.handle();
}

} // namespace

QString folderFor(const QString& cataloguePath)
{
    return folderOf(cataloguePath) + QStringLiteral("/Backups");
}

bool isBackupName(const QString& name)
{
    return backupPattern().match(name).hasMatch();
}

void copyTo(const Adodb::Connection& catalogue, const QString& target)
{
    // Every failure names the copy in full.
    const QString named = QFileInfo(target).absoluteFilePath();
    SafeFile::writeNew(named, backupOf(database(catalogue), named));
}

namespace {

// The copy into Backups/, without rotating.
QString copyIntoFolder(const QString& cataloguePath, const QDateTime& now, const std::function<Fill(const QString&)>& fill)
{
    const QString folder = folderFor(cataloguePath);
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST)
        throw systemFailure(folder, errno);
    // One past the newest: the order made, whatever the clock says.
    quint32 sequence = 0;
    for (const Dated& d : datedBackups(folder))
        sequence = std::max(sequence, d.sequence);
    const QByteArray temp = temporaryCopy(folder, fill(folder), sequence + 1);
    const QString base = folder + QStringLiteral("/dbDVD-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int n = 1;; ++n) {
        target = base + (n > 1 ? QStringLiteral("-%1.mdb").arg(n) : QStringLiteral(".mdb"));
        const int error = SafeFile::renameNoReplace(temp, QFile::encodeName(target));
        if (error == 0)
            break;
        if (error != EEXIST || n >= 100000) {
            ::unlink(temp.constData());
            throw systemFailure(target, error);
        }
    }
    SafeFile::syncFolder(folder);
    return target;
}

} // namespace

namespace {

QString intoFolder(sqlite3* db, const QString& cataloguePath, const QDateTime& now)
{
    const QString target =
        copyIntoFolder(cataloguePath, now, [db](const QString& folder) { return backupOf(db, folder); });
    rotate(folderFor(cataloguePath), kept, {target});
    return target;
}

} // namespace

QString intoFolder(const Adodb::Connection& catalogue, const QDateTime& now)
{
    return intoFolder(database(catalogue), catalogue.path(), now);
}

QString intoFolder(const QString& cataloguePath, const QDateTime& now)
{
    const Sqlite::Database db = reader(cataloguePath);
    return intoFolder(db.get(), cataloguePath, now);
}

void rotate(const QString& folder, int keep, const QStringList& spare)
{
    std::vector<std::pair<dev_t, ino_t>> spared;
    for (const QString& path : spare) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            spared.emplace_back(st.st_dev, st.st_ino);
    }
    static const QRegularExpression temporary(QStringLiteral("^") + QRegularExpression::escape(temporaryPrefix)
                                                  + QStringLiteral(".{6}$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    SafeFile::removeAbandoned(folder, temporary);
    std::vector<Dated> found = datedBackups(folder, [&](const struct stat& st) {
        if (std::find(spared.begin(), spared.end(), std::make_pair(st.st_dev, st.st_ino)) == spared.end())
            return false;
        --keep; // kept, and one of the number kept
        return true;
    });
    // The order made: by the number each carries, then (for backups made
    // before they were numbered) by the date and number in the name.
    std::sort(found.begin(), found.end(), [](const Dated& a, const Dated& b) {
        if (a.sequence != b.sequence)
            return a.sequence > b.sequence;
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    for (size_t i = size_t(std::max(keep, 0)); i < found.size(); ++i)
        ::unlink(QFile::encodeName(folder + QLatin1Char('/') + found[i].name).constData());
}

void restore(Adodb::Connection& catalogue, const QString& backupPath)
{
    const QString named = QFileInfo(backupPath).absoluteFilePath();
    const QByteArray native = QFile::encodeName(backupPath);
    if (const QString kind = SafeFile::notAFile(named); !kind.isEmpty())
        throw failure(backupPath, kind);
    struct stat a {}, b {};
    if (::stat(native.constData(), &a) != 0)
        throw systemFailure(backupPath, errno);
    if (::stat(QFile::encodeName(catalogue.path()).constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino)
        throw failure(backupPath, QStringLiteral("this is the catalogue itself"));

    // A backup is read as it stands, without locks and without creating
    // anything beside it, so it can be restored from read-only media; only
    // one another program left with a write-ahead log beside it is read
    // through that log.
    struct stat wal {};
    const bool hasLog = ::stat(native + "-wal", &wal) == 0 && wal.st_size > 0;
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(named, "/") + (hasLog ? "" : "?immutable=1");
    const Sqlite::Database source = openFile(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, backupPath);
    sqlite3_busy_timeout(source.get(), Adodb::Connection::busyTimeoutMs);
    TitleOrder::installCollation(source.get());
    const QStringList wrong = Check::problems(source.get());
    if (!wrong.isEmpty())
        throw failure(backupPath, QStringLiteral("not a catalogue: ") + wrong.join(QStringLiteral("; ")));
    const bool wasWal = journalMode(catalogue) == "wal";
    const qint64 userVersion = catalogue.number("PRAGMA main.user_version");
    // The backup of what is replaced is taken while the catalogue's write
    // lock is held, so nothing written in between is lost.
    QString saved;
    const auto rotateAfter = qScopeGuard([&] {
        if (!saved.isEmpty())
            rotate(folderFor(catalogue.path()), kept, {saved, backupPath});
    });
    copyDatabase(source.get(), database(catalogue), catalogue.path(), [&] {
        const QDateTime now = QDateTime::currentDateTime();
        if (wasWal) {
            // Readers go on beside a writer: a connection of its own.
            const Sqlite::Database own = reader(catalogue.path());
            saved = copyIntoFolder(catalogue.path(), now,
                                   [&](const QString& folder) { return backupOf(own.get(), folder); });
        } else {
            // The catalogue's exclusive lock keeps every reader out, and
            // nothing is written yet: the file holds the content.
            saved = copyIntoFolder(catalogue.path(), now,
                                   [&](const QString& folder) { return bytesOf(database(catalogue), folder); });
        }
    });
    // The copy brings the backup's journal mode and number in its first
    // page; the catalogue keeps its own.
    if (!wasWal && journalMode(catalogue) == "wal")
        setPragma(catalogue, "PRAGMA journal_mode=DELETE");
    if (catalogue.number("PRAGMA main.user_version") != userVersion)
        setPragma(catalogue, "PRAGMA main.user_version=" + QByteArray::number(userVersion));
}

} // namespace Backups
