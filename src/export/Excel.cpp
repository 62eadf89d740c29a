/*
 * Copies a list's column headings into the first row of a new, visible Excel sheet and each ticked
 * row beneath them, through automation. The list is read through a ListWatch, so after any yield
 * it throws if the list was destroyed or refilled. That throw, like any other failure, reaches the
 * catch-all and shows the one not-installed message.
 */
#include "export/Exports.h"
#include "export/ListWatch.h"
#include "export/Yield.h"
#include "spreadsheet/Automation.h"
#include "list/ListView.h"
#include "controls/MsgBox.h"

namespace {

void notInstalled()
{
    MsgBox::Show(QStringLiteral(
        "Excel is not installed on this computer. You need to have it installed to use this feature."));
}

} // namespace

void Export::CopyCheckedToExcel(ListView* listView)
{
    // The command's own trap: every failure ends it with the one message.
    try {
        const ListWatch view(listView);

        {
            // This instance only tests whether Excel can be created and is released at once. The
            // empty-list check comes after it, so an empty list still gets the message when Excel
            // is missing, and otherwise returns without opening anything.
            const std::shared_ptr<Automation::Application> probe =
                Automation::CreateObject(QStringLiteral("Excel.Application"));
            if (!probe) {
                notInstalled();
                return;
            }
        } // the probe is released at once

        if (!(view().listItems().Count() > 0))
            return;

        const std::shared_ptr<Automation::Application> app =
            Automation::CreateObject(QStringLiteral("Excel.Application"));
        if (!app)
            throw Err::objectNotSet();
        const std::shared_ptr<Automation::Workbook> book = app->Workbooks().Add();
        if (!book)
            throw Err::objectNotSet();
        (void)view();
        app->setVisible(true);

        Yielder yield;
        int sheetColumn = 1;
        const int headings = view().columnHeaders().Count();
        for (int k = 1; k <= headings; ++k) {
            yield();
            const QString heading = view().columnHeaders().Text(k);
            book->ActiveSheet()->Cells(1, sheetColumn)->setValue(heading);
            ++sheetColumn;
        }

        int sheetRow = 2;
        const int rows = view().listItems().Count();
        // sheetRow advances for every list row, ticked or not, so ticked rows 1 and 3 land on
        // sheet rows 2 and 4.
        for (int r = 1; r <= rows; ++r) {
            yield();
            const ListItem item = view().listItems()(r);
            if (item.Checked()) {
                sheetColumn = 1;
                const int columns = view().columnHeaders().Count();
                for (int c = 1; c <= columns; ++c) {
                    yield();
                    // Every '=' is removed from subitem texts but not from the first column's
                    // text; a subitem "=5" is written as "5".
                    const QString value = c == 1 ? item.Text() : item.SubItems(c - 1).remove(QLatin1Char('='));
                    book->ActiveSheet()->Cells(sheetRow, sheetColumn)->setValue(value);
                    ++sheetColumn;
                }
            }
            ++sheetRow;
        }

        (void)view();
        book->ActiveSheet()->Columns()->Autofit();
    } catch (...) {
        notInstalled();
    }
}
