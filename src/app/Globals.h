#pragma once

// The module Globals: the program's one database connection.

#include "store/db/Adodb.h"
#include "store/base/RuntimeError.h"

#include <QString>

#include <memory>

// Holds no object until the main window's load creates it, and none again
// after the main window's close releases it.
extern std::unique_ptr<Adodb::Connection> cnDVD;

// The connection text, with the path of the catalogue beside the program.
QString connectionText();

// The object a variable holds; using a variable that holds nothing fails as
// "Object variable or With block variable not set" (error 91).
template<class T>
T& object(const std::unique_ptr<T>& variable)
{
    if (!variable)
        throw Err::objectNotSet();
    return *variable;
}
