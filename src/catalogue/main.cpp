// cinedex-catalogue: backup, restore, check, CSV export and import of the
// user's catalogue, as Cinedex finds it (or the one named by --catalogue).
#include "catalogue/Commands.h"
#include "catalogue/Report.h"
#include "store/base/Paths.h"
#include "store/db/Schema.h"
#include "store/base/RuntimeError.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

// The commands (their usage is in Report::usage): the name typed, how many
// arguments may follow it, what is said when they do not fit, and what runs
// it with the catalogue's path and those arguments.
struct Command
{
    const char* name;
    qsizetype fewest, most;
    const char* wrongUsage;
    int (*run)(const QString& catalogue, const QStringList& args);
};

constexpr Command commands[] = {
    {"backup", 0, 1, "backup takes at most one FILE", Commands::backup},
    {"restore", 1, 1, "restore takes one BACKUP", Commands::restore},
    {"check", 0, 0, "check takes no argument", Commands::check},
    {"export", 0, 1, "export takes at most one FILE", Commands::exportCsv},
    {"import", 1, 1, "import takes one FILE, or - for standard input", Commands::importFile},
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);

    // Options may stand anywhere; the first other word is the command.
    QString catalogue;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(Report::usage, stdout);
            return 0;
        }
        if (a == QLatin1String("--catalogue")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return Report::wrongUsage("--catalogue needs a FILE");
            catalogue = args[++i];
        } else if (a.startsWith(QLatin1String("--catalogue="))) {
            catalogue = a.mid(12);
            if (catalogue.isEmpty())
                return Report::wrongUsage("--catalogue needs a FILE");
        } else if (a.startsWith(QLatin1String("--"))) {
            return Report::wrongUsage("unknown option");
        } else {
            rest << a;
        }
    }
    if (rest.isEmpty())
        return Report::wrongUsage("no command");
    if (catalogue.isEmpty()) {
        Schema::makeUserFolder(); // as Cinedex does at a user's first start
        catalogue = Paths::catalogue();
    }
    const QString name = rest.takeFirst();

    for (const Command& command : commands) {
        if (name != QLatin1String(command.name))
            continue;
        if (rest.size() < command.fewest || rest.size() > command.most)
            return Report::wrongUsage(command.wrongUsage);
        try {
            return command.run(catalogue, rest);
        } catch (const RuntimeError& e) {
            Report::failure(e, catalogue);
            return 1;
        }
    }
    return Report::wrongUsage("unknown command");
}
