// The record editor: its window, Save and Cancel, the title and year checks,
// and what reaches the table, driven as a user drives it.
#include "app/Form1.h"
#include "app/MainModule.h"
#include "editor/Form2.h"
#include "platform/ListView.h"
#include "platform/Pointer.h"
#include "platform/PushButton.h"
#include "platform/Shell.h"
#include "app/Globals.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The location text a failed Save's Application Error report is expected to carry; reportText
// joins it with a number, 104 when adding and 106 when editing in the tests below.
const char* const saveLocation = "in Reelkeep11/7/2013.Form2.PushButton1_Click ";
// The query the main window runs to refill its list; it follows every successful Save in the
// recorded statements, so tests count it to tell whether a refill happened.
const QString listStatement = QStringLiteral("select * from dvd order by title");

// The eight edit boxes in row order, Title through Studio, so index i lines up with caption i and
// with values[i] in addThroughEditor.
QList<QLineEdit*> boxes(Form2* f)
{
    return {f->Text1, f->Text2, f->Text3, f->Text4, f->Text5, f->Text6, f->Text7, f->Text8};
}

// Snapshot of the boxes' texts in row order, used to compare what the editor shows or kept.
QStringList boxTexts(Form2* f)
{
    QStringList out;
    for (QLineEdit* b : boxes(f))
        out << b->text();
    return out;
}

// Pastes a text into a box, as a user does with text from elsewhere.
void paste(QLineEdit* box, const QString& text)
{
    // Going through the clipboard and Ctrl+V makes the box take the text as input in one step, so
    // a tab arrives as a character rather than moving the focus as a typed Tab key would.
    QGuiApplication::clipboard()->setText(text);
    // Selecting everything first makes the paste replace any text already in the box instead of
    // inserting at the cursor.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

// As withEditor, and the editor must have come up.
void inEditor(const std::function<void()>& open, const std::function<void(Form2*)>& user)
{
    // withEditor returns false when the editor never appeared, and this turns that into a failure,
    // so a test whose user steps never ran cannot pass on untouched results.
    QVERIFY2(withEditor(open, user), "the editor was not shown");
}

} // namespace

// Each slot drives the editor through the main window's buttons, as a user would, and then checks
// the recorded statements, the message boxes and the rows left in the catalogue.
class TestEditor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowMatchesTheDesign();
    void opensWithFocusInTheTitleAndTabsInRowOrder();
    void addsTheExampleWithDoubledApostrophe();
    void editorOutlivesItsOpenBox();
    void mainWindowPointerStaysOffTheEditor();
    void editsTheExampleById();
    void titleTest_data();
    void titleTest();
    void yearCheck_data();
    void yearCheck();
    void cancelAndCloseBoxWriteNothing_data();
    void cancelAndCloseBoxWriteNothing();
    void addAfterEditOpensEmpty();
    void failingStatementKeepsTheEditorOpen_data();
    void failingStatementKeepsTheEditorOpen();
    void anyTextRoundTrips_data();
    void anyTextRoundTrips();
    void textTheDatabaseCannotTakeIsKept_data();
    void textTheDatabaseCannotTakeIsKept();
    void hoverShowsTheHandOverSaveAndCancelOnly();

private:
    Form1* openCatalogue();
    // Adds a movie through "Add New Movie": pastes the values into the boxes
    // in row order and presses Save.
    void addThroughEditor(const QStringList& values);

    // Created fresh in init and dropped in cleanup, so no rows carry over from one test to the
    // next.
    std::unique_ptr<Catalogue> m_cat;
    Form1* m_main = nullptr;
    // The statements the dvd object runs after openCatalogue hooks it, in order; tests clear it
    // just before Save so only that Save's statements remain to compare.
    QStringList m_statements;
};

void TestEditor::init()
{
    m_cat = std::make_unique<Catalogue>(); // also keeps the home page quiet
    m_statements.clear();
}

// Loads and shows the main window, then hooks statement recording; only statements run after the
// hook is set are recorded, not those from loading the window.
Form1* TestEditor::openCatalogue()
{
    m_main = loadMainWindow();
    m_main->show();
    if (!QTest::qWaitForWindowActive(m_main))
        qWarning("the main window did not become active");
    object(cnDVD).onStatement = [this](const QString& sql) { m_statements << sql; };
    return m_main;
}

