#include "store/base/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString& overrideFolder()
{
    static QString folder;
    return folder;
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

} // namespace Paths
