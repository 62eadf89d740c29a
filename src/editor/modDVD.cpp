#include "editor/modDVD.h"

#include "controls/ErrorTrap.h"
#include "controls/Pointer.h"
#include "list/ListView.h"
#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "store/db/TitleOrder.h"

#include <QLineEdit>

#include <array>
#include <optional>

namespace {

// The eight fields' names, as record sets look them up.
const std::array<QString, Columns::fieldCount>& fieldNames()
{
    static const std::array<QString, Columns::fieldCount> names = [] {
        std::array<QString, Columns::fieldCount> n;
        for (size_t i = 0; i < n.size(); ++i)
            n[i] = QLatin1String(Columns::fields[i].field);
        return n;
    }();
    return names;
}

} // namespace

void listDVD(ListView* list, Adodb::Connection* connection)
{
    Trap trap("in Reelkeep11/7/2013.modDVD.listDVD ");
    std::unique_ptr<Adodb::RecordSet> rs;
    if (!list)
        throw Err::objectNotSet();
    // The pointer of the window the list is on.
    QWidget* form = list->window();
    ListItems& items = list->listItems();
    const auto& fields = fieldNames();

    trap.line(100, [&] { rs = std::make_unique<Adodb::RecordSet>(); });
    trap.line(102, [&] { Pointer::set(form, Pointer::vbHourglass); });
    const auto fill = [&] {
        trap.line(104, [&] { items.Clear(); });
        trap.line(106, [&] {
            object(rs).Open(QStringLiteral("select * from dvd order by title"), connection, Adodb::adOpenStatic,
                            Adodb::adLockReadOnly);
        });
        while (trap.loopTest(114, [&] { return !object(rs).Eof(); })) {
            std::optional<ListItem> item;
            trap.line(116, [&] { item = items.Add(rs->Fields(u"id").utf8()); });
            for (size_t i = 0; i < fields.size(); ++i)
                trap.line(118 + 2 * int(i), [&] { object(item).setSubItem(int(i) + 1, rs->Fields(fields[i]).utf8()); });
            trap.line(134, [&] { rs->MoveNext(); });
        }
        const bool outOfOrder = rs && rs->outOfOrder();
        trap.line(136, [&] {
            if (object(rs).state() != 0)
                rs->Close();
        });
        return outOfOrder && rs->state() == 0;
    };
    // Rows that come out of title order were read through an index another
    // program filed by its own comparison. It is rebuilt with ours and the
    // list filled once more; a file that cannot be written at once keeps the
    // order it has.
    TitleOrder::readInOrder(connection, fill, [](bool rebuilt) { return rebuilt; });
    trap.line(138, [&] { Pointer::set(form, Pointer::vbDefault); });
}

void loadDVD(QString id, const Editing& editing)
{
    Trap trap("in Reelkeep11/7/2013.modDVD.loadDVD ");
    std::unique_ptr<Adodb::RecordSet> rs;

    trap.line(100, [&] { rs = std::make_unique<Adodb::RecordSet>(); });
    trap.line(102, [&] {
        object(rs).Open(QStringLiteral("select * from dvd where id=") + id,
                        editing.connection ? editing.connection->get() : nullptr, Adodb::adOpenStatic,
                        Adodb::adLockReadOnly);
    });
    // When the row cannot even be looked for, the editor must not be told it
    // edits that row: it would open empty, and saving would overwrite the
    // stored movie with whatever is typed. So a failed test stays out of the
    // branch, and the editor opens in add mode.
    if (trap.confirm(104, [&] { return !object(rs).Eof(); })) {
        // The id first: the editor is loaded knowing the row it edits.
        trap.line(106, [&] { Form2::instance(editing)->mDVDID = id; });
        for (size_t i = 0; i < Columns::fields.size(); ++i) {
            trap.line(108 + 2 * int(i), [&] {
                Form2* editor = Form2::instance(editing);
                TextBox* const boxes[] = {editor->Text1, editor->Text2, editor->Text3, editor->Text4,
                                          editor->Text5, editor->Text6, editor->Text7, editor->Text8};
                boxes[i]->setText(object(rs).Fields(fieldNames()[i]).toString());
            });
        }
    }
    trap.line(124, [&] {
        if (object(rs).state() != 0)
            rs->Close();
    });
}
