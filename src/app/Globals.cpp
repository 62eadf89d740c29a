/*
 * Defines the shared connection cnDVD and builds its connection text from the catalogue path.
 */
#include "app/Globals.h"

#include "store/base/Paths.h"

std::unique_ptr<Adodb::Connection> cnDVD;

QString connectionText()
{
    return Adodb::connectionText(Paths::catalogue());
}
