#pragma once

// What the tests of the windows share: a user who answers the message boxes,
// the main window (its class, its list and its buttons whole) and the editor;
// and the catalogue of CoreSupport.h.

#include "app/Form1.h"
#include "controls/MsgBox.h"
#include "controls/PushButton.h"
#include "list/ListView.h"
#include "support/CoreSupport.h"
#include "support/Locations.h"

#include <QList>
#include <QStringList>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>

class Form2;

// Runs a helper that checks with QVERIFY or QCOMPARE, and ends the test
// function when one of those checks failed.
#define CHECKED(call)                                                                                                 \
    do {                                                                                                              \
        call;                                                                                                         \
        if (QTest::currentTestFailed())                                                                               \
            return;                                                                                                   \
    } while (false)

// Answers every message box the program shows, as a user would, and keeps
// what each box said.
class Answers
{
public:
    Answers();
    ~Answers();
    // The answer to the next box; boxes without a queued answer get their
    // default (OK, or Yes).
    void next(MsgBox::Result answer, std::function<void()> whileOpen = {});
    QList<MsgBox::Box> boxes;
    QStringList texts() const;
    int count() const { return int(boxes.size()); }
    // Forgets the boxes and the answers still queued, and answers the boxes
    // again if something else did since.
    void reset();

private:
    struct Answer
    {
        MsgBox::Result result;
        std::function<void()> whileOpen;
    };
    std::deque<Answer> m_queue;
};

// Checks what a box said, and how it looked.
void compareBox(const MsgBox::Box& box, const QString& text, const QString& title, MsgBox::Buttons buttons,
                MsgBox::Icon icon);

// The report the error trap shows.
QString reportText(const QString& description, const char* location, int label);

// A loaded main window over the current catalogue.
Form1* loadMainWindow();
void closeMainWindow();
// Closes the editor and the main window, and puts back the home page, the
// browser and the random source a test may have set.
void closeEverything();

// Runs `open` (a command that may show the editor modally and wait) and, once
// the editor is on the screen and active, `user`. An editor left open is
// cancelled afterwards, so that a failing check cannot hang the test.
// Returns whether the editor was shown.
bool withEditor(const std::function<void()>& open, const std::function<void(Form2*)>& user);

// The 1-based row of the list that shows the movie with this id, or 0.
int listRowOf(ListView* view, qint64 id);

// A test of the windows may derive from this: each test function has a
// catalogue of its own and its boxes answered by m_answers, and everything
// is closed after it.
class WindowTest : public QObject
{
    Q_OBJECT
protected slots:
    void init();
    void cleanup();

protected:
    std::unique_ptr<Catalogue> m_cat;
    Answers m_answers;
};
