// cinedex-catalogue: backup, restore, check, CSV export and import of the
// catalogue beside the tool (or the one named by --catalogue).
#include "store/db/Adodb.h"
#include "store/base/RuntimeError.h"
#include "store/catalogue/Backups.h"
#include "store/catalogue/SafeFile.h"
#include "store/catalogue/Transfer.h"
#include "store/db/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const usage =
    "usage: cinedex-catalogue [--catalogue FILE] COMMAND [ARGUMENT]\n"
    "\n"
    "Works on dbDVD.mdb beside this tool, or on the catalogue FILE. Cinedex may\n"
    "be running at the same time.\n"
    "\n"
    "  backup [FILE]      a consistent copy into FILE (never replaced); by default\n"
    "                     into Backups/ beside the catalogue as\n"
    "                     dbDVD-YYYYMMDD-HHMMSS.mdb, keeping the newest 10 of those\n"
    "  restore BACKUP     backs up the catalogue as above, then replaces its movies\n"
    "                     with the backup's; refuses anything that is not a catalogue\n"
    "  check              checks the file and its table; prints ok or each problem\n"
    "  export [FILE | -]  every movie in the list's order as CSV (UTF-8, CR LF) into\n"
    "                     a new FILE or onto standard output (the default)\n"
    "  import FILE | -    adds the movies of a CSV file (- for standard input), all\n"
    "                     or none; the first line names the columns\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on wrong usage.\n";

void message(const QString& file, const QString& text)
{
    std::fprintf(stderr, "cinedex-catalogue: %s: %s\n", QFile::encodeName(file).constData(), text.toUtf8().constData());
}

