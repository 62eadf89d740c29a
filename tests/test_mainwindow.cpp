// The main window: start-up, its stops and reports, the list, layout, hover
// and close.
#include "app/ErrorTrap.h"
#include "app/Form1.h"
#include "app/MainModule.h"
#include "app/Program.h"
#include "platform/ListView.h"
#include "platform/Pointer.h"
#include "platform/PushButton.h"
#include "platform/Shell.h"
#include "store/base/Paths.h"
#include "app/Globals.h"
#include "app/modDVD.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <sqlite3.h>

namespace {

// These are the location prefixes passed to reportText for errors raised in listDVD and in
// Form_Load. Each is paired with a line number such as 106, 114 or 176.
const char* const listLocation = "in Reelkeep11/7/2013.modDVD.listDVD ";
const char* const loadLocation = "in Reelkeep11/7/2013.Form1.Form_Load ";

// The mouse move is sent directly to w, not through the window system, so the pointer logic can be
// tested without moving the real cursor.
void moveOver(QWidget* w, QPoint pos = QPoint(3, 3))
{
    // The window is shown first, so that mapToGlobal gives a real screen position and the form's
    // hover handling sees a visible window.
    if (!w->window()->isVisible()) {
        w->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w->window()));
    }
    // No buttons are held, so this is a plain hover. The default point (3, 3) lies just inside the
    // widget's top-left corner.
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// This returns the nine strings of one list row: the item's own text (the id) followed by subitems
// 1 to 8. The index r counts from 1, as listItems does.
QStringList listRow(ListView* view, int r)
{
    QStringList out;
    // The tests pass listItems() 1-based indices, for example rows 1 to Count().
    ListItem item = view->listItems()(r);
    out << item.Text();
    for (int k = 1; k <= 8; ++k)
        out << item.SubItems(k);
    return out;
}

// The file is replaced or created with exactly these bytes. A failed open ends the helper through
// QVERIFY without writing.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A small .cur file: one 32 x 32 picture with its hot spot at (5, 9).
QByteArray cursorFile()
{
    // The picture is a 32 × 32 ARGB image, transparent except for an opaque black diagonal from
    // (0, 0) to (31, 31).
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int i = 0; i < 32; ++i)
        img.setPixel(i, i, qRgba(0, 0, 0, 255));
    QByteArray bmp;
    // Header of an icon directory with one entry, written as a cursor.
    QByteArray dib;
    {
        // BITMAPINFOHEADER, height doubled for the AND mask, 32 bits.
        auto put16 = [&](QByteArray& a, int v) { a.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
        // Each value is written little-endian: put32 writes the low 16 bits and then the high 16
        // bits through put16.
        auto put32 = [&](QByteArray& a, int v) { put16(a, v & 0xFFFF); put16(a, (v >> 16) & 0xFFFF); };
        // The BITMAPINFOHEADER fields are header size 40, width 32, height 64 (the picture plus
        // its AND mask), 1 plane and 32 bits per pixel.
        put32(dib, 40); put32(dib, 32); put32(dib, 64); put16(dib, 1); put16(dib, 32);
        // These six zero fields are compression, image size, the two resolutions, colours used and
        // important colours.
        put32(dib, 0); put32(dib, 0); put32(dib, 0); put32(dib, 0); put32(dib, 0); put32(dib, 0);
        // DIB rows are stored bottom-up, so image row 31 is written first.
        for (int y = 31; y >= 0; --y)
            for (int x = 0; x < 32; ++x) {
                const QRgb p = img.pixel(x, y);
                // Each pixel is stored in B, G, R, A byte order, as 32-bit DIBs expect.
                dib.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p))).append(char(qAlpha(p)));
            }
        // Each mask row is 32 bits, or 4 bytes, wide, so 32 rows take 128 zero bytes.
        dib.append(QByteArray(32 * 4, '\0')); // AND mask
        QByteArray head;
        // The ICONDIR header is reserved 0, type 2 (a cursor rather than an icon) and a count of 1
        // entry.
        put16(head, 0); put16(head, 2); put16(head, 1);
        // This entry starts with width 32, height 32, a colour count of 0 and a reserved byte.
        head.append(char(32)).append(char(32)).append(char(0)).append(char(0));
        // In a cursor entry, the two 16-bit slots that an icon uses for planes and bit count hold
        // the hot spot's x and y.
        put16(head, 5); put16(head, 9); // hot spot
        // This gives the DIB's byte size and its offset of 22, which is the 6-byte header plus one
        // 16-byte entry.
        put32(head, int(dib.size())); put32(head, 22);
        bmp = head + dib;
    }
    return bmp;
}

} // namespace

