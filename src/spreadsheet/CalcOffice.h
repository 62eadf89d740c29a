#pragma once

// "Excel.Application" on this platform: LibreOffice Calc, through the
// spreadsheet plugin (SpreadsheetPlugin.h).
//
// The plugin's calls block until LibreOffice answers, so they run on a worker
// thread of their own while the window thread waits in a local event loop:
// the windows repaint and take clicks meanwhile, and a LibreOffice that
// stops answering costs a time-out and the usual failure, not a frozen
// program.
//
// Cells are gathered and sent in blocks, a few times a second, so the user
// watches the sheet fill without paying a round trip per cell. A failed block
// makes the next call fail.

#include "spreadsheet/Automation.h"

#include <QString>

#include <memory>

namespace CalcOffice {

struct Settings
{
    QString soffice;          // empty: soffice on the PATH, else LibreOffice's usual place
    QString userInstallation; // a file URL; empty: the user's own profile
    bool headless = false;    // no windows (tests, benchmark)
    int startTimeoutMs = 30000;
    int callTimeoutMs = 60000;
    QString plugin;           // empty: the plugin built with the program, or beside it
    int flushIntervalMs = 150;
};
Settings settings();
void setSettings(const Settings& settings);

// The application object; null when LibreOffice cannot be reached.
std::shared_ptr<Automation::Application> createApplication();

// What the office holds is read back by tests and the benchmark through
// tests/support/Inspect.h.

} // namespace CalcOffice