void TestEditor::cleanup()
{
    // An editor left open by a test that stopped early is unloaded first, so the next test starts
    // without one.
    if (Form2* f = Form2::loaded())
        f->Unload();
    // Flushes pending deleteLater calls before the main window closes, so objects queued for
    // deletion go now rather than during the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    closeMainWindow();
    m_main = nullptr;
    m_cat.reset();
    // Clears any random source or shell opener a test put in place.
    Main::setRandomSource({});
    Shell::setOpener({});
}

void TestEditor::addThroughEditor(const QStringList& values)
{
    // PushButton4 opens the editor empty for a new record; PushButton5 opens it on the selected
    // row.
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   // values must hold at most eight entries; with fewer, the remaining boxes stay
                   // empty.
                   for (int i = 0; i < values.size(); ++i)
                       paste(boxes(f)[i], values[i]);
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
               }));
}

void TestEditor::windowMatchesTheDesign()
{
    // No main window is shown here; instance() alone gives the editor to inspect.
    Form2* f = Form2::instance();
    QCOMPARE(f->windowTitle(), QStringLiteral("Add New Record"));
    QCOMPARE(f->size(), QSize(409, 333));
    // Equal minimum and maximum sizes keep the window at its fixed size.
    QCOMPARE(f->minimumSize(), f->maximumSize());
    QVERIFY(!(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(f->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!f->windowIcon().isNull());
    QCOMPARE(f->palette().color(QPalette::Window), Main::buttonFace());
    QCOMPARE(f->font().family(), QStringLiteral("Arial"));
    QCOMPARE(f->font().pointSizeF(), 9.0);
    QVERIFY(f->font().bold());

    const QStringList captions = {"Title:",    "Year:",    "Genre:",       "Cast:",
                                  "Director:", "Runtime:", "MPAA Rating:", "Studio:"};
    // Row i has its box top at 9 + 36 * i, so row 2 (Genre) sits at 81; the Year box (i == 1) is
    // 79 wide and the others 304; each caption starts 6 pixels below its box's top, is 15 high and
    // ends at x 87, which is why its right edge plus one is 88.
    for (int i = 0; i < 8; ++i) {
        QLabel* label = f->Label1[size_t(i)];
        QLineEdit* box = boxes(f)[i];
        QCOMPARE(label->text(), captions[i]);
        QCOMPARE(label->geometry().right() + 1, 88); // 1320 twips
        QVERIFY(label->alignment() & Qt::AlignRight);
        QCOMPARE(label->palette().color(QPalette::Window), Main::buttonFace());
        QCOMPARE(box->geometry(), QRect(96, 9 + 36 * i, i == 1 ? 79 : 304, 25));
        QCOMPARE(label->geometry().top(), box->geometry().top() + 6);
        QCOMPARE(label->height(), 15);
        QVERIFY(box->text().isEmpty());
        // At least 100000 characters lets the longest round-trip value fit in one box.
        QVERIFY(box->maxLength() >= 100000);
    }
    QCOMPARE(f->PushButton1->text(), QStringLiteral("Save"));
    QCOMPARE(f->PushButton2->text(), QStringLiteral("Cancel"));
    QCOMPARE(f->PushButton1->geometry(), QRect(8, 296, 192, 27));
    QCOMPARE(f->PushButton2->geometry(), QRect(208, 296, 192, 27));
    QCOMPARE(f->PushButton1->font().pointSizeF(), 11.25);
    QVERIFY(f->PushButton2->font().bold());
    QCOMPARE(f->Text3->font().family(), QStringLiteral("Arial"));
}

void TestEditor::opensWithFocusInTheTitleAndTabsInRowOrder()
{
    openCatalogue();
    QList<QWidget*> expected;
    QList<QWidget*> visited;
    QWidget* focusAtOpen = nullptr;
    bool modalOverTheMainWindow = false;
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   // Read before any Tab, so this is the focus the editor opened with.
                   focusAtOpen = QApplication::focusWidget();
                   // The expected order starts after the title box: the other seven boxes, Save,
                   // Cancel, then the title again, ten stops with one Tab each.
                   for (QLineEdit* b : boxes(f).mid(1))
                       expected << b;
                   expected << f->PushButton1 << f->PushButton2 << f->Text1;
                   for (int i = 0; i < expected.size(); ++i) {
                       // Tab goes to whatever holds the focus, so a stop out of order shows up as
                       // a different widget in visited instead of ending the loop.
                       QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                       visited << QApplication::focusWidget();
                   }
                   // Its window belongs to the main window's, so that every
                   // desktop keeps it in front.
                   modalOverTheMainWindow = f->isModal() && f->parentWidget() == m_main
                       && f->windowHandle()->transientParent() == m_main->windowHandle()
                       && f->windowModality() == Qt::ApplicationModal && QApplication::activeModalWidget() == f;
                   // Nulled unless the title box had the focus, so the check after the editor
                   // closes only needs to test for non-null.
                   if (focusAtOpen != f->Text1)
                       focusAtOpen = nullptr;
               }));
    QVERIFY2(focusAtOpen, "the title box did not have the focus");
    QVERIFY(modalOverTheMainWindow);
    // The captions take no focus.
    QCOMPARE(visited, expected);
}

