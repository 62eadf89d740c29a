#include "app/JetConversion.h"

#include "store/base/RuntimeError.h"
#include "store/catalogue/SafeFile.h"
#include "store/db/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JetConversion {

namespace {

constexpr int defaultTimeLimitMs = 60000;

QString& toolOverride()
{
    static QString path;
    return path;
}

int& timeLimitOverride()
{
    static int ms = 0;
    return ms;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

void removeCatalogue(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
    ::unlink(QFile::encodeName(path + QStringLiteral("-journal")).constData());
}

// What a conversion killed on its way left under a temporary name, once it
// has not been written to for an hour (another may be under way).
void removeLeftovers(const QString& folder, const QString& base)
{
    SafeFile::removeAbandoned(folder, QRegularExpression(QStringLiteral("^\\.") + QRegularExpression::escape(base)
                                                         + QStringLiteral("-convert-[a-z0-9]{6}\\.mdb(-journal)?$")));
}

// An empty catalogue under a new name in folder, for the tool to fill.
QString newTemporaryCatalogue(const QString& folder, const QString& base)
{
    // The temporary file's name means nothing to the user; the folder does.
    QString why = systemText(EEXIST);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix += QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::global()->bounded(36)]);
        const QString path = folder + QStringLiteral("/.") + base + QStringLiteral("-convert-") + suffix
                             + QStringLiteral(".mdb");
        if (exists(QFile::encodeName(path)) || exists(QFile::encodeName(path + QStringLiteral("-journal"))))
            continue;
        try {
            Schema::createEmpty(path);
            return path;
        } catch (const FileError& e) {
            why = e.reason();
            if (e.systemError() != EEXIST)
                break;
        } catch (const RuntimeError& e) {
            why = e.description();
            break;
        }
    }
    throw RuntimeError(QStringLiteral("the folder %1 cannot be written: %2").arg(folder, why));
}

// The tool's failures as it gives them on standard output when asked
// (CINEDEX_CATALOGUE_REASONS, see src/catalogue/Report.h): lines of three
// fields, the role of the file a failure is about and its reason. The new
// catalogue is called what it is; the Jet file is what the user was asked
// about, so its reasons stand alone.
QString toolReason(const QByteArray& reasonLines)
{
    QStringList reasons;
    for (const QByteArray& line : reasonLines.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3 || fields[0] != "failed")
            continue;
        const QString reason = QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2));
        reasons << (fields[1] == "catalogue" ? QStringLiteral("the new catalogue: ") + reason : reason);
    }
    return reasons.join(QStringLiteral("; "));
}

// Runs the tool to fill the new catalogue from the Jet file; the reason
// when it fails.
QString fill(const QString& temporary, const QString& jetFile)
{
    QProcess process;
    process.setProgram(tool());
    process.setArguments({QStringLiteral("--catalogue"), temporary, QStringLiteral("import"), jetFile});
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CINEDEX_CATALOGUE_REASONS"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // The tool ends with the program, should the program be killed (also
    // before the tool has started).
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    process.start();
    if (!process.waitForStarted(-1))
        return QStringLiteral("the catalogue tool %1 cannot be started: %2").arg(tool(), process.errorString());
    if (!process.waitForFinished(timeLimitMs())) {
        process.kill();
        // Killed: it ends at once, unless the system cannot end it at all.
        if (!process.waitForFinished(-1))
            return QStringLiteral("reading it took longer than %1 seconds, and the catalogue tool %2 could not be "
                                  "stopped")
                .arg(timeLimitMs() / 1000.0)
                .arg(tool());
        return QStringLiteral("reading it took longer than %1 seconds").arg(timeLimitMs() / 1000.0);
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("the Jet file could not be read (the catalogue tool stopped)");
    if (process.exitCode() != 0) {
        const QString reason = toolReason(process.readAllStandardOutput());
        return reason.isEmpty() ? QStringLiteral("the Jet file could not be read") : reason;
    }
    return QString();
}

void copyInto(int fd, const QString& from)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw RuntimeError(systemText(errno));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(in);
            throw RuntimeError(systemText(error));
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int error = w < 0 ? errno : ENOSPC;
                ::close(in);
                throw RuntimeError(systemText(error));
            }
            done += w;
        }
    }
    ::close(in);
}

// Gives the Jet file a second name, `wanted` or with -2, -3... before its
// extension when that is taken; returns the name given.
QString keep(const QString& jetFile, const QString& wanted)
{
    const QFileInfo info(wanted);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? wanted : stem + QStringLiteral("-%1").arg(n) + extension;
        const QByteArray native = QFile::encodeName(name);
        if (::link(QFile::encodeName(jetFile).constData(), native.constData()) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP && errno != ENOSYS)
            throw RuntimeError(QStringLiteral("it cannot be kept as %1: %2").arg(name, systemText(errno)));
        // A file system without hard links: a copy, synced, under the name.
        if (exists(native))
            continue;
        try {
            SafeFile::writeNew(name, [&](int fd, const QByteArray&) { copyInto(fd, jetFile); });
        } catch (const FileError& e) {
            throw RuntimeError(QStringLiteral("it cannot be kept as %1: %2").arg(name, e.reason()));
        }
        return name;
    }
    throw RuntimeError(QStringLiteral("it cannot be kept as %1: %2").arg(wanted, systemText(EEXIST)));
}

} // namespace

QString keptName(const QString& catalogue, const QDateTime& when)
{
    const QFileInfo info(catalogue);
    return info.completeBaseName() + QStringLiteral("-jet-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + QStringLiteral(".mdb");
}

Outcome convert(const QString& catalogue, const QString& keptName)
{
    Outcome outcome;
    // Through a symbolic link, the file it names is converted where it is.
    const QFileInfo link(catalogue);
    const QString jetFile = link.canonicalFilePath().isEmpty() ? link.absoluteFilePath() : link.canonicalFilePath();
    const QFileInfo info(jetFile);
    const QString folder = info.absolutePath();
    QString temporary;
    QString kept;
    try {
        removeLeftovers(folder, info.completeBaseName());
        temporary = newTemporaryCatalogue(folder, info.completeBaseName());
        const QString reason = fill(temporary, jetFile);
        if (!reason.isEmpty())
            throw RuntimeError(reason);
        kept = keep(jetFile, folder + QLatin1Char('/') + keptName);
        SafeFile::syncFolder(folder);
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(jetFile).constData()) != 0)
            throw RuntimeError(QStringLiteral("the new catalogue cannot take its name: %1").arg(systemText(errno)));
    } catch (const RuntimeError& e) {
        if (!temporary.isEmpty())
            removeCatalogue(temporary);
        if (!kept.isEmpty())
            ::unlink(QFile::encodeName(kept).constData());
        outcome.error = e.description();
        return outcome;
    }
    try {
        SafeFile::syncFolder(folder);
    } catch (const RuntimeError&) {
        // Renamed already: the names reach the disk with the system's next sync.
    }
    outcome.converted = true;
    outcome.keptAs = kept;
    return outcome;
}

QString tool()
{
    if (!toolOverride().isEmpty())
        return toolOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/cinedex-catalogue");
}

void setTool(const QString& path)
{
    toolOverride() = path;
}

int timeLimitMs()
{
    return timeLimitOverride() > 0 ? timeLimitOverride() : defaultTimeLimitMs;
}

void setTimeLimitMs(int ms)
{
    timeLimitOverride() = ms;
}

} // namespace JetConversion
