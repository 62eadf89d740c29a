// cinedex-catalogue: backup, restore, check, CSV export and import of the
// catalogue beside the tool (or the one named by --catalogue).
#include "catalogue/JetCommand.h"
#include "store/base/RuntimeError.h"
#include "store/db/Adodb.h"
#include "store/catalogue/Backups.h"
#include "store/catalogue/SafeFile.h"
#include "store/catalogue/Transfer.h"
#include "store/db/Schema.h"
#include "store/jet/JetFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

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
    "                     or none; the first line names the columns. A Jet (Access)\n"
    "                     file's table dvd is read directly\n"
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

// A line on standard error, rewritten in place, saying how far the work has
// got once it has taken a second; only when standard error is a terminal,
// and wiped before anything else is printed.
class Progress
{
public:
    explicit Progress(std::function<QString()> text)
    {
        if (!::isatty(STDERR_FILENO))
            return;
        m_thread = std::thread([this, text = std::move(text)] {
            using namespace std::chrono_literals;
            const auto start = std::chrono::steady_clock::now();
            bool shown = false;
            std::unique_lock lock(m_mutex);
            while (!m_done.wait_for(lock, 250ms, [this] { return m_finished; })) {
                if (std::chrono::steady_clock::now() - start < 1s)
                    continue;
                const QByteArray line = "\rcinedex-catalogue: " + text().toUtf8() + "\033[K";
                writeAll(STDERR_FILENO, line.constData(), size_t(line.size()));
                shown = true;
            }
            if (shown)
                writeAll(STDERR_FILENO, "\r\033[K", 4);
        });
    }
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void finish()
    {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

    // "N s" since the start, for work that cannot count.
    static std::function<QString()> seconds(const char* what)
    {
        const auto start = std::chrono::steady_clock::now();
        return [what, start] {
            const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
            return QStringLiteral("%1 (%2 s)").arg(QLatin1String(what)).arg(s.count());
        };
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
};

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

// A failure of the catalogue met while writing another file.
class CatalogueError : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};

void open(Adodb::Connection& cn, const QString& path, bool needsTable = false)
{
    // SQLite's words for a missing file or a folder ("unable to open
    // database file") say neither; these do. A FIFO or a device is never
    // opened: it would hang, or be copied as if it were a catalogue.
    if (const QString kind = SafeFile::notAFile(path); !kind.isEmpty())
        throw RuntimeError(kind);
    // The program's own connection text.
    cn.Open(QStringLiteral("PROVIDER=Microsoft.Jet.OLEDB.4.0;Data Source=") + path
            + QStringLiteral(";Persist Security Info=False"));
    if (needsTable) {
        sqlite3_stmt* st = nullptr;
        const bool found = sqlite3_prepare_v2(cn.handle(),
                                              "select 1 from sqlite_master where type = 'table' and name = 'dvd' collate nocase",
                                              -1, &st, nullptr)
                               == SQLITE_OK
                           && sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        if (!found)
            throw RuntimeError(QStringLiteral("not a catalogue: no table dvd"));
    }
}

int backup(const QString& catalogue, const QStringList& args)
{
    if (args.size() > 1)
        return wrongUsage("backup takes at most one FILE");
    Adodb::Connection cn;
    open(cn, catalogue);
    Progress progress(Progress::seconds("backing up"));
    QString made = args.value(0);
    if (args.isEmpty())
        made = Backups::intoFolder(cn.handle(), catalogue);
    else
        Backups::copyTo(cn.handle(), made);
    progress.finish();
    std::printf("%s\n", QFile::encodeName(made).constData());
    return 0;
}

int restore(const QString& catalogue, const QStringList& args)
{
    if (args.size() != 1)
        return wrongUsage("restore takes one BACKUP");
    Adodb::Connection cn;
    open(cn, catalogue);
    Progress progress(Progress::seconds("restoring"));
    Backups::restore(cn, args[0]);
    progress.finish();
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
    Progress progress(Progress::seconds("checking"));
    const Backups::Health health = Backups::examine(cn.handle());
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
    message(catalogue, QStringLiteral("%1 problem(s)").arg(health.problems.size()));
    return 1;
}

int exportCsv(const QString& catalogue, const QStringList& args)
{
    if (args.size() > 1)
        return wrongUsage("export takes at most one FILE");
    const bool toStdout = args.isEmpty() || args[0] == QLatin1String("-");
    Adodb::Connection cn;
    open(cn, catalogue, true);
    const QString target = toStdout ? QStringLiteral("standard output") : args[0];
    Transfer::ExportResult result;
    std::atomic<qint64> written = 0;
    Progress progress([&written] { return QStringLiteral("exporting: %1 written").arg(megabytes(written)); });
    auto writeInto = [&](int fd, const QByteArray& = {}) {
        // A new file as open() makes it: readable by all, as the umask allows.
        if (!toStdout && ::fchmod(fd, 0644 & ~currentUmask()) != 0)
            throw RuntimeError(errnoText());
        try {
            result = Transfer::exportCsv(cn, [fd, &written](const char* data, size_t size) {
                written += qint64(size);
                return writeAll(fd, data, size);
            });
        } catch (const Transfer::TargetError&) {
            throw;
        } catch (const RuntimeError& e) {
            throw CatalogueError(e.description());
        }
    };
    try {
        // A new file only, complete or not at all: an existing one (the
        // catalogue itself, say) is never overwritten.
        if (toStdout)
            writeInto(STDOUT_FILENO);
        else
            SafeFile::writeNew(target, writeInto);
    } catch (const CatalogueError& e) {
        progress.finish();
        message(catalogue, e.description());
        return 1;
    } catch (const RuntimeError& e) {
        progress.finish();
        message(target, e.description());
        return 1;
    }
    progress.finish();
    constexpr size_t shown = 20;
    for (size_t i = 0; i < result.altered.size() && i < shown; ++i)
        message(catalogue, QStringLiteral("movie %1 written differently from how it is stored: %2")
                               .arg(result.altered[i].id)
                               .arg(result.altered[i].how));
    if (result.altered.size() > shown)
        message(catalogue, QStringLiteral("%1 more movies written differently").arg(result.altered.size() - shown));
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
        // A FIFO or a device is never opened (standard input takes a pipe).
        try {
            if (const QString kind = SafeFile::notAFile(source); !kind.isEmpty()) {
                message(source, kind);
                return 1;
            }
        } catch (const RuntimeError& e) {
            message(source, e.description());
            return 1;
        }
        fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            message(source, errnoText());
            return 1;
        }
    }
    const bool jet = !fromStdin && Jet::isJetFile(source);
    struct stat st {};
    bool made = false;
    if (::stat(QFile::encodeName(catalogue).constData(), &st) != 0 && errno == ENOENT) {
        QString error;
        if (!Schema::createEmptyDatabase(catalogue, &error)) {
            // Its words may name the file already.
            if (error.startsWith(catalogue + QStringLiteral(": ")))
                error = error.mid(catalogue.size() + 2);
            message(catalogue, error);
            return 1;
        }
        made = true;
    }
    Adodb::Connection cn;
    // A refused import leaves no new empty catalogue behind.
    auto refused = qScopeGuard([&] {
        if (!made)
            return;
        if (cn.state())
            cn.Close();
        Adodb::Connection again;
        try {
            open(again, catalogue, true);
            Adodb::RecordSet rs;
            rs.Open(QStringLiteral("select count(*) as n from dvd"), &again, Adodb::adOpenStatic, Adodb::adLockReadOnly);
            if (rs.Fields("n").toString() != QLatin1String("0"))
                return;
        } catch (const RuntimeError&) {
            return;
        }
        again.Close();
        QFile::remove(catalogue);
    });
    open(cn, catalogue, true);
    if (jet) {
        ::close(fd);
        const int status = JetCommand::import(cn, catalogue, source);
        if (status == 0)
            refused.dismiss();
        return status;
    }
    Csv::Problems problems;
    Transfer::ImportResult result;
    struct stat in {};
    const qint64 size = ::fstat(fd, &in) == 0 && S_ISREG(in.st_mode) ? qint64(in.st_size) : 0;
    std::atomic<qint64> read = 0;
    Progress progress([&read, size] {
        return size > 0 ? QStringLiteral("importing: %1%").arg(read * 100 / size)
                        : QStringLiteral("importing: %1 read").arg(megabytes(read));
    });
    try {
        result = Transfer::importCsv(
            cn,
            [fd, &read](char* buf, qint64 size) -> qint64 {
                for (;;) {
                    const ssize_t n = ::read(fd, buf, size_t(size));
                    if (n > 0)
                        read += n;
                    if (n >= 0 || errno != EINTR)
                        return n;
                }
            },
            problems);
        progress.finish();
    } catch (const Transfer::SourceError& e) {
        progress.finish();
        message(source, e.description() + QStringLiteral("; nothing imported"));
        return 1;
    } catch (const RuntimeError& e) {
        progress.finish();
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
    refused.dismiss();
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
