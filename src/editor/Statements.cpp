#include "editor/Statements.h"

namespace Statements {

QString quoted(const QString& value)
{
    QString out = value;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return out;
}

QString insert(const Fields& f)
{
    return QStringLiteral("insert into [dvd] ([title],[year],[genre],[cast],[director],[runtime],[rating],[studio]) "
                          "values ('")
        + quoted(f[0]) + QStringLiteral("','") + quoted(f[1]) + QStringLiteral("','") + quoted(f[2])
        + QStringLiteral("','") + quoted(f[3]) + QStringLiteral("','") + quoted(f[4]) + QStringLiteral("','")
        + quoted(f[5]) + QStringLiteral("','") + quoted(f[6]) + QStringLiteral("','") + quoted(f[7])
        + QStringLiteral("')");
}

QString update(const Fields& f, const QString& id)
{
    return QStringLiteral("update [dvd] set [title]='") + quoted(f[0]) + QStringLiteral("',[year]='")
        + quoted(f[1]) + QStringLiteral("',[genre]='") + quoted(f[2]) + QStringLiteral("',[cast]='")
        + quoted(f[3]) + QStringLiteral("',[director]='") + quoted(f[4]) + QStringLiteral("',[runtime]='")
        + quoted(f[5]) + QStringLiteral("',[rating]='") + quoted(f[6]) + QStringLiteral("',[studio]='")
        + quoted(f[7]) + QStringLiteral("' where id=") + id;
}

} // namespace Statements
