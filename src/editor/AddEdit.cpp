// Add New Movie and Edit Selected Movie: both open the record editor, which
// does the checking and writing and refills the list after a save.
#include "app/ErrorTrap.h"
#include "app/Form1.h"
#include "editor/Form2.h"
#include "platform/ListView.h"
#include "app/modDVD.h"

void Form1::PushButton4_Click()
{
    Trap trap("in Reelkeep11/7/2013.Form1.PushButton4_Click ");
    trap.line(100, [&] { Form2::instance()->showModal(); });
}

void Form1::PushButton5_Click()
{
    Trap trap("in Reelkeep11/7/2013.Form1.PushButton5_Click ");
    if (!trap.test(100, [&] { return ListView1->listItems().Count() > 0; }))
        return;
    // Without a selection this line fails and the editor opens empty, adding.
    trap.line(102, [&] { loadDVD(ListView1->SelectedItem().Text()); });
    trap.line(104, [&] { Form2::instance()->showModal(); });
}