// "Done." belongs to the editor; the editor asked to go while the box is
// open (a second Save that unloads it, a close) goes once the box has closed,
// never under the box or under the Save that showed it.
void TestEditor::editorOutlivesItsOpenBox()
{
    openCatalogue();
    Answers answers;
    QPointer<Form2> editor;
    bool ownedByEditor = false;
    bool keptWhileOpen = false;
    // This callback runs while the Done box is up: it asks the editor to delete itself, flushes
    // deferred deletes at once, and records whether the editor survived that flush.
    answers.next(MsgBox::vbOK, [&] {
        // editor is set in the user steps before Save shows the box, so it is already filled here.
        ownedByEditor = editor && MsgBox::owner() == editor;
        editor->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        keptWhileOpen = !editor.isNull();
    });
    inEditor([&] { QTest::mouseClick(m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   editor = f;
                   QTest::keyClicks(f->Text1, "Alien");
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
               });
    QVERIFY(ownedByEditor);
    QVERIFY(keptWhileOpen);
    // Once the box has closed, a second flush must remove the editor the callback asked to delete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(editor.isNull());
    // The save itself still went through: exactly one row.
    QCOMPARE(m_cat->rowCount(), 1);
}

// The editor belongs to the main window but keeps its own pointer: the
// main window's hourglass or hand never lands on the editor's boxes.
void TestEditor::mainWindowPointerStaysOffTheEditor()
{
    openCatalogue();
    // The editor is only loaded, not shown; the main window's pointer change is checked against
    // its widgets directly.
    Form2* f = Form2::instance();
    m_main->setMousePointer(Pointer::vbHourglass);
    const Qt::CursorShape box = f->Text1->cursor().shape();
    // Qt sets WA_SetCursor only on a widget given a cursor of its own, so false means the main
    // window's change did not reach Save.
    const bool buttonTouched = f->PushButton1->testAttribute(Qt::WA_SetCursor);
    // Restored before comparing, so a failing check does not leave the hourglass set.
    m_main->setMousePointer(Pointer::vbDefault);
    QCOMPARE(box, Qt::IBeamCursor);
    QVERIFY(!buttonTouched);
}

void TestEditor::addsTheExampleWithDoubledApostrophe()
{
    openCatalogue();
    Answers answers;
    bool editorShownWithDone = false;
    // Checked while Done is up: the editor is still loaded and visible, holding the typed title.
    answers.next(MsgBox::vbOK, [&] {
        Form2* f = Form2::loaded();
        editorShownWithDone = f && f->isVisible() && f->Text1->text() == QStringLiteral("Ocean's Eleven");
    });
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   // An empty mDVDID marks an add; an edit holds the selected row's id.
                   QVERIFY(f->mDVDID.isEmpty());
                   QTest::keyClicks(f->Text1, "Ocean's Eleven");
                   QTest::keyClicks(f->Text2, "2001");
                   // Cleared just before Save, so only the statements Save runs are compared.
                   m_statements.clear();
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
               }));
    // The apostrophe is doubled inside the quoted value (Ocean's becomes Ocean''s), every column
    // appears even when empty as '', and the list refill follows the insert.
    QCOMPARE(m_statements,
             QStringList({"insert into [dvd] ([title],[year],[genre],[cast],[director],[runtime],[rating],[studio]) "
                          "values ('Ocean''s Eleven','2001','','','','','','')",
                          listStatement}));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.boxes[0].text, QStringLiteral("Done."));
    QCOMPARE(answers.boxes[0].icon, MsgBox::vbNoIcon);
    QCOMPARE(answers.boxes[0].buttons, MsgBox::vbOKOnly);
    QCOMPARE(answers.boxes[0].title, QStringLiteral("Cinedex"));
    QVERIFY(editorShownWithDone);
    // After OK on Done the editor is unloaded.
    QCOMPARE(Form2::loaded(), nullptr);
    const QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 1);
    // mid(1) drops the id column, which the database assigns.
    QCOMPARE(rows[0].mid(1), QStringList({"Ocean's Eleven", "2001", "", "", "", "", "", ""}));
    QCOMPARE(m_main->ListView1->listItems().Count(), 1);
    // listItems counts from 1, and SubItems(1) of the first item holds the title.
    QCOMPARE(m_main->ListView1->listItems()(1).SubItems(1), QStringLiteral("Ocean's Eleven"));
}

