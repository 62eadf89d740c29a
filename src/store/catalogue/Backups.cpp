#include "store/catalogue/Backups.h"

#include "store/db/Adodb.h"
#include "store/base/RuntimeError.h"
#include "store/catalogue/CopyVfs.h"
#include "store/catalogue/SafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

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

// A copy under its temporary name that has not been written to for this
// long was left by a backup that was killed: a live one writes all along.
constexpr qint64 abandonedAfterSeconds = 3600;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

RuntimeError failure(const QString& path, const QString& why)
{
    return RuntimeError(QFileInfo(path).absoluteFilePath() + QStringLiteral(": ") + why);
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
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(from, "PRAGMA main.mmap_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        mmapSize = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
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
    if (rc != SQLITE_DONE)
        throw failure(what, QString::fromUtf8(sqlite3_errstr(rc)));
}

// A connection of its own to the catalogue file, for reading only.
struct Reader
{
    explicit Reader(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path);
        if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
            sqlite3_close(db);
            throw failure(path, why);
        }
        sqlite3_busy_timeout(db, Adodb::Connection::busyTimeoutMs);
    }
    ~Reader() { sqlite3_close(db); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    sqlite3* db = nullptr;
};

// A complete, synced copy under a new temporary name in folder, written by
// fill into the file it is given (descriptor and name).
using Fill = std::function<void(int fd, const QByteArray& name)>;

QByteArray temporaryCopy(const QString& folder, const Fill& fill)
{
    QByteArray name = QFile::encodeName(folder) + '/' + temporaryPrefix + "XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw failure(folder, systemError(errno));
    try {
        fill(fd, name);
        if (::fsync(fd) != 0)
            throw failure(folder, systemError(errno));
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
    return [db, folder](int, const QByteArray& name) {
        sqlite3* copy = nullptr;
        const auto closeCopy = qScopeGuard([&] { sqlite3_close(copy); });
        if (sqlite3_open_v2(name.constData(), &copy, SQLITE_OPEN_READWRITE, CopyVfs::name()) != SQLITE_OK)
            throw failure(folder, QString::fromUtf8(copy ? sqlite3_errmsg(copy) : "out of memory"));
        // The copy is synced as a whole; it needs no journal of its own.
        sqlite3_exec(copy, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        copyDatabase(db, copy, folder);
        if (sqlite3_close(copy) != SQLITE_OK)
            throw failure(folder, QString::fromUtf8(sqlite3_errmsg(copy)));
        copy = nullptr;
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
                    throw failure(folder, systemError(errno));
                p += w;
            }
            at += n;
        }
    };
}

struct Dated
{
    QString name;
    QString stamp;
    qint64 number;
};

const QRegularExpression& backupPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^dbDVD-(\\d{8}-\\d{6})(?:-([2-9]|[1-9]\\d{1,8}))?\\.mdb$"));
    return pattern;
}

QByteArray journalMode(sqlite3* db)
{
    QByteArray mode;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        mode = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower();
    sqlite3_finalize(st);
    return mode;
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

void copyTo(sqlite3* db, const QString& target)
{
    try {
        SafeFile::writeNew(target, backupOf(db, folderOf(target)));
    } catch (const RuntimeError& e) {
        // The copy's own failures name their folder already.
        if (e.description().startsWith(QLatin1Char('/')))
            throw;
        throw failure(target, e.description());
    }
}

namespace {

// The copy into Backups/, without rotating.
QString copyIntoFolder(const QString& cataloguePath, const QDateTime& now, const std::function<Fill(const QString&)>& fill)
{
    const QString folder = folderFor(cataloguePath);
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST)
        throw failure(folder, systemError(errno));
    const QByteArray temp = temporaryCopy(folder, fill(folder));
    const QString base = folder + QStringLiteral("/dbDVD-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int n = 1;; ++n) {
        target = base + (n > 1 ? QStringLiteral("-%1.mdb").arg(n) : QStringLiteral(".mdb"));
        if (SafeFile::renameNoReplace(temp, QFile::encodeName(target)))
            break;
        if (errno != EEXIST || n >= 100000) {
            const int error = errno;
            ::unlink(temp.constData());
            throw failure(target, systemError(error));
        }
    }
    SafeFile::syncFolder(folder);
    return target;
}

} // namespace

QString intoFolder(sqlite3* db, const QString& cataloguePath, const QDateTime& now)
{
    const QString target =
        copyIntoFolder(cataloguePath, now, [db](const QString& folder) { return backupOf(db, folder); });
    rotate(folderFor(cataloguePath), kept, {target});
    return target;
}

