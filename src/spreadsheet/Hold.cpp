/*
 * Counts live Hold objects in one static counter. When the last one is destroyed, a zero-delay
 * timer waits until the event loop runs again and then posts releaseOffice to the office, unless
 * that office is stuck.
 */
#include "spreadsheet/Hold.h"

#include "spreadsheet/Office.h"

#include <QCoreApplication>
#include <QTimer>

namespace CalcOffice {

namespace {

int& holds()
{
    static int n = 0;
    return n;
}

} // namespace

Hold::Hold()
{
    ++holds();
}

Hold::~Hold()
{
    if (--holds() == 0 && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            Office* o = existingOffice();
            // Checked again here because a Hold made before the timer fired keeps the office.
            if (holds() == 0 && o && !o->stuck())
                o->post(
                    [](SpreadsheetPlugin::Session& s, std::string&) {
                        s.releaseOffice();
                        return true;
                    },
                    {});
        });
}

} // namespace CalcOffice
