#include "app/Globals.h"

#include "store/base/Paths.h"

std::unique_ptr<Adodb::Connection> cnDVD;

QString connectionText()
{
    return QStringLiteral("PROVIDER=Microsoft.Jet.OLEDB.4.0;Data Source=") + Paths::ofUser(QStringLiteral("\\dbDVD.mdb"))
        + QStringLiteral(";Persist Security Info=False");
}
