#include "editor/modDVD.h"

#include "controls/ErrorTrap.h"
#include "controls/Pointer.h"
#include "list/ListView.h"
#include "store/db/Adodb.h"
#include "store/db/TitleOrder.h"

#include <QLineEdit>

#include <optional>

void listDVD(ListView* list, Adodb::Connection* connection)
{
    Trap trap("in Reelkeep11/7/2013.modDVD.listDVD ");
    std::unique_ptr<Adodb::RecordSet> rs;
    if (!list)
        throw Err::objectNotSet();
    // The pointer of the window the list is on.
    QWidget* form = list->window();
    ListItems& items = list->listItems();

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
            trap.line(118, [&] { object(item).setSubItem(1, rs->Fields(u"title").utf8()); });
            trap.line(120, [&] { object(item).setSubItem(2, rs->Fields(u"year").utf8()); });
            trap.line(122, [&] { object(item).setSubItem(3, rs->Fields(u"genre").utf8()); });
            trap.line(124, [&] { object(item).setSubItem(4, rs->Fields(u"cast").utf8()); });
            trap.line(126, [&] { object(item).setSubItem(5, rs->Fields(u"director").utf8()); });
            trap.line(128, [&] { object(item).setSubItem(6, rs->Fields(u"runtime").utf8()); });
            trap.line(130, [&] { object(item).setSubItem(7, rs->Fields(u"rating").utf8()); });
            trap.line(132, [&] { object(item).setSubItem(8, rs->Fields(u"studio").utf8()); });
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
        trap.line(108, [&] { Form2::instance(editing)->Text1->setText(object(rs).Fields(u"title").toString()); });
        trap.line(110, [&] { Form2::instance(editing)->Text2->setText(object(rs).Fields(u"year").toString()); });
        trap.line(112, [&] { Form2::instance(editing)->Text3->setText(object(rs).Fields(u"genre").toString()); });
        trap.line(114, [&] { Form2::instance(editing)->Text4->setText(object(rs).Fields(u"cast").toString()); });
        trap.line(116, [&] { Form2::instance(editing)->Text5->setText(object(rs).Fields(u"director").toString()); });
        trap.line(118, [&] { Form2::instance(editing)->Text6->setText(object(rs).Fields(u"runtime").toString()); });
        trap.line(120, [&] { Form2::instance(editing)->Text7->setText(object(rs).Fields(u"rating").toString()); });
        trap.line(122, [&] { Form2::instance(editing)->Text8->setText(object(rs).Fields(u"studio").toString()); });
    }
    trap.line(124, [&] {
        if (object(rs).state() != 0)
            rs->Close();
    });
}