void TestEditor::editsTheExampleById()
{
    // A long cast, to check that a long value is loaded whole and shown from its start.
    const QString cast = QStringLiteral("Tom Skerritt, Sigourney Weaver, Veronica Cartwright, Harry Dean Stanton, "
                                        "John Hurt, Ian Holm, Yaphet Kotto");
    m_cat->exec(QStringLiteral("insert into dvd (id, title, year, genre, \"cast\") values (17, 'Old', '1990', "
                               "'Drama', '%1')").arg(cast));
    // A second row whose values must come through the update untouched.
    m_cat->exec(QStringLiteral("insert into dvd (id, title, year) values (18, 'Other', '1991')"));
    openCatalogue();
    // listRowOf finds the list row showing id 17, so the test does not depend on the list's order.
    m_main->ListView1->selectRow(listRowOf(m_main->ListView1, 17));
    Answers answers;
    QStringList loaded;
    QString idWhileOpen;
    QList<int> cursors;
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton5, Qt::LeftButton); },
               [&](Form2* f) {
                   loaded = boxTexts(f);
                   // Read while the editor is open: it holds the edited row's id as text.
                   idWhileOpen = f->mDVDID;
                   // A long value shows from its first character.
                   for (QLineEdit* b : boxes(f))
                       cursors << b->cursorPosition();
                   // Clearing every box first means the update sets all columns, emptying genre
                   // and cast as well.
                   for (QLineEdit* b : boxes(f))
                       b->clear();
                   QTest::keyClicks(f->Text1, "Ocean's Eleven");
                   QTest::keyClicks(f->Text2, "2001");
                   QTest::keyClicks(f->Text6, "116");
                   QTest::keyClicks(f->Text7, "PG-13");
                   m_statements.clear();
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
               }));
    QCOMPARE(loaded, QStringList({"Old", "1990", "Drama", cast, "", "", "", ""}));
    QCOMPARE(cursors, QList<int>(8, 0));
    QCOMPARE(idWhileOpen, QStringLiteral("17"));
    // The update names all eight columns, doubles the apostrophe, and reaches only row 17 through
    // its where clause.
    QCOMPARE(m_statements,
             QStringList({"update [dvd] set [title]='Ocean''s Eleven',[year]='2001',[genre]='',[cast]='',"
                          "[director]='',[runtime]='116',[rating]='PG-13',[studio]='' where id=17",
                          listStatement}));
    QCOMPARE(answers.texts(), QStringList{"Done."});
    const QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], QStringList({"17", "Ocean's Eleven", "2001", "", "", "", "116", "PG-13", ""}));
    // Row 18 keeps its NULL columns, which rows() renders as <null>, unlike the empty strings the
    // edit wrote into row 17.
    QCOMPARE(rows[1], QStringList({"18", "Other", "1991", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"}));
}

// A title of spaces alone is refused, while spaces around text and a lone tab are accepted, so the
// blank test trims spaces but not tabs.
void TestEditor::titleTest_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces only") << "     " << false;
    QTest::newRow("spaces around") << "  Heat  " << true;
    QTest::newRow("a tab is text") << "\t" << true;
}

void TestEditor::titleTest()
{
    QFETCH(QString, title);
    QFETCH(bool, accepted);
    openCatalogue();
    Answers answers;
    QStringList afterRefusal;
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   // Pasted, so the tab row puts a real tab character into the box.
                   paste(f->Text1, title);
                   // Genre filled in too, to show that a refusal leaves the other boxes as they
                   // were.
                   QTest::keyClicks(f->Text3, "Crime");
                   m_statements.clear();
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
                   // On refusal the editor stays loaded and visible; its boxes are read before
                   // Cancel closes it.
                   if (!accepted) {
                       QVERIFY(f->isVisible());
                       QCOMPARE(Form2::loaded(), f);
                       afterRefusal = boxTexts(f);
                       QTest::mouseClick(f->PushButton2, Qt::LeftButton);
                   }
               }));
    if (accepted) {
        QCOMPARE(answers.texts(), QStringList{"Done."});
        QCOMPARE(m_cat->rows().size(), 1);
        // Stored exactly as pasted, surrounding spaces included.
        QCOMPARE(m_cat->rows()[0][1], title);
        return;
    }
    QCOMPARE(answers.texts(), QStringList{"You forgot to input Title."});
    QCOMPARE(answers.boxes[0].icon, MsgBox::vbExclamation);
    QCOMPARE(answers.boxes[0].title, QStringLiteral("Cinedex"));
    QCOMPARE(afterRefusal, QStringList({title, "", "Crime", "", "", "", "", ""}));
    // A refused save runs no statement at all.
    QCOMPARE(m_statements, QStringList());
    QCOMPARE(m_cat->rowCount(), 0);
}

