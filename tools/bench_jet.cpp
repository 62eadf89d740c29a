// cinedex-bench-jet [RUNS [FOLDER]]: times the conversion of a Jet catalogue
// at start-up (the 3,000-movie test file; default 5 runs, in a temporary
// folder or under FOLDER) next to two floors measured in the same run:
//
//   start    running the catalogue tool to print its help (a process start)
//   read     mdb-export of the same table to /dev/null (the same library
//            reading every row, in one process), when mdbtools is installed
//
// and, as a part of the conversion, the tool's import into a new catalogue.
#include "app/JetConversion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double timeProcess(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/cinedex-bench-jet-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/cinedex-bench-jet-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder\n");
        return 1;
    }
    JetConversion::setTool(QStringLiteral(CATALOGUE_TOOL));
    const QString jet = QStringLiteral(JET_FILE);
    const QString exporter = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    std::vector<double> convert, start, read, import;
    for (int i = 0; i < runs; ++i) {
        const QString folder = dir.filePath(QString::number(i));
        QDir().mkpath(folder);
        const QString catalogue = folder + QStringLiteral("/dbDVD.mdb");
        QFile::copy(jet, catalogue);
        QElapsedTimer t;
        t.start();
        const JetConversion::Outcome outcome =
            JetConversion::convert(catalogue, JetConversion::keptName(catalogue, QDateTime::currentDateTime()));
        convert.push_back(t.nsecsElapsed() / 1e6);
        if (!outcome.converted) {
            std::fprintf(stderr, "conversion failed: %s\n", qPrintable(outcome.error));
            return 1;
        }
        import.push_back(timeProcess(QStringLiteral(CATALOGUE_TOOL),
                                     {QStringLiteral("--catalogue"), folder + QStringLiteral("/new.mdb"),
                                      QStringLiteral("import"), jet}));
        start.push_back(timeProcess(QStringLiteral(CATALOGUE_TOOL), {QStringLiteral("--help")}));
        if (!exporter.isEmpty())
            read.push_back(timeProcess(exporter, {jet, QStringLiteral("dvd")}));
    }
    std::printf("3,000-movie Jet file, %d runs, medians (ms):\n", runs);
    std::printf("  floor: start the tool      %8.1f\n", median(start));
    if (!read.empty())
        std::printf("  floor: mdb-export the table %7.1f\n", median(read));
    std::printf("  the tool's import alone    %8.1f\n", median(import));
    std::printf("  conversion at start-up     %8.1f\n", median(convert));
    return 0;
}
