/*
 * Runs the tool's commands on a catalogue path. Each command opens an Adodb connection through the
 * local open(), which refuses anything that is not a regular file and, for export and import,
 * requires table dvd. Long work runs under a Progress, which is finished before any further output
 * so that the terminal line is wiped first. Export and import stream bytes through callbacks over
 * raw descriptors, and count them in atomics that the progress thread reads. Failures a command
 * does not report itself are thrown on to main.
 */
#include "catalogue/Commands.h"

#include "catalogue/JetCommand.h"
#include "catalogue/Progress.h"
#include "catalogue/Report.h"
#include "store/base/RuntimeError.h"
#include "store/catalogue/Backups.h"
#include "store/catalogue/Check.h"
#include "store/catalogue/SafeFile.h"
#include "store/catalogue/Transfer.h"
#include "store/db/Adodb.h"
#include "store/db/Schema.h"
#include "store/base/JetFile.h"

#include <QFile>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Commands {

namespace {

// POSIX offers no way to read the umask without setting it, so this sets 0 and at once restores
// the old mask.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

QString megabytes(qint64 bytes)
{
    // Decimal megabytes with one decimal: 1,500,000 bytes gives "1.5 MB".
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

// Backup, restore and check open without the table test; export and import pass needsTable as
// true.
void open(Adodb::Connection& cn, const QString& path, bool needsTable = false)
{
    // SQLite's words for a missing file or a folder ("unable to open
    // database file") say neither; these do. A FIFO or a device is never
    // opened: it would hang, or be copied as if it were a catalogue.
    if (const QString kind = SafeFile::notAFile(path); !kind.isEmpty())
        throw FileError(path, kind);
    cn.Open(Adodb::connectionText(path));
    // The name is compared without case, so a table named DVD also counts.
    if (needsTable
        && cn.number("select count(*) from sqlite_master where type = 'table' and name = 'dvd' collate nocase") == 0)
        throw RuntimeError(QStringLiteral("not a catalogue: no table dvd"));
}

} // namespace

int backup(const QString& catalogue, const QStringList& args)
{
    Adodb::Connection cn;
    open(cn, catalogue);
    Progress progress(Progress::seconds("backing up"));
    // With no argument, value(0) is an empty string, and it is replaced by the path that
    // Backups::intoFolder returns.
    QString made = args.value(0);
    if (args.isEmpty())
        made = Backups::intoFolder(cn);
    else
        Backups::copyTo(cn, made);
    // Finished before printing, so the progress line is wiped before the path appears.
    progress.finish();
    std::printf("%s\n", QFile::encodeName(made).constData());
    return 0;
}

int restore(const QString& catalogue, const QStringList& args)
{
    Adodb::Connection cn;
    open(cn, catalogue);
    Progress progress(Progress::seconds("restoring"));
    // args[0] always exists here, because main's table admits restore only with exactly one
    // argument.
    Backups::restore(cn, args[0]);
    progress.finish();
    std::printf("restored %s from %s\n", QFile::encodeName(catalogue).constData(),
                QFile::encodeName(args[0]).constData());
    return 0;
}

int check(const QString& catalogue, const QStringList&)
{
    Adodb::Connection cn;
    open(cn, catalogue);
    Progress progress(Progress::seconds("checking"));
    const Check::Health health = Check::examine(cn);
    progress.finish();
    if (!health.misfiled.isEmpty()) {
        // Not damage: another program's comparison filed the titles.
        const bool rebuilt = cn.rebuildTextOrder();
        std::printf("%s: filed by another program's title order (not damage); %s\n",
                    health.misfiled.join(QStringLiteral(", ")).toUtf8().constData(),
                    rebuilt ? "put in Cinedex's order" : "Cinedex puts it in its order when it can write the file");
    }
    if (health.problems.isEmpty()) {
        std::printf("ok\n");
        return 0;
    }
    for (const QString& p : health.problems)
        std::printf("%s\n", p.toUtf8().constData());
    // The problems go to standard output, and this count goes to standard error; the exit status
    // is 1.
    Report::message(catalogue, QStringLiteral("%1 problem(s)").arg(health.problems.size()));
    return 1;
}

int exportCsv(const QString& catalogue, const QStringList& args)
{
    // No argument, or "-", means standard output.
    const bool toStdout = args.isEmpty() || args[0] == QLatin1String("-");
    Adodb::Connection cn;
    open(cn, catalogue, true);
    const QString target = toStdout ? QStringLiteral("standard output") : args[0];
    Transfer::ExportResult result;
    // Atomic because the progress thread reads it while the export writes.
    std::atomic<qint64> written = 0;
    Progress progress([&written] { return QStringLiteral("exporting: %1 written").arg(megabytes(written)); });
    // One callback serves both standard output and the descriptor that SafeFile::writeNew hands
    // over; the unnamed second argument is taken and ignored.
    auto writeInto = [&](int fd, const QByteArray& = {}) {
        // A new file as open() makes it: readable by all, as the umask allows.
        if (!toStdout && ::fchmod(fd, 0644 & ~currentUmask()) != 0)
            throw FileError::system(target, errno);
        result = Transfer::exportCsv(cn, [fd, &written, &target](const char* data, size_t size) {
            written += qint64(size);
            // writeAll leaves errno set, so the thrown error names the real cause, and throwing
            // stops Transfer::exportCsv part-way.
            if (!writeAll(fd, data, size))
                throw FileError::system(target, errno);
        });
    };
    try {
        // A new file only, complete or not at all: an existing one (the
        // catalogue itself, say) is never overwritten.
        if (toStdout)
            writeInto(STDOUT_FILENO);
        else
            SafeFile::writeNew(target, writeInto);
    } catch (const RuntimeError& e) {
        // The progress line is finished first, so that it cannot overwrite the failure message.
        progress.finish();
        Report::failure(e, catalogue);
        return 1;
    }
    progress.finish();
    // At most 20 altered movies are named. With 25, twenty lines follow and then "5 more movies
    // written differently"; the exit status is still 0.
    constexpr size_t shown = 20;
    for (size_t i = 0; i < result.altered.size() && i < shown; ++i)
        Report::message(catalogue, QStringLiteral("movie %1 written differently from how it is stored: %2")
                                       .arg(result.altered[i].id)
                                       .arg(result.altered[i].how));
    if (result.altered.size() > shown)
        Report::message(catalogue,
                        QStringLiteral("%1 more movies written differently").arg(result.altered.size() - shown));
    return 0;
}

int importFile(const QString& catalogue, const QStringList& args)
{
    // args[0] always exists, because main admits import only with exactly one argument.
    const bool fromStdin = args[0] == QLatin1String("-");
    const QString source = fromStdin ? QStringLiteral("standard input") : args[0];
    int fd = STDIN_FILENO;
    // Only a descriptor this function opened is closed; standard input is left open.
    const auto closeSource = qScopeGuard([&] {
        if (fd != STDIN_FILENO)
            ::close(fd);
    });
    if (!fromStdin) {
        // A FIFO or a device is never opened (standard input takes a pipe).
        if (const QString kind = SafeFile::notAFile(source); !kind.isEmpty())
            throw FileError(source, kind);
        fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // fd is reset before throwing, so that the guard does not try to close -1.
            fd = STDIN_FILENO;
            throw FileError::system(source, error);
        }
    }
    // Standard input is never sniffed as Jet and is always read as CSV text; kindOf inspects a
    // named file.
    const Jet::Kind kind = fromStdin ? Jet::Kind::Other : Jet::kindOf(source);
    const bool jet = kind == Jet::Kind::Jet;
    // A file that is plainly no CSV is not read as one.
    if (kind == Jet::Kind::DamagedJet || kind == Jet::Kind::Binary) {
        Report::failure(FileError(source, kind == Jet::Kind::DamagedJet
                                              ? QStringLiteral("the Jet file is damaged: its first page is not "
                                                               "that of a Jet database")
                                              : QStringLiteral("the file holds binary data: it is neither CSV "
                                                               "text nor a Jet (Access) database")),
                        catalogue, QStringLiteral("; nothing imported"));
        return 1;
    }
    struct stat st {};
    bool made = false;
    // Only a missing catalogue (ENOENT) is created empty here. Any other stat failure leaves made
    // false, and open() below reports the path.
    if (::stat(QFile::encodeName(catalogue).constData(), &st) != 0 && errno == ENOENT) {
        Schema::createEmpty(catalogue);
        made = true;
    }
    Adodb::Connection cn;
    // A refused import leaves no new empty catalogue behind.
    auto refused = qScopeGuard([&] {
        if (!made)
            return;
        // The working connection is closed first, so that the check below sees the file through a
        // fresh connection.
        if (cn.state())
            cn.Close();
        Adodb::Connection again;
        try {
            open(again, catalogue, true);
            if (again.number("select count(*) from dvd") != 0)
                return;
        } catch (const RuntimeError&) {
            return;
        }
        again.Close();
        QFile::remove(catalogue);
    });
    open(cn, catalogue, true);
    if (jet) {
        // A Jet file takes its own path, and a newly created catalogue is kept only on status 0.
        const int status = JetCommand::import(cn, catalogue, source);
        if (status == 0)
            refused.dismiss();
        return status;
    }
    Csv::Problems problems;
    Transfer::ImportResult result;
    struct stat in {};
    // The size is known only for a regular file. For a pipe it is 0, and progress shows megabytes
    // read instead of a percentage; for a regular file, 200 bytes read of 800 shows "importing:
    // 25%".
    const qint64 size = ::fstat(fd, &in) == 0 && S_ISREG(in.st_mode) ? qint64(in.st_size) : 0;
    std::atomic<qint64> read = 0;
    Progress progress([&read, size] {
        return size > 0 ? QStringLiteral("importing: %1%").arg(read * 100 / size)
                        : QStringLiteral("importing: %1 read").arg(megabytes(read));
    });
    try {
        result = Transfer::importCsv(
            cn,
            [fd, &read, &source](char* buf, qint64 size) -> qint64 {
                for (;;) {
                    const ssize_t n = ::read(fd, buf, size_t(size));
                    if (n >= 0) {
                        read += n;
                        return n;
                    }
                    if (errno != EINTR)
                        throw FileError::system(source, errno);
                }
            },
            problems);
        progress.finish();
    } catch (const FileError& e) {
        // The file read from.
        progress.finish();
        Report::failure(e, catalogue, QStringLiteral("; nothing imported"));
        return 1;
    } catch (const RuntimeError& e) {
        progress.finish();
        Report::failure(e, catalogue, QStringLiteral("; nothing imported from ") + source);
        return 1;
    }
    // Skipped columns are only reported; they do not stop the import.
    if (!result.skippedColumns.isEmpty()) {
        QStringList quoted;
        for (const QString& name : std::as_const(result.skippedColumns))
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        Report::message(source, QStringLiteral("line 1: skipped the columns that are not in the catalogue: ")
                                    + quoted.join(QStringLiteral(", ")));
    }
    // Any problem refuses the whole import: the problems that first() returns are listed, a note
    // follows when count() exceeds them, and the undismissed guard removes a catalogue created
    // here.
    if (problems.any()) {
        for (const Csv::Problem& p : problems.first())
            Report::message(source, QStringLiteral("line %1: %2").arg(p.line).arg(p.text));
        if (problems.count() > qint64(problems.first().size()))
            Report::message(source, QStringLiteral("more problems not shown"));
        Report::message(source, QStringLiteral("nothing imported"));
        return 1;
    }
    // Dismissed only after a clean import, so the new catalogue stays.
    refused.dismiss();
    std::printf("imported %lld movies\n", static_cast<long long>(result.imported));
    return 0;
}

} // namespace Commands
