/*
 * Runs the catalogue's deletions: one movie by id, or every movie after a backup copy made inside
 * a transaction, so a copy that throws leaves the rows in place.
 */
#include "store/catalogue/Removal.h"

#include "store/catalogue/Backups.h"
#include "store/db/Adodb.h"

namespace Removal {

void deleteMovie(Adodb::Connection& catalogue, const QString& id)
{
    catalogue.Execute(QStringLiteral("delete from dvd where id=") + id);
}

void clearWithBackup(Adodb::Connection& catalogue,
                     const std::function<void(const std::function<void()>& copy)>& whileCopying)
{
    Adodb::Transaction transaction(catalogue);
    whileCopying([&] { Backups::intoFolder(catalogue.path()); });
    catalogue.Execute(QStringLiteral("delete from [dvd]"));
    transaction.commit();
}

} // namespace Removal