// box counts from 1: 2 is Year, 6 is Runtime. Signs, fractions, an exponent and blanks around a
// number pass; letters, blanks or a point alone, an exponent with no digits after it, or two
// numbers are refused; an empty box is not checked.
void TestEditor::yearCheck_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("1999") << 2 << "1999" << false;
    QTest::newRow("-5") << 2 << "-5" << false;
    QTest::newRow("12.5") << 2 << "12.5" << false;
    QTest::newRow("blanks around") << 2 << " 2001 " << false;
    QTest::newRow("exponent") << 2 << "1e3" << false;
    QTest::newRow("signed fraction") << 2 << "+.5" << false;
    QTest::newRow("empty is skipped") << 2 << "" << false;
    QTest::newRow("199x") << 2 << "199x" << true;
    QTest::newRow("n/a") << 2 << "n/a" << true;
    QTest::newRow("abc") << 2 << "abc" << true;
    QTest::newRow("blanks only") << 2 << "   " << true;
    QTest::newRow("point only") << 2 << "." << true;
    QTest::newRow("exponent without digits") << 2 << "1e" << true;
    QTest::newRow("two numbers") << 2 << "19 99" << true;
    QTest::newRow("runtime is never questioned") << 6 << "2h" << false;
}

void TestEditor::yearCheck()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(bool, refused);
    openCatalogue();
    Answers answers;
    QWidget* focusAfter = nullptr;
    QString left;
    QWidget* focusWhileBoxOpen = nullptr;
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   // box - 1 turns the row number into an index into boxes().
                   QLineEdit* edit = boxes(f)[box - 1];
                   // Clicking puts the focus in the box as a user would, so leaving it with Tab
                   // runs the check.
                   QTest::mouseClick(edit, Qt::LeftButton);
                   QCOMPARE(QApplication::focusWidget(), edit);
                   QTest::keyClicks(edit, text);
                   // Registered before the Tab because leaving the box is what shows the message;
                   // the callback records where the focus was while the message was up.
                   answers.next(MsgBox::vbOK, [&] { focusWhileBoxOpen = QApplication::focusWidget(); });
                   QTest::keyClick(edit, Qt::Key_Tab);
                   focusAfter = QApplication::focusWidget();
                   left = edit->text();
               }));
    // Refused or not, the text stays as typed.
    QCOMPARE(left, text);
    if (!refused) {
        QCOMPARE(answers.count(), 0);
        QVERIFY(qobject_cast<QLineEdit*>(focusAfter));
        QVERIFY(qobject_cast<QLineEdit*>(focusAfter)->text().isEmpty()); // on to the next box
        return;
    }
    QCOMPARE(answers.texts(), QStringList{"Must be numeric entry."});
    QCOMPARE(answers.boxes[0].icon, MsgBox::vbExclamation);
    QCOMPARE(answers.boxes[0].buttons, MsgBox::vbOKOnly);
    QVERIFY(focusAfter);
    QCOMPARE(qobject_cast<QLineEdit*>(focusAfter)->text(), text); // back in the year box
    QVERIFY(focusWhileBoxOpen != focusAfter); // it went, and was put back after the message
    // Leaving the box never saves anything.
    QCOMPARE(m_cat->rowCount(), 0);
}

