#pragma once

// The module Globals: the program's one database connection.

#include "store/db/Adodb.h"
#include "controls/ErrorTrap.h"

#include <QString>

#include <memory>

// Holds no object until the main window's load creates it, and none again
// after the main window's close releases it.
extern std::unique_ptr<Adodb::Connection> cnDVD;

// The connection text, with the path of the catalogue beside the program.
QString connectionText();
