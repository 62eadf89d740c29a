// The main window's six commands. Each runs its labelled lines here and hands
// the work to the room it belongs to: the editor, the store, the exports.
#include "app/Form1.h"
#include "app/Globals.h"
#include "controls/ErrorTrap.h"
#include "controls/MsgBox.h"
#include "controls/Pointer.h"
#include "editor/AddEdit.h"
#include "editor/modDVD.h"
#include "export/Exports.h"
#include "list/ListView.h"
#include "store/catalogue/Removal.h"

#include <QScopeGuard>

Editing Form1::editing()
{
    return Editing{this, &cnDVD, ListView1};
}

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
    trap.line(104, [&] { Removal::deleteMovie(object(cnDVD), ListView1->SelectedItem().Text()); });
    trap.line(106, [&] { listDVD(ListView1, cnDVD.get()); });
}

void Form1::PushButton2_Click()
{
    Trap trap("in Reelkeep11/7/2013.Form1.PushButton2_Click ");
    trap.line(106, [&] { Export::CopyCheckedToClipboard(ListView1); });
    trap.line(108, [&] {
        MsgBox::Show(QStringLiteral("Results have been copied to the clipboard.\r\r"
                                    "Click a text area where you normally type and press Ctrl+V to paste the "
                                    "clipboard."));
    });
}

void Form1::PushButton3_Click()
{
    // The command's own trap: every failure ends it with the one message.
    Export::CopyCheckedToExcel(ListView1);
}

void Form1::PushButton4_Click()
{
    Trap trap("in Reelkeep11/7/2013.Form1.PushButton4_Click ");
    trap.line(100, [&] { AddEdit::showEditor(editing()); });
}

void Form1::PushButton5_Click()
{
    Trap trap("in Reelkeep11/7/2013.Form1.PushButton5_Click ");
    if (!trap.test(100, [&] { return ListView1->listItems().Count() > 0; }))
        return;
    // Without a selection this line fails and the editor opens empty, adding.
    trap.line(102, [&] { loadDVD(ListView1->SelectedItem().Text(), editing()); });
    trap.line(104, [&] { AddEdit::showEditor(editing()); });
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
    // A copy into Backups/ first, with the hourglass showing; when it cannot
    // be made, the line fails before the delete and the catalogue stays as
    // it is.
    trap.line(104, [&] {
        Removal::clearWithBackup(object(cnDVD), [&](const std::function<void()>& copy) {
            const int pointer = MousePointer();
            setMousePointer(Pointer::vbHourglass);
            const auto restorePointer = qScopeGuard([&] { setMousePointer(pointer); });
            copy();
        });
    });
    trap.line(106, [&] { listDVD(ListView1, cnDVD.get()); });
}
