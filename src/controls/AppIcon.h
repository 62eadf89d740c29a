#pragma once

#include <QIcon>

// The program's own icon, shown by the main window and the editor.
QIcon programIcon();
