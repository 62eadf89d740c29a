#pragma once

// Driving the real windows as a user does, for the reliability tests.

#include "app/Form1.h"
#include "app/MainModule.h"
#include "editor/Form2.h"
#include "platform/ListView.h"
#include "platform/PushButton.h"
#include "platform/Shell.h"
#include "reliability/Reliability.h"
#include "store/Globals.h"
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

// Runs `open` (a command that shows the editor modally and waits) and, once
// the editor is up, `user`. An editor left open is cancelled afterwards so
// that a failing check cannot hang the test. Returns whether it was shown.
inline bool withEditor(const std::function<void()>& open, const std::function<void(Form2*)>& user)
{
    bool shown = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        Form2* f = Form2::loaded();
        shown = f && f->isVisible();
        if (shown)
            user(f);
        if (Form2* left = Form2::loaded())
            left->Unload();
    });
    timer.start(0);
    open();
    return shown;
}

inline int listRowOf(ListView* view, qint64 id)
{
    for (int i = 1; i <= view->listItems().Count(); ++i) {
        if (view->listItems()(i).Text() == QString::number(id))
            return i;
    }
    return 0;
}

// A main window closed by an earlier test ended the program, and an ended
// program runs no event loop until the application's own loop has run again.
inline void resetEventLoops()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// The main window over the current catalogue, with the home page and the
// random draw kept quiet.
inline Form1* openMainWindow()
{
    resetEventLoops();
    Main::setRandomSource([] { return 0.5; });
    Shell::setOpener([](const QString&) {});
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
