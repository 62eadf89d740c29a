#pragma once

// Driving the real windows as a user does, for the reliability tests.

#include "app/Form1.h"
#include "app/MainModule.h"
#include "editor/Form2.h"
#include "list/ListView.h"
#include "controls/PushButton.h"
#include "services/Shell.h"
#include "reliability/Reliability.h"
#include "app/Globals.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace Reliability {

inline const char* const saveLocation = "in Reelkeep11/7/2013.Form2.PushButton1_Click ";
inline const char* const deleteLocation = "in Reelkeep11/7/2013.Form1.PushButton1_Click ";
inline const char* const clearLocation = "in Reelkeep11/7/2013.Form1.PushButton6_Click ";
inline const char* const copyLocation = "in Reelkeep11/7/2013.Form1.PushButton2_Click ";
inline const QString listStatement = QStringLiteral("select * from dvd order by title");

inline QList<QLineEdit*> boxes(Form2* f)
{
    return {f->Text1, f->Text2, f->Text3, f->Text4, f->Text5, f->Text6, f->Text7, f->Text8};
}

inline Fields boxTexts(Form2* f)
{
    Fields out;
    const QList<QLineEdit*> b = boxes(f);
    for (size_t i = 0; i < 8; ++i)
        out[i] = b[qsizetype(i)]->text();
    return out;
}

inline void type(Form2* f, const Fields& values)
{
    const QList<QLineEdit*> b = boxes(f);
    for (size_t i = 0; i < 8; ++i)
        b[qsizetype(i)]->setText(values[i]);
}

// The main window over the current catalogue, shown.
inline Form1* openMainWindow()
{
    Form1* form = loadMainWindow();
    form->show();
    return form;
}

inline void closeEverything()
{
    if (Form2* f = Form2::loaded())
        f->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    closeMainWindow();
    Main::setRandomSource({});
    Shell::setOpener({});
}

} // namespace Reliability
