#include "catalogue/JetCommand.h"

#include "platform/core/Adodb.h"
#include "store/db/Schema.h"
#include "store/jet/JetImport.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace JetCommand {

namespace {

void message(const QString& file, const QString& text)
{
    std::fprintf(stderr, "cinedex-catalogue: %s: %s\n", QFile::encodeName(file).constData(), text.toUtf8().constData());
}

} // namespace

int import(const QString& catalogue, const QString& jetFile)
{
    const QByteArray native = QFile::encodeName(catalogue);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        if (errno != ENOENT) {
            message(catalogue, QString::fromLocal8Bit(std::strerror(errno)));
            return 1;
        }
        QString error;
        if (!Schema::createEmptyDatabase(catalogue, &error)) {
            if (error.startsWith(catalogue + QStringLiteral(": ")))
                error = error.mid(catalogue.size() + 2);
            message(catalogue, error);
            return 1;
        }
    } else if (S_ISDIR(st.st_mode)) {
        message(catalogue, QString::fromLocal8Bit(std::strerror(EISDIR)));
        return 1;
    }
    Jet::ImportResult result;
    try {
        Adodb::Connection cn;
        cn.Open(QStringLiteral("PROVIDER=Microsoft.Jet.OLEDB.4.0;Data Source=") + catalogue
                + QStringLiteral(";Persist Security Info=False"));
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
