/*
 * Answers file questions for the store with stat and readdir directly. The listing function keeps
 * each name that passes the same regular, non-hidden test.
 */
#include "store/base/FileSystem.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Only the last component counts: "a/.b" is hidden, "a.b/c" is not. A path without a separator is
// taken whole.
bool isHiddenName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QDir::separator());
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    return name.startsWith(QLatin1Char('.'));
}

} // namespace

namespace FileSystem {

bool normalFileExists(const QString& path)
{
    if (path.isEmpty() || isHiddenName(path))
        return false;
    struct stat st {};
    // stat follows symbolic links, so a visible link to a regular file counts.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode);
}

bool modificationTimeReadable(const QString& path)
{
    // "dir/" is refused even when dir exists.
    if (path.isEmpty() || path.endsWith(QDir::separator()))
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList normalFilesInListingOrder(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Also skips "." and "..", which would otherwise reach stat.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (normalFileExists(folder + QDir::separator() + name))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace FileSystem