void TestEditor::cancelAndCloseBoxWriteNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void TestEditor::cancelAndCloseBoxWriteNothing()
{
    QFETCH(bool, closeBox);
    const qint64 id = m_cat->add({"Alien", "1979"});
    openCatalogue();
    // The list's only row, which PushButton5 opens for editing.
    m_main->ListView1->selectRow(1);
    Answers answers;
    QPointer<Form2> editor;
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton5, Qt::LeftButton); },
               [&](Form2* f) {
                   editor = f;
                   QCOMPARE(f->mDVDID, QString::number(id));
                   // Appended to the loaded title, so a save would have changed the row.
                   QTest::keyClicks(f->Text1, " changed");
                   m_statements.clear();
                   // close() goes through the same close handling as the window's close box.
                   if (closeBox)
                       f->close();
                   else
                       QTest::mouseClick(f->PushButton2, Qt::LeftButton);
                   // Either way the editor hides and clears its id, so a later Add is not taken
                   // for an edit.
                   QVERIFY(!f->isVisible());
                   QVERIFY(f->mDVDID.isEmpty());
               }));
    QCOMPARE(m_statements, QStringList()); // nothing written, no refill
    QCOMPARE(answers.count(), 0);
    QCOMPARE(Form2::loaded(), nullptr);
    QCOMPARE(m_cat->rows()[0].mid(1, 2), QStringList({"Alien", "1979"}));
    // The closed editor was queued with deleteLater; after this flush it must be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(editor.isNull());
}

void TestEditor::addAfterEditOpensEmpty()
{
    m_cat->add({"Alien", "1979"});
    openCatalogue();
    m_main->ListView1->selectRow(1);
    Answers answers;
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton5, Qt::LeftButton); },
               [&](Form2* f) {
                   f->Text2->setText(QStringLiteral("1980"));
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
               }));
    QStringList opened;
    // Starts non-empty so that an editor that never opened cannot pass the empty-id check.
    QString idAtOpen = QStringLiteral("unset");
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   opened = boxTexts(f);
                   idAtOpen = f->mDVDID;
                   QTest::keyClicks(f->Text1, "Aliens");
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
               }));
    // The Add after an edit shows no leftovers: all boxes empty and no id, so its Save inserts a
    // new row instead of updating the first.
    QCOMPARE(opened, QStringList(8, QString()));
    QCOMPARE(idAtOpen, QString());
    const QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].mid(1, 2), QStringList({"Alien", "1980"}));
    QCOMPARE(rows[1].mid(1, 2), QStringList({"Aliens", ""}));
}

void TestEditor::failingStatementKeepsTheEditorOpen_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("add") << false;
    QTest::newRow("edit") << true;
}

