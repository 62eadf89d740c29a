#pragma once

#include "editor/Form2.h"

#include <QString>

class ListView;
namespace Adodb {
class Connection;
}

// The module modDVD: filling a list from the catalogue, loading one movie
// into the editor.
void listDVD(ListView* list, Adodb::Connection* connection);
void loadDVD(QString id, const Editing& editing);
