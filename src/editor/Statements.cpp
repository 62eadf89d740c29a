/*
 * Builds the editor's insert and update statements for table dvd: each of the eight values is
 * paired with its bracketed column name from Columns::fields and written inside apostrophes, after
 * quoted has doubled any apostrophes the value holds.
 */
#include "editor/Statements.h"

#include "store/db/Columns.h"

namespace Statements {

QString quoted(const QString& value)
{
    QString out = value;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return out;
}

QString insert(const Fields& f)
{
    QString names, values;
    for (size_t i = 0; i < f.size(); ++i) {
        const QString separator = i == 0 ? QString() : QStringLiteral(",");
        names += separator + QLatin1Char('[') + QLatin1String(Columns::fields[i].field) + QLatin1Char(']');
        // The separator carries the apostrophes that close one literal and open the next: values
        // Up and O'Neil give Up','O''Neil, which the return wraps as ('Up','O''Neil').
        values += (i == 0 ? QString() : QStringLiteral("','")) + quoted(f[i]);
    }
    return QStringLiteral("insert into [dvd] (") + names + QStringLiteral(") values ('") + values + QStringLiteral("')");
}

QString update(const Fields& f, const QString& id)
{
    QString sql = QStringLiteral("update [dvd] set ");
    for (size_t i = 0; i < f.size(); ++i) {
        sql += (i == 0 ? QStringLiteral("[") : QStringLiteral("',[")) + QLatin1String(Columns::fields[i].field)
            + QStringLiteral("]='") + quoted(f[i]);
    }
    return sql + QStringLiteral("' where id=") + id;
}

} // namespace Statements
