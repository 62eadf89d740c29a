/*
 * Imports a Jet file's movies into an open catalogue and turns the result into an exit status.
 * Failures go through Report, and successes are printed on standard output.
 */
#include "catalogue/JetCommand.h"

#include "catalogue/Report.h"
#include "store/db/Adodb.h"
#include "store/jet/JetImport.h"

#include <cstdio>

namespace JetCommand {

int import(Adodb::Connection& cn, const QString& catalogue, const QString& jetFile)
{
    Jet::ImportResult result;
    try {
        result = Jet::importInto(cn, jetFile);
    } catch (const FileError& e) {
        // The Jet file.
        Report::failure(e, catalogue, QStringLiteral("; nothing imported"));
        return 1;
    } catch (const RuntimeError& e) {
        // Report::failure attributes this error to the catalogue, so the Jet file is named in the
        // text.
        Report::failure(e, catalogue, QStringLiteral("; nothing imported from ") + jetFile);
        return 1;
    }
    if (!result.skippedColumns.isEmpty()) {
        QStringList quoted;
        for (const QString& name : std::as_const(result.skippedColumns))
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        Report::message(jetFile, QStringLiteral("skipped the columns that are not in the catalogue: ")
                                     + quoted.join(QStringLiteral(", ")));
    }
    // The suffix appears only when the import kept the Jet file's ids.
    std::printf("imported %lld movies%s\n", static_cast<long long>(result.imported),
                result.idsKept ? " with their ids" : "");
    return 0;
}

} // namespace JetCommand
