#pragma once

// Loading the spreadsheet plugin.

#include "spreadsheet/SpreadsheetPlugin.h"

#include <QString>

namespace CalcOffice {

// The plugin's entry point: the one named by chosen, else the one installed
// beside the program, else, for a program inside the build tree, the one it
// was built with. Null when none loads.
SpreadsheetPlugin::EntryPoint loadPlugin(const QString& chosen);

// Another entry point of the plugin loaded by loadPlugin, or null.
void* pluginSymbol(const QString& chosen, const char* name);

} // namespace CalcOffice
