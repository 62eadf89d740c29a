#pragma once

#include <QString>

// cinedex-catalogue import of a Jet (Access) database.
namespace JetCommand {

// Adds the movies of the Jet file's table dvd to the catalogue, making an
// empty catalogue first when there is none. Returns the exit status;
// messages go to standard error, each naming its file.
int import(const QString& catalogue, const QString& jetFile);

} // namespace JetCommand
