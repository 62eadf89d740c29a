#include "store/catalogue/Backups.h"

#include "platform/core/Adodb.h"
#include "platform/core/RuntimeError.h"
#include "store/catalogue/CopyVfs.h"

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

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw failure(folder, systemError(errno));
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw failure(folder, systemError(error));
}

// Gives `from` the name `to` unless `to` exists; false with errno EEXIST
// when it does.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// Runs the online backup from one connection's main database into
// another's, in one step, waiting for locks as long as the program would.
void copyDatabase(sqlite3* from, sqlite3* to, const QString& what)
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
    QElapsedTimer clock;
    clock.start();
    int rc;
    while (((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
           && clock.elapsed() < Adodb::Connection::busyTimeoutMs)
        sqlite3_sleep(20);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw failure(what, QString::fromUtf8(sqlite3_errstr(rc)));
}

// A complete, synced copy of db under a new temporary name in folder.
QByteArray temporaryCopy(sqlite3* db, const QString& folder)
{
    QByteArray name = QFile::encodeName(folder) + '/' + temporaryPrefix + "XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw failure(folder, systemError(errno));
    sqlite3* copy = nullptr;
    try {
        if (sqlite3_open_v2(name.constData(), &copy, SQLITE_OPEN_READWRITE, CopyVfs::name()) != SQLITE_OK)
            throw failure(folder, QString::fromUtf8(copy ? sqlite3_errmsg(copy) : "out of memory"));
        // The copy is synced as a whole below; it needs no journal of its own.
        sqlite3_exec(copy, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        copyDatabase(db, copy, folder);
        if (sqlite3_close(copy) != SQLITE_OK)
            throw failure(folder, QString::fromUtf8(sqlite3_errmsg(copy)));
        copy = nullptr;
        if (::fsync(fd) != 0)
            throw failure(folder, systemError(errno));
    } catch (...) {
        if (copy)
            sqlite3_close(copy);
        ::close(fd);
        ::unlink(name.constData());
        throw;
    }
    ::close(fd);
    return name;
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
    const QByteArray to = QFile::encodeName(target);
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0)
        throw failure(target, systemError(EEXIST));
    const QString folder = folderOf(target);
    const QByteArray temp = temporaryCopy(db, folder);
    if (!renameNoReplace(temp, to)) {
        const int error = errno;
        ::unlink(temp.constData());
        throw failure(target, systemError(error));
    }
    syncFolder(folder);
}

QString intoFolder(sqlite3* db, const QString& cataloguePath, const QDateTime& now)
{
    const QString folder = folderFor(cataloguePath);
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST)
        throw failure(folder, systemError(errno));
    const QByteArray temp = temporaryCopy(db, folder);
    const QString base = folder + QStringLiteral("/dbDVD-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int n = 1;; ++n) {
        target = base + (n > 1 ? QStringLiteral("-%1.mdb").arg(n) : QStringLiteral(".mdb"));
        if (renameNoReplace(temp, QFile::encodeName(target)))
            break;
        if (errno != EEXIST || n >= 100000) {
            const int error = errno;
            ::unlink(temp.constData());
            throw failure(target, systemError(error));
        }
    }
    syncFolder(folder);
    rotate(folder);
    return target;
}

void rotate(const QString& folder, int keep)
{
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
        Adodb::installTitleCollation(source);
        const QStringList wrong = problems(source);
        if (!wrong.isEmpty())
            throw failure(backupPath, QStringLiteral("not a catalogue: ") + wrong.join(QStringLiteral("; ")));
        intoFolder(catalogue.handle(), catalogue.path());
        copyDatabase(source, catalogue.handle(), catalogue.path());
    } catch (...) {
        sqlite3_close(source);
        throw;
    }
    sqlite3_close(source);
}

} // namespace Backups
