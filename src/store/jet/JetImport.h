#pragma once

// The movies of a Jet (Access) database's table dvd into the catalogue.

#include "store/base/RuntimeError.h"

#include <QString>
#include <QStringList>

namespace Adodb {
class Connection;
}

namespace Jet {

struct ImportResult
{
    qint64 imported = 0;
    bool idsKept = false;
    QStringList skippedColumns; // column names that match no field
};

// Adds every row of the Jet file's table dvd in one transaction, all or
// none. Columns are matched by field name or the list's caption, without
// regard to case or surrounding spaces; others are skipped. Values come over
// as stored, a Null as a Null. Into a catalogue that has never held a movie
// the rows keep their ids; otherwise each gets a new one. Throws FileError
// naming jetFile for what is wrong with the Jet file, RuntimeError for the
// catalogue's failures; nothing is changed then.
ImportResult importInto(Adodb::Connection& catalogue, const QString& jetFile);

} // namespace Jet
