#pragma once

// Where the program's trapped procedures report from: the location texts of
// their error reports, each as the report writes it.

#include <QString>
#include <QStringList>

inline const char* const loadLocation = "in Reelkeep11/7/2013.Form1.Form_Load ";
inline const char* const deleteLocation = "in Reelkeep11/7/2013.Form1.PushButton1_Click ";
inline const char* const copyLocation = "in Reelkeep11/7/2013.Form1.PushButton2_Click ";
inline const char* const editLocation = "in Reelkeep11/7/2013.Form1.PushButton5_Click ";
inline const char* const clearLocation = "in Reelkeep11/7/2013.Form1.PushButton6_Click ";
inline const char* const saveLocation = "in Reelkeep11/7/2013.Form2.PushButton1_Click ";
inline const char* const listLocation = "in Reelkeep11/7/2013.modDVD.listDVD ";
inline const char* const loadDVDLocation = "in Reelkeep11/7/2013.modDVD.loadDVD ";

// The confirmation Copy Movies To Clipboard shows once it has copied.
inline const QString copiedToClipboard = QStringLiteral(
    "Results have been copied to the clipboard.\r\rClick a text area where you normally type and press Ctrl+V to "
    "paste the clipboard.");

// The one message Copy Database To Excel gives when the office fails, and the
// headings it writes.
inline const QString excelNotInstalled =
    QStringLiteral("Excel is not installed on this computer. You need to have it installed to use this feature.");
inline const QStringList exportHeadings{"ID", "Title", " Year", "Genre", "Cast", "Director", "Runtime",
                                        "MPAA Rating", "Studio"};
