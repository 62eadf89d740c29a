#include "store/db/Schema.h"

#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "store/db/Sqlite.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace Schema {

const char* createStatements()
{
    // Titles compare without regard to case (and, on Cinedex's own connection,
    // without regard to accents). The index holds every column in title order,
    // so the list is read in one ordered pass without sorting.
    static const QByteArray statements = [] {
        QByteArray table = QByteArray("CREATE TABLE dvd (") + Columns::id + " INTEGER PRIMARY KEY AUTOINCREMENT";
        for (const Columns::Column& c : Columns::fields)
            table += ", " + Columns::sqlName(c.field) + (c.field == Columns::fields[0].field ? " TEXT COLLATE NOCASE" : " TEXT");
        return table + ");\nCREATE INDEX dvd_title ON dvd (" + Columns::list(false, ", ", true) + ");\n";
    }();
    return statements.constData();
}

bool createEmptyDatabase(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL: never open, truncate or replace anything that is already there.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::close(fd);

    bool ok = false;
    {
        sqlite3* opened = nullptr;
        ok = sqlite3_open_v2(native.constData(), &opened, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        const Sqlite::Database db(opened);
        if (ok) {
            TitleOrder::installCollation(db.get());
            const QByteArray script = QByteArray("PRAGMA synchronous=FULL; BEGIN; ") + createStatements() + "COMMIT;";
            ok = sqlite3_exec(db.get(), script.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        if (!ok && error)
            *error = QString::fromUtf8(db ? sqlite3_errmsg(db.get()) : "out of memory");
    }
    if (!ok)
        ::unlink(native.constData()); // only the file made above, never an existing one
    return ok;
}

} // namespace Schema