void TestEditor::failingStatementKeepsTheEditorOpen()
{
    QFETCH(bool, edit);
    // A row to select, so the edit case has something to update.
    m_cat->add({"Alien"});
    // The trigger aborts only the chosen kind of statement with the message 'disk is full',
    // leaving the database usable for the retry.
    m_cat->exec(QStringLiteral("create trigger refuse before %1 on dvd begin select raise(abort, 'disk is full'); end")
                    .arg(edit ? "update" : "insert"));
    openCatalogue();
    m_main->ListView1->selectRow(1);
    Answers answers;
    QStringList keptAfterReport;
    bool visibleAfterReport = false;
    int boxesAfterRetry = 0;
    CHECKED(inEditor([&] { QTest::mouseClick(edit ? m_main->PushButton5 : m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   // Cleared first, since in the edit case the box holds the loaded title.
                   f->Text1->clear();
                   QTest::keyClicks(f->Text1, "Brazil");
                   QTest::keyClicks(f->Text8, "Embassy");
                   m_statements.clear();
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
                   // Read after OK on the error report: the editor is still loaded and visible.
                   visibleAfterReport = f->isVisible() && Form2::loaded() == f;
                   keptAfterReport = boxTexts(f);
                   // The user retries once the trouble is gone.
                   m_cat->exec(QStringLiteral("drop trigger refuse"));
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
                   // By now two boxes: the error report and Done from the retry.
                   boxesAfterRetry = answers.count();
               }));
    QCOMPARE(answers.count(), 2);
    QCOMPARE(answers.boxes[0].title, QStringLiteral("Application Error"));
    QVERIFY(answers.boxes[0].text.startsWith(QStringLiteral("disk is full\r\n")));
    // Only the first two sections split at carriage returns are compared; the expected number is
    // 104 when adding and 106 when editing.
    QCOMPARE(answers.boxes[0].text.section(QLatin1Char('\r'), 0, 1),
             reportText(QStringLiteral("disk is full"), saveLocation, edit ? 106 : 104).section(QLatin1Char('\r'), 0, 1));
    QVERIFY(visibleAfterReport);
    QCOMPARE(keptAfterReport, QStringList({"Brazil", "", "", "", "", "", "", "Embassy"}));
    QCOMPARE(boxesAfterRetry, 2);
    QCOMPARE(answers.boxes[1].text, QStringLiteral("Done."));
    // The failed attempt refilled nothing; the retry wrote once and refilled once.
    QCOMPARE(m_statements.count(listStatement), 1);
    // An edit changes the one row in place; an add makes a second one.
    QCOMPARE(m_cat->rowCount(), edit ? 1 : 2);
    QCOMPARE(m_main->ListView1->listItems().Count(), edit ? 1 : 2);
    QCOMPARE(m_cat->rows().last().mid(1, 1), QStringList{"Brazil"});
}

// Quotes, backslashes, statement fragments, percent signs, emoji and right-to-left text, each of
// which must reach the table and come back unchanged.
void TestEditor::anyTextRoundTrips_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophes") << "It's Bob's 'film'''";
    QTest::newRow("double quotes") << "The \"Best\" \"\"Years\"\"";
    QTest::newRow("backslashes") << "C:\\films\\new\\ \\' \\\\";
    QTest::newRow("statement fragment") << "x'); delete from dvd; --";
    QTest::newRow("update fragment") << "' where id=1 or '1'='1";
    QTest::newRow("comment and semicolon") << "/* a */ ; -- b";
    QTest::newRow("percent") << "100% %s %d _ %%";
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x8E\xAC Popcorn \xF0\x9F\x8D\xBF \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    QTest::newRow("right to left") << QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 'film' \xD9\x81\xD9\x8A\xD9\x84\xD9\x85");
    // Repeats the phrase until it reaches 100000 characters, then cuts it to exactly that length,
    // the most the boxes are checked to allow.
    QString longValue;
    while (longValue.size() < 100000)
        longValue += QStringLiteral("Lorem ipsum d'olor ");
    longValue.truncate(100000);
    QTest::newRow("100,000 characters") << longValue;
}

void TestEditor::anyTextRoundTrips()
{
    QFETCH(QString, value);
    // A full row that both the insert and the later unchanged update must leave exactly as it was.
    const qint64 other = m_cat->add({"Keep Me", "2000", "g", "c", "d", "r", "PG", "s"});
    const QList<QStringList> otherBefore = m_cat->rows();
    openCatalogue();
    Answers answers;
    // Into the title and the cast, and a little around it elsewhere.
    addThroughEditor({value, "1999", "Drama", value, "x" + value.left(10), "", "", value.right(5)});
    QCOMPARE(answers.texts(), QStringList{"Done."});
    QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    // The other row is compared whole, so any change to it from either statement shows up here.
    QCOMPARE(rows[0], otherBefore[0]);
    const QStringList expected = {value, "1999", "Drama", value, "x" + value.left(10), "", "", value.right(5)};
    QVERIFY2(rows[1].mid(1) == expected, "the movie was not stored as typed");
    const qint64 id = rows[1][0].toLongLong();
    // The new row has an id of its own.
    QVERIFY(id != other);

    // Edit shows it unchanged, and saving it unchanged changes nothing.
    m_main->ListView1->selectRow(listRowOf(m_main->ListView1, id));
    QStringList shown;
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton5, Qt::LeftButton); },
               [&](Form2* f) {
                   shown = boxTexts(f);
                   // Saved without any change, to check the update writes back the same text.
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
               }));
    QVERIFY2(shown == expected, "the editor did not show the stored text");
    rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], otherBefore[0]);
    QVERIFY(rows[1].mid(1) == expected);
    // Two Done boxes, one for each save.
    QCOMPARE(answers.count(), 2);
}

