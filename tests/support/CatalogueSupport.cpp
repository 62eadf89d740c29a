/*
 * Drives the catalogue's CSV transfer the way the tool does, and runs the tool as a child process.
 * exportOf and importInto each open a connection of their own through OpenCatalogue, so nothing of
 * a test's own connection is shared. importInto feeds the CSV through a refill callback that hands
 * out at most seven bytes a call and can be made to throw partway. runTool writes all the input,
 * closes the child's standard input and waits, and turns a crash or a time-out into a negative
 * exit code in the ToolRun it returns.
 */
#include "support/CatalogueSupport.h"

#include "store/base/RuntimeError.h"
#include "store/catalogue/Csv.h"
#include "store/catalogue/Transfer.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "missing";
    // The raw digest bytes, not hex text.
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QByteArray exportOf(const QString& path)
{
    OpenCatalogue cn(path);
    QByteArray out;
    // Each chunk the export writes is appended in order, so out holds the whole export once
    // exportCsv returns.
    Transfer::exportCsv(cn, [&](const char* p, size_t n) { out.append(p, qsizetype(n)); });
    return out;
}

QStringList importInto(const QString& path, const QByteArray& csv, qint64* imported, QStringList* skipped,
                       qint64 failAt)
{
    OpenCatalogue cn(path);
    // Bytes handed out so far; the refill lambda captures it by reference and advances it.
    qsizetype at = 0;
    Csv::Problems problems;
    const auto result = Transfer::importCsv(
        cn,
        [&](char* buf, qint64 size) {
            // The check comes before the copy, so the throw lands on the first refill after at has
            // reached failAt. With failAt 10, two reads give 7 bytes each (at becomes 14) and the
            // third throws; with failAt 0 the first read throws.
            if (failAt >= 0 && at >= failAt)
                throw FileError::system(QStringLiteral("the file"), EIO);
            // A few bytes at a time, so that records straddle every refill.
            const qint64 n = std::min<qint64>({size, 7, qint64(csv.size() - at)});
            std::memcpy(buf, csv.constData() + at, size_t(n));
            at += n;
            return n;
        },
        problems);
    if (imported)
        *imported = result.imported;
    if (skipped)
        *skipped = result.skippedColumns;
    QStringList out;
    // Only the problems in problems.first() become text.
    for (const Csv::Problem& p : problems.first())
        out << QStringLiteral("line %1: %2").arg(p.line).arg(p.text);
    return out;
}

char* toString(const ToolRun& run)
{
    // QTest::toString allocates the string; QCOMPARE frees it after printing.
    return QTest::toString(QStringLiteral("exit %1, out \"%2\", err \"%3\"")
                               .arg(run.exitCode)
                               .arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err)));
}

ToolRun runTool(const QStringList& args, const QByteArray& input, const QString& program,
                const std::function<void()>& inChild)
{
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(program.isEmpty() ? QStringLiteral(CATALOGUE_TOOL) : program, args);
    // Closing the write channel gives the child end of input; a tool that reads standard input to
    // its end would otherwise wait until the time-out.
    p.write(input);
    p.closeWriteChannel();
    // After 60 s the child is killed and given 10 s more; the result is -2 either way, with a note
    // appended to err.
    if (!p.waitForFinished(60000)) {
        p.kill();
        const bool ended = p.waitForFinished(10000);
        return {-2, p.readAllStandardOutput(),
                p.readAllStandardError() + (ended ? "\n(killed after a minute)" : "\n(could not be killed)")};
    }
    // A crash reports -1 whatever exitCode() holds.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}
