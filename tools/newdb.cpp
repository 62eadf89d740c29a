// cinedex-newdb PATH: creates an empty catalogue at PATH. An existing file is
// never touched; the tool then says so and fails.
#include "store/db/Schema.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString arg = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
        std::printf("usage: cinedex-newdb PATH\nCreates an empty catalogue at PATH; never touches an existing file.\n");
        return 0;
    }
    // A name beginning with '-' is taken for an option, not a file to create
    // (./-name still makes one).
    if (argc != 2 || arg.startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: cinedex-newdb PATH\n");
        return 2;
    }
    const QString& path = arg;
    QString error;
    if (!Schema::createEmptyDatabase(path, &error)) {
        std::fprintf(stderr, "cinedex-newdb: not created: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("created %s\n", path.toLocal8Bit().constData());
    return 0;
}
