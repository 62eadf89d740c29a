#pragma once

// The commands of cinedex-catalogue, each given the catalogue's path and the
// arguments after its name, as many as main's table allows; each returns the
// exit status. Failures they do
// not report themselves are thrown (RuntimeError, FileError) for main to
// report.

#include <QString>
#include <QStringList>

namespace Commands {

int backup(const QString& catalogue, const QStringList& args);
int restore(const QString& catalogue, const QStringList& args);
int check(const QString& catalogue, const QStringList& args);
int exportCsv(const QString& catalogue, const QStringList& args);
int importFile(const QString& catalogue, const QStringList& args);

} // namespace Commands