QString intoFolder(const QString& cataloguePath, const QDateTime& now)
{
    const Reader reader(cataloguePath);
    return intoFolder(reader.db, cataloguePath, now);
}

void rotate(const QString& folder, int keep, const QStringList& spare)
{
    std::vector<std::pair<dev_t, ino_t>> spared;
    for (const QString& path : spare) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            spared.emplace_back(st.st_dev, st.st_ino);
    }
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return;
    std::vector<Dated> found;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, temporaryPrefix, sizeof temporaryPrefix - 1) == 0
            && std::strlen(entry->d_name) == sizeof temporaryPrefix - 1 + 6) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                && now - st.st_mtime > abandonedAfterSeconds)
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
            continue;
        }
        const QString name = QFile::decodeName(entry->d_name);
        const QRegularExpressionMatch m = backupPattern().match(name);
        if (!m.hasMatch())
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (std::find(spared.begin(), spared.end(), std::make_pair(st.st_dev, st.st_ino)) != spared.end()) {
            --keep; // kept, and one of the number kept
            continue;
        }
        found.push_back({name, m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toLongLong()});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const Dated& a, const Dated& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    for (size_t i = size_t(std::max(keep, 0)); i < found.size(); ++i)
        ::unlink(QFile::encodeName(folder + QLatin1Char('/') + found[i].name).constData());
}

QStringList problems(sqlite3* db)
{
    QStringList out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(dvd)", -1, &st, nullptr) != SQLITE_OK)
        return {QString::fromUtf8(sqlite3_errmsg(db))};
    QStringList columns;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))).toLower();
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return {QString::fromUtf8(sqlite3_errmsg(db))};
    if (columns.isEmpty()) {
        out << QStringLiteral("no table dvd");
    } else {
        for (const char* name : {"id", "title", "year", "genre", "cast", "director", "runtime", "rating", "studio"}) {
            if (!columns.contains(QLatin1String(name)))
                out << QStringLiteral("table dvd has no column %1").arg(QLatin1String(name));
        }
    }
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return out << QString::fromUtf8(sqlite3_errmsg(db));
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString line = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (line != QLatin1String("ok"))
            out << line;
    }
    if (rc != SQLITE_DONE)
        out << QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return out;
}

void restore(Adodb::Connection& catalogue, const QString& backupPath)
{
    const QByteArray native = QFile::encodeName(backupPath);
    struct stat a {}, b {};
    if (::stat(native.constData(), &a) != 0)
        throw failure(backupPath, systemError(errno));
    if (::stat(QFile::encodeName(catalogue.path()).constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino)
        throw failure(backupPath, QStringLiteral("this is the catalogue itself"));

    sqlite3* source = nullptr;
    if (sqlite3_open_v2(native.constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(source ? sqlite3_errmsg(source) : "out of memory");
        sqlite3_close(source);
        throw failure(backupPath, why);
    }
    try {
        sqlite3_busy_timeout(source, Adodb::Connection::busyTimeoutMs);
        TitleOrder::installCollation(source);
        const QStringList wrong = problems(source);
        if (!wrong.isEmpty())
            throw failure(backupPath, QStringLiteral("not a catalogue: ") + wrong.join(QStringLiteral("; ")));
        const bool wasWal = journalMode(catalogue.handle()) == "wal";
        // The backup of what is replaced is taken while the catalogue's write
        // lock is held, so nothing written in between is lost.
        QString saved;
        const auto rotateAfter = qScopeGuard([&] {
            if (!saved.isEmpty())
                rotate(folderFor(catalogue.path()), kept, {saved, backupPath});
        });
        copyDatabase(source, catalogue.handle(), catalogue.path(), [&] {
            const QDateTime now = QDateTime::currentDateTime();
            if (wasWal) {
                // Readers go on beside a writer: a connection of its own.
                const Reader reader(catalogue.path());
                saved = copyIntoFolder(catalogue.path(), now,
                                       [&](const QString& folder) { return backupOf(reader.db, folder); });
            } else {
                // The catalogue's exclusive lock keeps every reader out, and
                // nothing is written yet: the file holds the content.
                saved = copyIntoFolder(catalogue.path(), now,
                                       [&](const QString& folder) { return bytesOf(catalogue.handle(), folder); });
            }
        });
        // The copy brings the backup's journal mode in its first page; the
        // catalogue keeps its own.
        if (!wasWal && journalMode(catalogue.handle()) == "wal")
            sqlite3_exec(catalogue.handle(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    } catch (...) {
        sqlite3_close(source);
        throw;
    }
    sqlite3_close(source);
}

} // namespace Backups
