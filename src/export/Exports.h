#pragma once

// The two exports of the ticked movies of a list.

class ListView;

namespace Export {

// Copy Movies To Clipboard: the ticked rows as aligned, tab-separated text.
// Fails as the list does (a refill or clear meanwhile: "Index out of bounds").
void CopyCheckedToClipboard(ListView* listView);

// Copy Database To Excel: the headings and the ticked rows into a new, visible
// sheet. Never fails: every failure ends it with the one message.
void CopyCheckedToExcel(ListView* listView);

} // namespace Export