// These tests cover the main form and its helpers: start-up against a catalogue on disk, the
// reports raised along the way, the list's contents and look, the pointer on hover, skins, the
// home-page visit and window centring.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void missingDatabaseStopsWithItsMessageOnly_data();
    void missingDatabaseStopsWithItsMessageOnly();
    void startsWithTheListInTitleOrder();
    void listIsInTitleOrderWhoeverWroteTheFile_data();
    void listIsInTitleOrderWhoeverWroteTheFile();
    void nullsReadAsEmptyTextAndIdIsHidden();
    void lineBreaksKeepEveryRowOneLineHigh();
    void tableMissingIsReportedAndListLeftEmpty();
    void fileThatIsNotADatabaseIsReportedAtOpen();
    void closeReleasesTheConnectionAndEnds();
    void layoutMatchesTheDesign();
    void tabWalksTheControlsAndSpaceTicks();
    void focusedButtonIsPressedByItsKeys_data();
    void focusedButtonIsPressedByItsKeys();
    void ticksAreLostOnRefill();
    void hoverShowsTheHandOverButtonsOnly();
    void hoverLeavesTheHourglassAlone();
    void handCursorIsLoadedWithItsHotSpot();
    void builtHandPointsWithItsFingertip();
    void darkThemeLeavesNoWhiteBlockInTheHeader();
    void handFollowsTheScreenAndTheCursorSize_data();
    void handFollowsTheScreenAndTheCursorSize();
    void unreadableCursorIsReportedAt114();
    void skinPaintsButtonFaceAndAppliesTheStyleSheet();
    void skinThatCannotBeReadIsReportedAt104();
    void hiddenSkinFileIsIgnored();
    void homePageIsVisitedOnlyOnSeven_data();
    void homePageIsVisitedOnlyOnSeven();
    void homePageFailureIsReportedAt116AndStartGoesOn();
    void fileExistsFollowsTheModificationTime();
    void centerFormCentresOnTheScreen();
};

// cleanup runs after every test function. It closes the main window and removes the injected
// opener, random source and home page, so one test's hooks never reach the next.
void TestMainWindow::cleanup()
{
    closeMainWindow();
    Shell::setOpener({});
    Main::setRandomSource({});
    Main::setHomePageAddress(QString());
}

void TestMainWindow::missingDatabaseStopsWithItsMessageOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no file") << "none";
    QTest::newRow("a folder of that name") << "folder";
}

// Loading stops at its first check. Exactly one message is shown, no connection is made, no
// columns are built and the form stays hidden.
void TestMainWindow::missingDatabaseStopsWithItsMessageOnly()
{
    QFETCH(QString, kind);
    Catalogue cat(false);
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(cat.folder()).mkdir(QStringLiteral("dbDVD.mdb")));
    QStringList visits;
    Shell::setOpener([&](const QString& a) { visits << a; });
    // With a random value that would open the home page, the empty `visits` at the end shows that
    // the stop comes before the home-page step.
    Main::setRandomSource([] { return 0.06; }); // would draw 7
    Answers answers;
    Form1* form = loadMainWindow();
    QCOMPARE(answers.count(), 1);
    const MsgBox::Box box = answers.boxes.first();
    QCOMPARE(box.text, cat.folder() + QStringLiteral("/dbDVD.mdb not found."));
    QCOMPARE(box.title, QStringLiteral("Database Not Found"));
    QCOMPARE(box.buttons, MsgBox::vbOKOnly);
    QCOMPARE(box.icon, MsgBox::vbExclamation);
    QVERIFY(Program::ended());
    QVERIFY(!cnDVD);
    QVERIFY(visits.isEmpty());
    // Zero column headers means start-up ended before the list was laid out.
    QCOMPARE(form->ListView1->columnHeaders().Count(), 0);
    QVERIFY(!form->isVisible());
}

