/*
 * Creates files that appear at their name complete or not at all. The content goes to a hidden
 * temporary file beside the target and is synced. It is then linked or renamed into the name
 * without replacing anything, and the folder is synced afterwards. The other helpers classify a
 * path and sweep temporaries abandoned for over an hour.
 */
#include "store/catalogue/SafeFile.h"

#include "store/base/RuntimeError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // RENAME_NOREPLACE makes the existence check and the rename one atomic step, returning EEXIST
    // when to is taken.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag is unsupported; any other error, EEXIST included, is returned
    // unchanged.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

QString notAFile(const QString& path)
{
    struct stat st {};
    // stat follows links, so a link to a regular file counts as a file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw FileError::system(path, errno);
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder, not a file");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO (named pipe), not a file");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("a character device, not a file");
    if (S_ISBLK(st.st_mode))
        return QStringLiteral("a block device, not a file");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket, not a file");
    return QStringLiteral("not a regular file");
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileError::system(QFileInfo(folder).absoluteFilePath(), errno);
    const int rc = ::fsync(fd);
    // errno is saved before close can overwrite it.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw FileError::system(QFileInfo(folder).absoluteFilePath(), error);
}

void writeNew(const QString& target, const std::function<void(int fd, const QByteArray& name)>& fill)
{
    const QByteArray to = QFile::encodeName(target);
    struct stat st {};
    // lstat is used, so even a dangling link at the target counts as taken.
    if (::lstat(to.constData(), &st) == 0)
        throw FileError::system(target, EEXIST);
    const QFileInfo info(target);
    // Keeping the temporary in the target's folder keeps the rename on one file system; target
    // /a/b.csv gives /a/.b.csv.XXXXXX, with the X's filled in by mkostemp.
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileError::system(target, errno);
    try {
        fill(fd, temp);
        if (::fsync(fd) != 0)
            throw FileError::system(target, errno);
        const int rc = ::close(fd);
        // fd is cleared before rc is checked, so the catch block never closes it twice.
        fd = -1;
        if (rc != 0)
            throw FileError::system(target, errno);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    if (const int error = renameNoReplace(temp, to); error != 0) {
        ::unlink(temp.constData());
        throw FileError::system(target, error);
    }
    syncFolder(info.absolutePath());
}

void removeAbandoned(const QString& folder, const QRegularExpression& pattern)
{
    constexpr time_t abandonedAfterSeconds = 3600;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!pattern.match(QFile::decodeName(entry->d_name)).hasMatch())
            continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW keeps links out; only regular files whose mtime is more than 3600
        // seconds old are removed.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && now - st.st_mtime > abandonedAfterSeconds)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace SafeFile
