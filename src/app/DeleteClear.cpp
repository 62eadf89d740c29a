// Delete Selected Movie and Clear Database.
#include "app/ErrorTrap.h"
#include "app/Form1.h"
#include "platform/ListView.h"
#include "platform/MsgBox.h"
#include "platform/Pointer.h"
#include "app/Globals.h"
#include "store/catalogue/Backups.h"
#include "app/modDVD.h"

#include <QScopeGuard>

void Form1::PushButton1_Click()
{
    Trap trap("in Reelkeep11/7/2013.Form1.PushButton1_Click ");
    if (!trap.test(100, [&] { return ListView1->listItems().Count() > 0; }))
        return;
    const bool yes = trap.confirm(102, [&] {
        return MsgBox::Show(QStringLiteral("Are you sure you want to delete ") + ListView1->SelectedItem().SubItems(1)
                                + QStringLiteral("?"),
                            MsgBox::vbYesNo, MsgBox::vbQuestion, QStringLiteral("Delete Selected"))
            == MsgBox::vbYes;
    });
    if (!yes)
        return;
    trap.line(104, [&] { object(cnDVD).Execute(QStringLiteral("delete from dvd where id=") + ListView1->SelectedItem().Text()); });
    trap.line(106, [&] { listDVD(); });
}

void Form1::PushButton6_Click()
{
    Trap trap("in Reelkeep11/7/2013.Form1.PushButton6_Click ");
    if (!trap.test(100, [&] { return ListView1->listItems().Count() > 0; }))
        return;
    const bool yes = trap.confirm(102, [&] {
        return MsgBox::Show(QStringLiteral("Are you sure you want to clear the database?\r\nNote: You cannot undo this function."),
                            MsgBox::vbYesNo, MsgBox::vbQuestion, QStringLiteral("Clear Database"))
            == MsgBox::vbYes;
    });
    if (!yes)
        return;
    // A copy into Backups/ first; when it cannot be made, the line fails
    // before the delete and the catalogue stays as it is. The write lock is
    // held from before the copy until the delete is durable, so a movie
    // another program adds meanwhile is either in the copy or not deleted.
    trap.line(104, [&] {
        Adodb::Connection& cn = object(cnDVD);
        Adodb::Transaction transaction(cn);
        {
            const int pointer = MousePointer();
            setMousePointer(Pointer::vbHourglass);
            const auto restorePointer = qScopeGuard([&] { setMousePointer(pointer); });
            Backups::intoFolder(cn.path());
        }
        cn.Execute(QStringLiteral("delete from [dvd]"));
        transaction.commit();
    });
    trap.line(106, [&] { listDVD(); });
}
