// Copy Database To Excel.
#include "app/Form1.h"
#include "export/Yield.h"
#include "platform/Automation.h"
#include "platform/ListView.h"
#include "platform/MsgBox.h"
#include "platform/core/RuntimeError.h"

#include <QPointer>

#include <vector>

namespace {

void notInstalled()
{
    MsgBox::Show(QStringLiteral(
        "Excel is not installed on this computer. You need to have it installed to use this feature."));
}

} // namespace

void Form1::PushButton3_Click()
{
    // The command's own trap: every failure ends it with the one message.
    try {
        {
            const std::shared_ptr<Automation::Application> probe =
                Automation::CreateObject(QStringLiteral("Excel.Application"));
            if (!probe) {
                notInstalled();
                return;
            }
        } // the probe is released at once

        // The list may go away while the window system runs; rows taken
        // below fail with "Index out of bounds" once it is refilled.
        const QPointer<ListView> list(ListView1);
        const auto view = [&list]() -> ListView& {
            if (!list)
                throw Err::objectNotSet();
            return *list;
        };
        if (!(view().listItems().Count() > 0))
            return;

        const std::shared_ptr<Automation::Application> app =
            Automation::CreateObject(QStringLiteral("Excel.Application"));
        if (!app)
            throw Err::objectNotSet();
        const std::shared_ptr<Automation::Workbook> book = app->Workbooks().Add();
        if (!book)
            throw Err::objectNotSet();
        app->setVisible(true);

        Yielder yield;
        int sheetColumn = 1;
        const int headings = view().columnHeaders().Count();
        for (int k = 1; k <= headings; ++k) {
            yield();
            book->ActiveSheet()->Cells(1, sheetColumn)->setValue(view().columnHeaders().Text(k));
            ++sheetColumn;
        }

        int sheetRow = 2;
        const int rows = view().listItems().Count();
        std::vector<ListItem> items;
        items.reserve(size_t(rows));
        for (int r = 1; r <= rows; ++r)
            items.push_back(view().listItems()(r));
        for (int r = 1; r <= rows; ++r) {
            yield();
            (void)view();
            const ListItem& item = items[size_t(r - 1)];
            if (item.Checked()) {
                sheetColumn = 1;
                const int columns = view().columnHeaders().Count();
                for (int c = 1; c <= columns; ++c) {
                    yield();
                    (void)view();
                    const QString value = c == 1 ? item.Text() : item.SubItems(c - 1).remove(QLatin1Char('='));
                    book->ActiveSheet()->Cells(sheetRow, sheetColumn)->setValue(value);
                    ++sheetColumn;
                }
            }
            ++sheetRow;
        }

        book->ActiveSheet()->Columns()->Autofit();
    } catch (...) {
        notInstalled();
    }
}
