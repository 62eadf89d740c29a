#include "store/base/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {
QString& overrideFolder()
{
    static QString folder;
    return folder;
}

// Whether this process may make and replace files in the folder, by its own
// rights (not the real user's).
bool writable(const QString& folder)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The folder an install of this build puts the program into: never written,
// whoever runs the program.
bool installedFolder(const QString& folder)
{
#ifdef CINEDEX_INSTALLED_PROGRAM_FOLDER
    const QString installed = QFileInfo(QStringLiteral(CINEDEX_INSTALLED_PROGRAM_FOLDER)).canonicalFilePath();
    return !installed.isEmpty() && QFileInfo(folder).canonicalFilePath() == installed;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

QString dataFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data)) // a relative one does not count
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::toNativeSeparators(QDir::cleanPath(data + QStringLiteral("/cinedex")));
}
} // namespace

namespace Paths {

QString programFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

void setProgramFolder(const QString& folder)
{
    overrideFolder() = folder;
}

QString join(const QString& folder, const QString& windowsName)
{
    QString name = windowsName;
    name.replace(QLatin1Char('\\'), QDir::separator());
    return folder + name;
}

QString beside(const QString& windowsName)
{
    return join(programFolder(), windowsName);
}

QString userFolder()
{
    const QString program = programFolder();
    if (!installedFolder(program) && (writable(program) || QFileInfo::exists(join(program, QLatin1String(catalogueName)))))
        return program;
    return dataFolder();
}

QString ofUser(const QString& windowsName)
{
    return join(userFolder(), windowsName);
}

QString catalogue()
{
    return ofUser(QLatin1String(catalogueName));
}

} // namespace Paths
