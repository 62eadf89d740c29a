#include "store/db/Schema.h"

#include "store/base/Paths.h"
#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "store/db/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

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

void createEmpty(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL: never open, truncate or replace anything that is already there.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw FileError::system(path, errno);
    ::close(fd);
    try {
        const Sqlite::Database db = Sqlite::open(native, SQLITE_OPEN_READWRITE);
        TitleOrder::installCollation(db.get());
        Sqlite::exec(db.get(), (QByteArray("PRAGMA synchronous=FULL; BEGIN; ") + createStatements() + "COMMIT;").constData());
    } catch (...) {
        ::unlink(native.constData()); // only the file made above, never an existing one
        throw;
    }
}

bool createEmptyDatabase(const QString& path, QString* error)
{
    try {
        createEmpty(path);
        return true;
    } catch (const RuntimeError& e) {
        if (error)
            *error = e.description();
        return false;
    }
}

bool makeUserFolder()
{
    const QString folder = Paths::userFolder();
    const QFileInfo info(folder);
    if (folder == Paths::programFolder() || info.exists() || info.isSymLink() || !QDir().mkpath(info.absolutePath()))
        return false;
    // Made (private to the user) under a temporary name beside it, then
    // renamed into place: a folder someone filled meanwhile stays theirs
    // (rename() refuses a non-empty one), and the temporary one goes.
    QTemporaryDir made(info.absolutePath() + QStringLiteral("/.cinedex-new-XXXXXX"));
    if (!made.isValid() || !createEmptyDatabase(Paths::join(made.path(), QLatin1String(Paths::catalogueName)), nullptr))
        return false;
    if (std::rename(QFile::encodeName(made.path()).constData(), QFile::encodeName(folder).constData()) != 0)
        return false;
    made.setAutoRemove(false);
    return true;
}

} // namespace Schema
