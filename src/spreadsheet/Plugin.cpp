#include "spreadsheet/Plugin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace CalcOffice {

void* pluginSymbol(const QString& chosen, const char* name)
{
    QStringList candidates;
    if (!chosen.isEmpty()) {
        candidates << chosen;
    } else {
        const QString folder = QCoreApplication::applicationDirPath();
        candidates << folder + QStringLiteral("/cinedex-calc.so");
#ifdef CINEDEX_CALC_PLUGIN
        // The one built with the program, for the programs inside its build
        // tree only: an installed program never loads a library from the
        // folder it was built in.
        const QString built = QStringLiteral(CINEDEX_CALC_PLUGIN);
        const QString buildTree = QFileInfo(built).path();
        if (folder == buildTree || folder.startsWith(buildTree + QLatin1Char('/')))
            candidates << built;
#endif
    }
    for (const QString& path : candidates) {
        // Loaded for good: its threads and UNO's stay until the end.
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        // The first library that is a plugin answers, so that every entry
        // point comes from the same one.
        if (library.resolve(SpreadsheetPlugin::kEntryPoint))
            return reinterpret_cast<void*>(library.resolve(name));
    }
    return nullptr;
}

SpreadsheetPlugin::EntryPoint loadPlugin(const QString& chosen)
{
    return reinterpret_cast<SpreadsheetPlugin::EntryPoint>(pluginSymbol(chosen, SpreadsheetPlugin::kEntryPoint));
}

} // namespace CalcOffice
