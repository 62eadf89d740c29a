#include "catalogue/JetCommand.h"

#include "store/db/Adodb.h"
#include "store/jet/JetImport.h"

#include <QFile>

#include <cstdio>


namespace JetCommand {

namespace {

void message(const QString& file, const QString& text)
{
    std::fprintf(stderr, "cinedex-catalogue: %s: %s\n", QFile::encodeName(file).constData(), text.toUtf8().constData());
}

} // namespace

int import(Adodb::Connection& cn, const QString& catalogue, const QString& jetFile)
{
    Jet::ImportResult result;
    try {
        result = Jet::importInto(cn, jetFile);
    } catch (const Jet::SourceError& e) {
        message(jetFile, e.description() + QStringLiteral("; nothing imported"));
        return 1;
    } catch (const RuntimeError& e) {
        message(catalogue, e.description() + QStringLiteral("; nothing imported from ") + jetFile);
        return 1;
    }
    if (!result.skippedColumns.isEmpty()) {
        QStringList quoted;
        for (const QString& name : std::as_const(result.skippedColumns))
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        message(jetFile, QStringLiteral("skipped the columns that are not in the catalogue: ")
                             + quoted.join(QStringLiteral(", ")));
    }
    std::printf("imported %lld movies%s\n", static_cast<long long>(result.imported),
                result.idsKept ? " with their ids" : "");
    return 0;
}

} // namespace JetCommand
