#pragma once

#include <QString>

namespace Adodb {
class Connection;
}

// cinedex-catalogue import of a Jet (Access) database.
namespace JetCommand {

// Adds the movies of the Jet file's table dvd to the open catalogue cn (at
// path catalogue). Returns the exit status; messages go to standard error,
// each naming its file.
int import(Adodb::Connection& cn, const QString& catalogue, const QString& jetFile);

} // namespace JetCommand