int wrongUsage(const char* text)
{
    std::fprintf(stderr, "cinedex-catalogue: %s\n%s", text, usage);
    return 2;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void open(Adodb::Connection& cn, const QString& path)
{
    // SQLite's words for a missing file or a folder ("unable to open
    // database file") say neither; these do.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw RuntimeError(errnoText());
    if (S_ISDIR(st.st_mode))
        throw RuntimeError(QString::fromLocal8Bit(std::strerror(EISDIR)));
    // The program's own connection text.
    cn.Open(QStringLiteral("PROVIDER=Microsoft.Jet.OLEDB.4.0;Data Source=") + path
            + QStringLiteral(";Persist Security Info=False"));
}

int backup(const QString& catalogue, const QStringList& args)
{
    if (args.size() > 1)
        return wrongUsage("backup takes at most one FILE");
    Adodb::Connection cn;
    open(cn, catalogue);
    if (args.isEmpty()) {
        std::printf("%s\n", QFile::encodeName(Backups::intoFolder(cn.handle(), catalogue)).constData());
    } else {
        Backups::copyTo(cn.handle(), args[0]);
        std::printf("%s\n", QFile::encodeName(args[0]).constData());
    }
    return 0;
}

int restore(const QString& catalogue, const QStringList& args)
{
    if (args.size() != 1)
        return wrongUsage("restore takes one BACKUP");
    Adodb::Connection cn;
    open(cn, catalogue);
    Backups::restore(cn, args[0]);
    std::printf("restored %s from %s\n", QFile::encodeName(catalogue).constData(),
                QFile::encodeName(args[0]).constData());
    return 0;
}

int check(const QString& catalogue, const QStringList& args)
{
    if (!args.isEmpty())
        return wrongUsage("check takes no argument");
    Adodb::Connection cn;
    open(cn, catalogue);
    const QStringList problems = Backups::problems(cn.handle());
    if (problems.isEmpty()) {
        std::printf("ok\n");
        return 0;
    }
    for (const QString& p : problems)
        std::printf("%s\n", p.toUtf8().constData());
    message(catalogue, QStringLiteral("%1 problem(s)").arg(problems.size()));
    return 1;
}

int exportCsv(const QString& catalogue, const QStringList& args)
{
    if (args.size() > 1)
        return wrongUsage("export takes at most one FILE");
    const bool toStdout = args.isEmpty() || args[0] == QLatin1String("-");
    Adodb::Connection cn;
    open(cn, catalogue);
    const QString target = toStdout ? QStringLiteral("standard output") : args[0];
    auto writeInto = [&cn, toStdout](int fd, const QByteArray& = {}) {
        // A new file as open() makes it: readable by all, as the umask allows.
        if (!toStdout && ::fchmod(fd, 0644 & ~currentUmask()) != 0)
            throw RuntimeError(errnoText());
        Transfer::exportCsv(
            cn, [fd](const char* data, size_t size) { return writeAll(fd, data, size); },
            // A new file can start again; what went to standard output is gone.
            [fd, toStdout] { return !toStdout && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0; });
    };
    try {
        // A new file only, complete or not at all: an existing one (the
        // catalogue itself, say) is never overwritten.
        if (toStdout)
            writeInto(STDOUT_FILENO);
        else
            SafeFile::writeNew(target, writeInto);
    } catch (const RuntimeError& e) {
        message(target, e.description());
        return 1;
    }
    return 0;
}

int importCsv(const QString& catalogue, const QStringList& args)
{
    if (args.size() != 1)
        return wrongUsage("import takes one FILE, or - for standard input");
    const bool fromStdin = args[0] == QLatin1String("-");
    const QString source = fromStdin ? QStringLiteral("standard input") : args[0];
    int fd = STDIN_FILENO;
    if (!fromStdin) {
        fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            message(source, errnoText());
            return 1;
        }
    }
    struct stat st {};
    if (::stat(QFile::encodeName(catalogue).constData(), &st) != 0 && errno == ENOENT) {
        QString error;
        if (!Schema::createEmptyDatabase(catalogue, &error)) {
            // Its words may name the file already.
            if (error.startsWith(catalogue + QStringLiteral(": ")))
                error = error.mid(catalogue.size() + 2);
            message(catalogue, error);
            return 1;
        }
    }
    Adodb::Connection cn;
    open(cn, catalogue);
    Csv::Problems problems;
    Transfer::ImportResult result;
    try {
        result = Transfer::importCsv(
            cn,
            [fd](char* buf, qint64 size) -> qint64 {
                for (;;) {
                    const ssize_t n = ::read(fd, buf, size_t(size));
                    if (n >= 0 || errno != EINTR)
                        return n;
                }
            },
            problems);
    } catch (const Transfer::SourceError& e) {
        message(source, e.description() + QStringLiteral("; nothing imported"));
        return 1;
    } catch (const RuntimeError& e) {
        message(catalogue, e.description() + QStringLiteral("; nothing imported from ") + source);
        return 1;
    }
    if (!result.skippedColumns.isEmpty()) {
        QStringList quoted;
        for (const QString& name : std::as_const(result.skippedColumns))
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        message(source, QStringLiteral("line 1: skipped the columns that are not in the catalogue: ")
                            + quoted.join(QStringLiteral(", ")));
    }
    if (problems.any()) {
        for (const Csv::Problem& p : problems.first())
            message(source, QStringLiteral("line %1: %2").arg(p.line).arg(p.text));
        if (problems.count() > qint64(problems.first().size()))
            message(source, QStringLiteral("more problems not shown"));
        message(source, QStringLiteral("nothing imported"));
        return 1;
    }
    std::printf("imported %lld movies\n", static_cast<long long>(result.imported));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);

    QString catalogue;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == QLatin1String("--catalogue")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return wrongUsage("--catalogue needs a FILE");
            catalogue = args[++i];
        } else if (a.startsWith(QLatin1String("--catalogue="))) {
            catalogue = a.mid(12);
            if (catalogue.isEmpty())
                return wrongUsage("--catalogue needs a FILE");
        } else if (a.startsWith(QLatin1String("--"))) {
            return wrongUsage("unknown option");
        } else {
            rest << a;
        }
    }
    if (rest.isEmpty())
        return wrongUsage("no command");
    if (catalogue.isEmpty())
        catalogue = QCoreApplication::applicationDirPath() + QStringLiteral("/dbDVD.mdb");
    const QString command = rest.takeFirst();

    try {
        if (command == QLatin1String("backup"))
            return backup(catalogue, rest);
        if (command == QLatin1String("restore"))
            return restore(catalogue, rest);
        if (command == QLatin1String("check"))
            return check(catalogue, rest);
        if (command == QLatin1String("export"))
            return exportCsv(catalogue, rest);
        if (command == QLatin1String("import"))
            return importCsv(catalogue, rest);
    } catch (const RuntimeError& e) {
        // Failures of the catalogue; those of another file name it themselves.
        const QString& d = e.description();
        if (d.startsWith(QLatin1Char('/')))
            std::fprintf(stderr, "cinedex-catalogue: %s\n", d.toUtf8().constData());
        else
            message(catalogue, d);
        return 1;
    }
    return wrongUsage("unknown command");
}
