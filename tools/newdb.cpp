// cinedex-newdb PATH: creates an empty catalogue at PATH. An existing file is
// never touched; the tool then says so and fails.
#include "store/db/Schema.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cinedex-newdb PATH\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QString error;
    if (!Schema::createEmptyDatabase(path, &error)) {
        std::fprintf(stderr, "cinedex-newdb: not created: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("created %s\n", path.toLocal8Bit().constData());
    return 0;
}