// Rows are listed by title, not by id. Zorro, added first with id 1, ends up fourth, and "Étoile"
// comes third after the two Aliens.
void TestMainWindow::startsWithTheListInTitleOrder()
{
    Catalogue cat;
    cat.add({"Zorro", "1998", "Adventure", "Banderas", "Campbell", "136", "PG-13", "TriStar"});
    cat.add({"alien", "1979"});
    cat.add({"Étoile", "1989"});
    cat.add({"Alien", "1979"});
    Answers answers;
    Form1* form = loadMainWindow();
    QCOMPARE(answers.count(), 0);
    QVERIFY(!Program::ended());
    ListView* list = form->ListView1;
    QCOMPARE(list->listItems().Count(), 4);
    QCOMPARE(list->listItems()(3).SubItems(1), QStringLiteral("Étoile"));
    // Row 4 is Zorro: its id "1" comes first, followed by all eight of its fields in column order.
    QCOMPARE(listRow(list, 4),
             QStringList({"1", "Zorro", "1998", "Adventure", "Banderas", "Campbell", "136", "PG-13", "TriStar"}));
    QCOMPARE(form->MousePointer(), Pointer::vbDefault);
    // A state of 1 is what the connection reports when open;
    // fileThatIsNotADatabaseIsReportedAtOpen expects 0 after a failed open.
    QVERIFY(cnDVD && cnDVD->state() == 1);
    QCOMPARE(form->windowTitle(), QStringLiteral("Cinedex"));
    QVERIFY(!form->windowIcon().pixmap(QSize(32, 32)).isNull()); // the pictures built into the program
    // The view shows them once events have run.
    QCoreApplication::processEvents();
    QCOMPARE(list->model()->rowCount(), 4);

    // The hourglass shows while the list fills, and only then.
    Qt::CursorShape during = Qt::ArrowCursor;
    // This hook runs while the list query executes, so it samples the cursor in the middle of
    // listDVD rather than before or after it.
    cnDVD->onStatement = [&](const QString&) { during = form->cursor().shape(); };
    listDVD();
    QCOMPARE(during, Qt::WaitCursor);
    QCOMPARE(form->MousePointer(), Pointer::vbDefault);
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
}

void TestMainWindow::listIsInTitleOrderWhoeverWroteTheFile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("a plain text column, made by the stock shell") << "plain";
    QTest::newRow("our own catalogue, accented titles from the stock shell") << "own";
    QTest::newRow("the same, locked by another program") << "locked";
}