// Each case holds a NUL character, which makes the save fail; the second puts it late in a
// 99990-character cast, followed by quoted text.
void TestEditor::textTheDatabaseCannotTakeIsKept_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cast");
    QTest::newRow("NUL in the title") << QStringLiteral("Before") + QChar(0) + QStringLiteral("after") << "";
    QTest::newRow("NUL late in a long cast") << "Title" << QString(99990, QLatin1Char('c')) + QChar(0) + "'end'";
}

void TestEditor::textTheDatabaseCannotTakeIsKept()
{
    QFETCH(QString, title);
    QFETCH(QString, cast);
    m_cat->add({"Keep Me"});
    const QList<QStringList> before = m_cat->rows();
    openCatalogue();
    Answers answers;
    QStringList kept;
    CHECKED(inEditor([&] { QTest::mouseClick(m_main->PushButton4, Qt::LeftButton); },
               [&](Form2* f) {
                   // setText places the NUL in the box directly.
                   f->Text1->setText(title);
                   f->Text4->setText(cast);
                   QTest::mouseClick(f->PushButton1, Qt::LeftButton);
                   QVERIFY(f->isVisible());
                   kept = boxTexts(f);
               }));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.boxes[0].title, QStringLiteral("Application Error"));
    // The report names the Save handler with the number 104, which belongs to the add path.
    QVERIFY(answers.boxes[0].text.contains(QStringLiteral("\r\nin Reelkeep11/7/2013.Form2.PushButton1_Click at line 104\r\r")));
    QVERIFY(kept.size() == 8 && kept[0] == title && kept[3] == cast);
    // The table is exactly as before: the failed insert left nothing behind.
    QCOMPARE(m_cat->rows(), before);
}

void TestEditor::hoverShowsTheHandOverSaveAndCancelOnly()
{
    // The editor alone on the screen, over a main window that is loaded but
    // not shown, so that the mouse finds the editor.
    Form1* main = Form1::instance();
    Form2* f = Form2::instance();
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    int x = 0;
    // x cycles 1, 2, 3, 0, so each move lands on a slightly different point, as with (3, 4) then
    // (4, 5), and repeated moves over one widget still move the mouse.
    auto over = [&](QWidget* w) {
        x = (x + 1) % 4;
        QTest::mouseMove(w, QPoint(2 + x, 3 + x));
        return f->MousePointer();
    };
    const int mainBefore = main->MousePointer();
    QCOMPARE(over(f->PushButton1), Pointer::vbCustom);
    // Hovering the editor leaves the main window's pointer as it was.
    QCOMPARE(main->MousePointer(), mainBefore);
    // Boxes one to six show the custom pointer, while the seventh and eighth boxes and the
    // captions show the default.
    for (QLineEdit* b : {f->Text1, f->Text2, f->Text3, f->Text4, f->Text5, f->Text6})
        QCOMPARE(over(b), Pointer::vbCustom);
    QCOMPARE(over(f->Text7), Pointer::vbDefault);
    QCOMPARE(over(f->PushButton2), Pointer::vbCustom);
    QCOMPARE(over(f->Text8), Pointer::vbDefault);
    // Passing over Save before each caption sets the custom pointer again, so every caption must
    // return it to the default.
    for (QLabel* label : f->Label1) {
        QCOMPARE(over(f->PushButton1), Pointer::vbCustom);
        QCOMPARE(over(label), Pointer::vbDefault);
    }
    QCOMPARE(over(f->PushButton2), Pointer::vbCustom);
    QTest::mouseMove(f, QPoint(404, 330)); // the background, right of Cancel
    QCOMPARE(f->MousePointer(), Pointer::vbDefault);

    // The hourglass is left alone.
    f->setMousePointer(Pointer::vbHourglass);
    // With the hourglass set, hovering Save or a box no longer changes it.
    QCOMPARE(over(f->PushButton1), Pointer::vbHourglass);
    QCOMPARE(over(f->Text7), Pointer::vbHourglass);
    QTest::mouseMove(f, QPoint(404, 328));
    QCOMPARE(f->MousePointer(), Pointer::vbHourglass);
    f->Unload();
}

QTEST_MAIN(TestEditor)
#include "test_editor.moc"