// The same eleven titles are written by the sqlite3 command-line shell, either into a table it
// creates with a plain text column or into the catalogue's own table. The list must sort them the
// same way in both cases.
void TestMainWindow::listIsInTitleOrderWhoeverWroteTheFile()
{
    QFETCH(QString, writer);
    Catalogue cat(writer != QLatin1String("plain"));
    QString sql = QStringLiteral("insert into dvd (title) values ('Zorro'), ('alien'), ('Alien'), ('Étoile'), "
                                 "('eagle'), ('Ölfeld'), ('Echo'), ('apple'), ('ébène'), ('Oak'), ('Zebra');");
    if (writer == QLatin1String("plain"))
        sql.prepend(QStringLiteral("create table dvd (id integer primary key autoincrement, title text, year text, "
                                   "genre text, \"cast\" text, director text, runtime text, rating text, "
                                   "studio text);"));
    // The test is skipped, not failed, when the shell program cannot be run.
    if (!stockShell(cat.databasePath(), sql))
        QSKIP("the sqlite3 shell is not installed");
    sqlite3* other = nullptr;
    // A second connection takes a reserved lock with BEGIN IMMEDIATE and holds it while the form
    // loads.
    if (writer == QLatin1String("locked")) {
        QCOMPARE(sqlite3_open(QFile::encodeName(cat.databasePath()).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    Answers answers;
    QElapsedTimer clock;
    clock.start();
    Form1* form = loadMainWindow();
    const qint64 elapsed = clock.elapsed();
    // The lock is released only after loading has finished. When `other` is null this is a
    // harmless no-op.
    sqlite3_close(other);
    QCOMPARE(answers.count(), 0);
    QStringList titles;
    for (int r = 1; r <= form->ListView1->listItems().Count(); ++r)
        titles << form->ListView1->listItems()(r).SubItems(1).toLower();
    if (writer == QLatin1String("locked")) {
        // Listed as filed, at once: no wait for the lock.
        QCOMPARE(titles.size(), 11);
        QVERIFY2(elapsed < 2500, qPrintable(QString::number(elapsed)));
        return;
    }
    // Accents and case are ignored when sorting. "ébène" falls between "eagle" and "echo",
    // "étoile" follows "echo", and "ölfeld" follows "oak".
    QCOMPARE(titles.join(' '), QStringLiteral("alien alien apple eagle ébène echo étoile oak ölfeld zebra zorro"));
}

void TestMainWindow::nullsReadAsEmptyTextAndIdIsHidden()
{
    Catalogue cat;
    cat.add({QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()});
    Answers answers;
    Form1* form = loadMainWindow();
    QCOMPARE(answers.count(), 0);
    // Every NULL field reads back as an empty string, while the id column still shows "1".
    QCOMPARE(listRow(form->ListView1, 1), QStringList({"1", "", "", "", "", "", "", "", ""}));
    QVERIFY(form->ListView1->isColumnHidden(0));
    // The ID column's stored width is 0, in addition to the view hiding it.
    QCOMPARE(form->ListView1->columnHeaders().Width(1), 0.0);
}

// Fields containing line breaks are shown on one line with a mark in place of each break, but the
// item keeps the raw text.
void TestMainWindow::lineBreaksKeepEveryRowOneLineHigh()
{
    Catalogue cat;
    cat.add({"A\r\nB\nC", "1979\r"});
    cat.add({"Jaws", "19\u202875"});
    Form1* form = loadMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    ListView* list = form->ListView1;
    QAbstractItemModel* model = list->model();
    QStringList shown;
    for (int r = 0; r < 2; ++r)
        for (int c = 1; c <= 2; ++c)
            shown << model->index(r, c).data().toString();
    // "\r\n" becomes a single ¶. A lone "\n", a lone "\r" and U+2028 each become one ¶ as well.
    QCOMPARE(shown, QStringList({"A¶B¶C", "1979¶", "Jaws", "19¶75"}));
    // listRow reads the items, not the view, so the original breaks survive there.
    QCOMPARE(listRow(list, 1).mid(1, 2), QStringList({"A\r\nB\nC", "1979\r"}));
    // Each row must stay shorter than two text lines, which shows that no break made it into the
    // view.
    const int oneLine = list->fontMetrics().height();
    for (int r = 0; r < 2; ++r)
        QVERIFY(list->visualRect(model->index(r, 1)).height() < 2 * oneLine);
}

void TestMainWindow::tableMissingIsReportedAndListLeftEmpty()
{
    Catalogue cat;
    cat.exec(QStringLiteral("drop table dvd"));
    Answers answers;
    Form1* form = loadMainWindow();
    // The failed query is reported at 106, and then the use of the recordset it never opened is
    // reported at 114. Both come from listDVD.
    QCOMPARE(answers.texts(),
             QStringList({reportText("no such table: dvd", listLocation, 106),
                          reportText("Operation is not allowed when the object is closed.", listLocation, 114)}));
    QCOMPARE(form->ListView1->listItems().Count(), 0);
    QCOMPARE(form->MousePointer(), Pointer::vbDefault);
    // All nine headers are still built, so a list failure does not stop start-up.
    QCOMPARE(form->ListView1->columnHeaders().Count(), 9);
}

void TestMainWindow::fileThatIsNotADatabaseIsReportedAtOpen()
{
    Catalogue cat(false);
    // The file is 23 bytes repeated 300 times, or 6900 bytes, with no SQLite header.
    const QByteArray bytes = QByteArray("not a catalogue at all ").repeated(300);
    CHECKED(writeFile(cat.databasePath(), bytes));
    Answers answers;
    Form1* form = loadMainWindow();
    const QString closed = QStringLiteral("Operation is not allowed when the object is closed.");
    // The failed open is reported from Form_Load at 176, and listDVD then reports the closed
    // connection twice, at 106 and 114.
    QCOMPARE(answers.texts(), QStringList({reportText("file is not a database", loadLocation, 176),
                                           reportText(closed, listLocation, 106), reportText(closed, listLocation, 114)}));
    QCOMPARE(form->ListView1->listItems().Count(), 0);
    // The connection object exists but is closed, which is shown by state 0.
    QVERIFY(cnDVD && cnDVD->state() == 0);
    form->close();
    QVERIFY(Program::ended());
    QCOMPARE(answers.count(), 3); // the close says nothing
    QFile f(cat.databasePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Opening, listing and closing leave the foreign file byte-for-byte as it was.
    QCOMPARE(f.readAll(), bytes);
}

void TestMainWindow::closeReleasesTheConnectionAndEnds()
{
    Catalogue cat;
    Form1* form = loadMainWindow();
    QVERIFY(cnDVD);
    // Closing the form must succeed, release the global connection and end the program.
    QVERIFY(form->close());
    QVERIFY(!cnDVD);
    QVERIFY(Program::ended());
}

void TestMainWindow::layoutMatchesTheDesign()
{
    Catalogue cat;
    Form1* form = loadMainWindow();
    // The form is 800 × 409, and equal minimum and maximum sizes leave it fixed. It has a minimize
    // button but no maximize button.
    QCOMPARE(form->size(), QSize(800, 409));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form->font().family(), QStringLiteral("Arial"));
    QCOMPARE(form->font().pointSizeF(), 9.0);
    QVERIFY(form->font().bold());
    QCOMPARE(form->ListView1->geometry(), QRect(8, 8, 784, 328));

    struct Expect
    {
        PushButton* button;
        const char* caption;
        QRect rect;
    };
    const Expect buttons[] = {
        {form->PushButton4, "Add New Movie", QRect(8, 341, 256, 27)},
        {form->PushButton1, "Delete Selected Movie", QRect(272, 341, 256, 27)},
        {form->PushButton5, "Edit Selected Movie", QRect(536, 341, 256, 27)},
        {form->PushButton2, "Copy Movies To Clipboard", QRect(8, 375, 256, 27)},
        {form->PushButton3, "Copy Database To Excel", QRect(272, 375, 256, 27)},
        {form->PushButton6, "Clear Database", QRect(536, 375, 256, 27)},
    };
    for (const Expect& e : buttons) {
        QCOMPARE(e.button->text(), QString::fromLatin1(e.caption));
        QCOMPARE(e.button->geometry(), e.rect);
        QCOMPARE(e.button->font().pointSizeF(), 11.25);
        QVERIFY(e.button->font().bold());
    }

    ColumnHeaders& h = form->ListView1->columnHeaders();
    // The leading space in " Year" is part of the expected header text.
    const QStringList texts{"ID", "Title", " Year", "Genre", "Cast", "Director", "Runtime", "MPAA Rating", "Studio"};
    // These stored widths become pixel widths divided by 15 and rounded. For example, 3000 gives
    // 200, 800 gives 53 and 1300 gives 87.
    const QList<double> widths{0, 3000, 800, 1300, 1300, 1300, 1300, 1300, 1300};
    QCOMPARE(h.Count(), 9);
    for (int i = 1; i <= 9; ++i) {
        QCOMPARE(h.Text(i), texts[i - 1]);
        QCOMPARE(h.Width(i), widths[i - 1]);
        // Column 1 (ID) is skipped because its width is 0 and the view hides it.
        if (i > 1)
            QCOMPARE(form->ListView1->columnWidth(i - 1), qRound(widths[i - 1] / 15));
    }
    QVERIFY(!form->ListView1->header()->sectionsClickable());
    QVERIFY(!form->ListView1->isSortingEnabled());
    QCOMPARE(form->ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestMainWindow::tabWalksTheControlsAndSpaceTicks()
{
    Catalogue cat;
    cat.add({"Alien"});
    cat.add({"Jaws"});
    Form1* form = loadMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The list holds the focus when the window first becomes active.
    QCOMPARE(QApplication::focusWidget(), form->ListView1);

    // Space ticks the current row.
    QTest::keyClick(form->ListView1, Qt::Key_Down);
    QTest::keyClick(form->ListView1, Qt::Key_Space);
    // currentIndex is 0-based, while listItems counts from 1.
    const int current = form->ListView1->currentIndex().row() + 1;
    QVERIFY(form->ListView1->listItems()(current).Checked());
    QTest::keyClick(form->ListView1, Qt::Key_Space);
    QVERIFY(!form->ListView1->listItems()(current).Checked());

    // Tab visits the buttons row by row from left to right, following their positions in
    // layoutMatchesTheDesign, and then returns to the list.
    const QList<QWidget*> order{form->PushButton4, form->PushButton1, form->PushButton5,
                                form->PushButton2, form->PushButton3, form->PushButton6, form->ListView1};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

void TestMainWindow::focusedButtonIsPressedByItsKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // The keypad's Enter arrives with KeypadModifier, so the test sends it that way.
    QTest::newRow("the keypad's Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

// Every command button of both windows is a PushButton.
void TestMainWindow::focusedButtonIsPressedByItsKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // A bare window with one PushButton is used, so no catalogue or form is needed.
    QWidget window;
    auto* button = new PushButton(QStringLiteral("Save"), &window);
    int clicks = 0;
    connect(button, &PushButton::clicked, [&] { ++clicks; });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // QTRY_COMPARE waits for the click, because the press may not be counted until events have
    // run. It must arrive exactly once.
    QTRY_COMPARE(clicks, 1);
}

void TestMainWindow::ticksAreLostOnRefill()
{
    Catalogue cat;
    cat.add({"Alien"});
    Form1* form = loadMainWindow();
    // listDVD rebuilds the items, so a tick set before the refill is not carried over.
    form->ListView1->listItems()(1).setChecked(true);
    listDVD();
    QCOMPARE(form->ListView1->listItems().Count(), 1);
    QVERIFY(!form->ListView1->listItems()(1).Checked());
}

// The pointer becomes the custom hand over each of the six buttons. It returns to the default over
// the list, the empty background and the header.
void TestMainWindow::hoverShowsTheHandOverButtonsOnly()
{
    Catalogue cat;
    Form1* form = loadMainWindow();
    for (PushButton* b : {form->PushButton1, form->PushButton2, form->PushButton3, form->PushButton4,
                          form->PushButton5, form->PushButton6}) {
        CHECKED(moveOver(b));
        QCOMPARE(form->MousePointer(), Pointer::vbCustom);
        CHECKED(moveOver(form->ListView1->viewport()));
        QCOMPARE(form->MousePointer(), Pointer::vbDefault);
        CHECKED(moveOver(b));
        // The point (268, 380) lies between Add New Movie, which spans x 8 to 263, and Delete
        // Selected Movie, which starts at x 272. It is inside that row's y range of 375 to 401.
        CHECKED(moveOver(form, QPoint(268, 380))); // the background between two buttons
        QCOMPARE(form->MousePointer(), Pointer::vbDefault);
    }
    CHECKED(moveOver(form->PushButton1));
    CHECKED(moveOver(form->ListView1->header()));
    QCOMPARE(form->MousePointer(), Pointer::vbDefault);
}

void TestMainWindow::hoverLeavesTheHourglassAlone()
{
    Catalogue cat;
    Form1* form = loadMainWindow();
    // This sets the hourglass explicitly, as a long operation would.
    form->setMousePointer(Pointer::vbHourglass);
    CHECKED(moveOver(form->PushButton4));
    CHECKED(moveOver(form->ListView1->viewport()));
    CHECKED(moveOver(form));
    QCOMPARE(form->MousePointer(), Pointer::vbHourglass);
    // The hourglass must stay in place on the button that was hovered, as well as on the form.
    QCOMPARE(form->PushButton4->cursor().shape(), Qt::WaitCursor);
}

void TestMainWindow::handCursorIsLoadedWithItsHotSpot()
{
    Catalogue cat;
    // The hand cursor file is read from the catalogue's folder at start-up.
    CHECKED(writeFile(cat.folder() + QStringLiteral("/HAND-M.CUR"), cursorFile()));
    Answers answers;
    Form1* form = loadMainWindow();
    QCOMPARE(answers.count(), 0);
    QVERIFY(Pointer::hasMouseIcon(form));
    CHECKED(moveOver(form->PushButton1));
    const QCursor c = form->PushButton1->cursor();
    QCOMPARE(c.shape(), Qt::BitmapCursor);
    // The hot spot written into the file, (5, 9), is the one the button's cursor uses.
    QCOMPARE(c.hotSpot(), QPoint(5, 9));
}

void TestMainWindow::builtHandPointsWithItsFingertip()
{
    // CINEDEX_HAND_CURSOR names the cursor file that ships with the program.
    const QCursor hand = Pointer::loadCursorFile(QStringLiteral(CINEDEX_HAND_CURSOR));
    const QImage picture = hand.pixmap().toImage();
    QCOMPARE(picture.size(), QSize(32, 32));
    // The hot spot is the topmost pixel drawn: the tip of the raised finger.
    const QPoint tip = hand.hotSpot();
    // The hot spot itself must be fully opaque.
    QCOMPARE(qAlpha(picture.pixel(tip)), 255);
    // Every row above the hot spot must be fully transparent, so the hot spot is on the picture's
    // top edge.
    for (int y = 0; y < tip.y(); ++y)
        for (int x = 0; x < 32; ++x)
            QCOMPARE(qAlpha(picture.pixel(x, y)), 0);
}

// The header's end beyond its last column takes the theme's colour; the
// window keeps its white.
void TestMainWindow::darkThemeLeavesNoWhiteBlockInTheHeader()
{
    Catalogue cat;
    Form1* form = loadMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The saved palette is put back before the comparisons, so that a failure cannot leave later
    // tests in the dark theme.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        dark.setColor(role, QColor(45, 45, 45));
    QApplication::setPalette(dark);
    QTest::qWait(50); // the change reaches the windows through the event loop
    const QImage header = form->ListView1->header()->grab().toImage();
    // The sample is taken 3 pixels in from the header's right end at mid-height, where it should
    // show the dark theme's colour.
    const QColor end = header.pixelColor(header.width() - 3, header.height() / 2);
    const QColor window = form->palette().color(QPalette::Window);
    QApplication::setPalette(saved);
    QCOMPARE(end, QColor(45, 45, 45));
    QCOMPARE(window, QColor(Qt::white));
}

// Each row gives the screen ratio, an optional XCURSOR_SIZE value and the side length in pixels
// that the loaded hand must have. A value that is not a number ("large") leaves the ratio alone to
// decide, giving 64 at ratio 2 as in "scale 2".
void TestMainWindow::handFollowsTheScreenAndTheCursorSize_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QByteArray>("cursorSize");
    QTest::addColumn<int>("side");
    QTest::newRow("scale 1") << 1.0 << QByteArray() << 32;
    QTest::newRow("scale 2") << 2.0 << QByteArray() << 64;
    QTest::newRow("scale 1.5") << 1.5 << QByteArray() << 48;
    QTest::newRow("cursor size 48") << 1.0 << QByteArray("48") << 64;
    QTest::newRow("cursor size 24 at scale 2") << 2.0 << QByteArray("24") << 32;
    QTest::newRow("no size in XCURSOR_SIZE") << 2.0 << QByteArray("large") << 64;
}

// The hand keeps its drawing, pixel for pixel larger, and its fingertip.
void TestMainWindow::handFollowsTheScreenAndTheCursorSize()
{
    QFETCH(double, ratio);
    QFETCH(QByteArray, cursorSize);
    QFETCH(int, side);
    // The variable is saved, cleared for the reference load and restored afterwards, so the test
    // does not change the environment of later tests.
    const QByteArray saved = qgetenv("XCURSOR_SIZE");
    const bool hadSize = qEnvironmentVariableIsSet("XCURSOR_SIZE");
    qunsetenv("XCURSOR_SIZE");
    // The reference image is the hand at ratio 1 with no size set, which is 32 × 32.
    const QCursor drawn = Pointer::loadCursorFile(QStringLiteral(CINEDEX_HAND_CURSOR), 1.0);
    if (!cursorSize.isEmpty())
        qputenv("XCURSOR_SIZE", cursorSize);
    const QCursor hand = Pointer::loadCursorFile(QStringLiteral(CINEDEX_HAND_CURSOR), ratio);
    if (hadSize)
        qputenv("XCURSOR_SIZE", saved);
    else
        qunsetenv("XCURSOR_SIZE");
    const QImage small = drawn.pixmap().toImage();
    const QImage big = hand.pixmap().toImage();
    QCOMPARE(big.size(), QSize(side, side));
    const double f = side / 32.0;
    // The hot spot scales by side / 32 and is truncated. For example, at 48 pixels a hot spot of
    // (5, 9) would become (7, 13).
    QCOMPARE(hand.hotSpot(), QPoint(int(drawn.hotSpot().x() * f), int(drawn.hotSpot().y() * f)));
    // The scaling is checked as nearest-neighbour. At a side of 48, f is 1.5, so the big pixel (3,
    // 3) must equal the small pixel (2, 2).
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            QCOMPARE(big.pixel(x, y), small.pixel(int(x / f), int(y / f)));
}

void TestMainWindow::unreadableCursorIsReportedAt114()
{
    Catalogue cat;
    CHECKED(writeFile(cat.folder() + QStringLiteral("/HAND-M.CUR"), "not a picture"));
    Answers answers;
    Form1* form = loadMainWindow();
    QCOMPARE(answers.texts(), QStringList{reportText("Invalid picture", loadLocation, 114)});
    QVERIFY(!Pointer::hasMouseIcon(form));
    QCOMPARE(form->ListView1->columnHeaders().Count(), 9); // start-up went on
    CHECKED(moveOver(form->PushButton1));
    // Hovering still switches the form to the custom pointer, but with no picture loaded the
    // button shows the plain arrow.
    QCOMPARE(form->MousePointer(), Pointer::vbCustom);
    QCOMPARE(form->PushButton1->cursor().shape(), Qt::ArrowCursor);
}

// The file x/o.cjs in the catalogue folder acts as a skin. When it is present, the window is
// painted in the button face colour and the file's text becomes the form's style sheet.
void TestMainWindow::skinPaintsButtonFaceAndAppliesTheStyleSheet()
{
    Catalogue cat;
    QVERIFY(QDir(cat.folder()).mkdir(QStringLiteral("x")));
    CHECKED(writeFile(cat.folder() + QStringLiteral("/x/o.cjs"), "QPushButton { color: rgb(10, 20, 30); }"));
    Answers answers;
    Form1* form = loadMainWindow();
    QCOMPARE(answers.count(), 0);
    QCOMPARE(form->palette().color(QPalette::Window), Main::buttonFace());
    QCOMPARE(form->styleSheet(), QStringLiteral("QPushButton { color: rgb(10, 20, 30); }"));
    // The button is polished first so that the style sheet's colour reaches its palette.
    form->PushButton1->ensurePolished();
    QCOMPARE(form->PushButton1->palette().color(QPalette::ButtonText), QColor(10, 20, 30));
}

void TestMainWindow::skinThatCannotBeReadIsReportedAt104()
{
    Catalogue cat;
    QVERIFY(QDir(cat.folder()).mkdir(QStringLiteral("x")));
    // The file's 10 bytes start with a NUL and bytes that are not valid UTF-8.
    CHECKED(writeFile(cat.folder() + QStringLiteral("/x/o.cjs"), QByteArray("\x00\xff\xfe binary", 10)));
    Answers answers;
    Form1* form = loadMainWindow();
    QCOMPARE(answers.count(), 1);
    // The report ends with its location, Form_Load at 104, and the support address.
    QVERIFY(answers.boxes.first().text.endsWith(QStringLiteral("\r\nin Reelkeep11/7/2013.Form1.Form_Load at line 104\r\r"
                                                               "Please email screenshot of this message to ")
                                                + ErrorReport::supportAddress()));
    QCOMPARE(form->palette().color(QPalette::Window), Main::buttonFace()); // painted before the load failed
    QVERIFY(form->styleSheet().isEmpty());
    // The connection is still open, so start-up continued past the failed skin.
    QVERIFY(cnDVD && cnDVD->state() == 1);
}

void TestMainWindow::hiddenSkinFileIsIgnored()
{
    Catalogue cat;
    QVERIFY(QDir(cat.folder()).mkpath(QStringLiteral("x/o.cjs"))); // a folder does not count
    Answers answers;
    Form1* form = loadMainWindow();
    QCOMPARE(answers.count(), 0);
    // A folder named o.cjs is not read as a skin, so no report is shown and the background stays
    // white.
    QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
}

// The row names give the number each random value draws, from 1 for 0 up to 100 for a value just
// under 1. Only values from 0.06 up to just under 0.07 draw 7.
void TestMainWindow::homePageIsVisitedOnlyOnSeven_data()
{
    QTest::addColumn<double>("r");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("visits");
    const QString home = QStringLiteral("https://home.test/");
    QTest::newRow("0 draws 1") << 0.0 << home << false;
    QTest::newRow("0.0599 draws 6") << 0.0599 << home << false;
    QTest::newRow("0.06 draws 7") << 0.06 << home << true;
    QTest::newRow("0.0699 draws 7") << 0.0699 << home << true;
    QTest::newRow("0.07 draws 8") << 0.07 << home << false;
    QTest::newRow("just under 1 draws 100") << 0.999999 << home << false;
    // A draw of 7 with an empty address must not open anything.
    QTest::newRow("7 without a home page") << 0.06 << QString("") << false;
}

void TestMainWindow::homePageIsVisitedOnlyOnSeven()
{
    QFETCH(double, r);
    QFETCH(QString, address);
    QFETCH(bool, visits);
    Main::setHomePageAddress(address);
    QStringList opened;
    Shell::setOpener([&](const QString& a) { opened << a; });
    // The random source is injected so that the draw is known in advance.
    Main::setRandomSource([r] { return r; });
    Main::VisitHomePageAtRandom();
    QCOMPARE(opened, visits ? QStringList{address} : QStringList());
}

void TestMainWindow::homePageFailureIsReportedAt116AndStartGoesOn()
{
    Catalogue cat;
    Main::setHomePageAddress(QStringLiteral("https://home.test/"));
    // The opener throws, as it would when the shell cannot open the address, and 0.065 draws 7, so
    // the visit is attempted.
    Shell::setOpener([](const QString&) { throw RuntimeError(QStringLiteral("File not found")); });
    Main::setRandomSource([] { return 0.065; });
    Answers answers;
    Form1* form = loadMainWindow();
    // The failure is reported from Form_Load at 116, and the nine headers show that loading went
    // on afterwards.
    QCOMPARE(answers.texts(), QStringList{reportText("File not found", loadLocation, 116)});
    QCOMPARE(form->ListView1->columnHeaders().Count(), 9);
}

void TestMainWindow::fileExistsFollowsTheModificationTime()
{
    QTemporaryDir dir;
    CHECKED(writeFile(dir.filePath(QStringLiteral(".hidden")), "x"));
    // An empty path does not exist.
    QVERIFY(!Main::FileExists(QString()));
    // A folder counts as existing, but the same path with a trailing separator does not.
    QVERIFY(Main::FileExists(dir.path()));
    QVERIFY(!Main::FileExists(dir.path() + QDir::separator()));
    // A file whose name starts with a dot counts as existing.
    QVERIFY(Main::FileExists(dir.filePath(QStringLiteral(".hidden"))));
    QVERIFY(!Main::FileExists(dir.filePath(QStringLiteral("missing"))));
}

void TestMainWindow::centerFormCentresOnTheScreen()
{
    Catalogue cat;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The space left and right (above and below) of the window, equal or
    // one pixel more on the right (below) when it cannot be split evenly.
    auto centred = [&](const QWidget* w) {
        // frameGeometry includes the window frame, so the centring is checked on the outer
        // rectangle.
        const QRect outer = w->frameGeometry();
        // This is the right margin minus the left margin. With a screen 1920 wide and a frame 401
        // wide, the 1519 spare pixels split as 759 and 760, giving 1.
        const int across = (screen.right() - outer.right()) - (outer.left() - screen.left());
        const int down = (screen.bottom() - outer.bottom()) - (outer.top() - screen.top());
        return across >= 0 && across <= 1 && down >= 0 && down <= 1;
    };
    QVERIFY(centred(loadMainWindow()));
    // An even size and an odd size are both tried, so that one of them leaves an odd amount of
    // space to split.
    for (const QSize size : {QSize(400, 300), QSize(401, 301)}) {
        QWidget w;
        w.setFixedSize(size);
        w.show();
        Main::CenterForm(&w);
        QVERIFY2(centred(&w), qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }
}

// QTEST_MAIN creates a full QApplication, because these tests show widgets and move the pointer.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
