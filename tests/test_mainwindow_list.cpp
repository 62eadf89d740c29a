// The main window's list: title order whoever wrote the file, the text it
// shows, its ticks and its header.
#include "app/Program.h"
#include "controls/Pointer.h"
#include "app/Globals.h"
#include "editor/modDVD.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>

#include <sqlite3.h>

namespace {

// r is 1-based. The row comes back as 9 strings, one per column: the item's Text, which is the ID,
// then sub-items 1 to 8 starting with the title.
QStringList listRow(ListView* view, int r)
{
    QStringList out;
    ListItem item = view->listItems()(r);
    out << item.Text();
    for (int k = 1; k <= 8; ++k)
        out << item.SubItems(k);
    return out;
}

} // namespace

// Each slot loads the main window over the fixture's catalogue; the _data slots feed rows to their
// namesakes.
class TestMainWindowList : public WindowTest
{
    Q_OBJECT
private slots:
    void startsWithTheListInTitleOrder();
    void listIsInTitleOrderWhoeverWroteTheFile_data();
    void listIsInTitleOrderWhoeverWroteTheFile();
    void nullsReadAsEmptyTextAndIdIsHidden();
    void lineBreaksKeepEveryRowOneLineHigh();
    void ticksAreLostOnRefill();
    void darkThemeLeavesNoWhiteBlockInTheHeader();
    void screenReaderFocusOnACellSelectsItsRow();
};

void TestMainWindowList::startsWithTheListInTitleOrder()
{
    // Added in this order, Zorro gets ID 1 even though it sorts last.
    m_cat->add({"Zorro", "1998", "Adventure", "Banderas", "Campbell", "136", "PG-13", "TriStar"});
    m_cat->add({"alien", "1979"});
    m_cat->add({"Étoile", "1989"});
    m_cat->add({"Alien", "1979"});
    Form1* form = loadMainWindow();
    QCOMPARE(m_answers.count(), 0);
    QVERIFY(!Program::ended());
    ListView* list = form->ListView1;
    QCOMPARE(list->listItems().Count(), 4);
    // Both spellings of Alien fill rows 1 and 2, so Étoile is third: case is ignored and É sorts
    // with E, before Z.
    QCOMPARE(list->listItems()(3).SubItems(1), QStringLiteral("Étoile"));
    QCOMPARE(listRow(list, 4),
             QStringList({"1", "Zorro", "1998", "Adventure", "Banderas", "Campbell", "136", "PG-13", "TriStar"}));
    QCOMPARE(form->MousePointer(), Pointer::vbDefault);
    // The tests expect state 1 after a good open and 0 after a failed one.
    QVERIFY(cnDVD && cnDVD->state() == 1);
    QCOMPARE(form->windowTitle(), QStringLiteral("Cinedex"));
    QVERIFY(!form->windowIcon().pixmap(QSize(32, 32)).isNull()); // the pictures built into the program
    // The view shows them once events have run.
    QCoreApplication::processEvents();
    QCOMPARE(list->model()->rowCount(), 4);

    // The hourglass shows while the list fills, and only then.
    Qt::CursorShape during = Qt::ArrowCursor;
    // onStatement runs while the statement executes, so it captures the cursor in the middle of
    // the fill rather than after it.
    cnDVD->onStatement = [&](const QString&) { during = form->cursor().shape(); };
    listDVD(form->ListView1, cnDVD.get());
    // The wait cursor during the fill and the arrow afterwards, with MousePointer back at default,
    // show that the fill restores the pointer it changed.
    QCOMPARE(during, Qt::WaitCursor);
    QCOMPARE(form->MousePointer(), Pointer::vbDefault);
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
}

void TestMainWindowList::listIsInTitleOrderWhoeverWroteTheFile_data()
{
    QTest::addColumn<QString>("writer");
    // Each row writes the same eleven titles through the stock sqlite3 shell rather than through
    // the program.
    QTest::newRow("a plain text column, made by the stock shell") << "plain";
    QTest::newRow("our own catalogue, accented titles from the stock shell") << "own";
    QTest::newRow("the same, locked by another program") << "locked";
}

void TestMainWindowList::listIsInTitleOrderWhoeverWroteTheFile()
{
    QFETCH(QString, writer);
    // Eleven titles mix case (alien, Alien), accents (Étoile, ébène, Ölfeld) and close neighbours
    // (eagle, Echo), so any byte-order sort would put them out of line.
    QString sql = QStringLiteral("insert into dvd (title) values ('Zorro'), ('alien'), ('Alien'), ('Étoile'), "
                                 "('eagle'), ('Ölfeld'), ('Echo'), ('apple'), ('ébène'), ('Oak'), ('Zebra');");
    if (writer == QLatin1String("plain")) {
        // For "plain" the catalogue file is replaced by a table the shell creates itself, so the
        // file owes nothing to the fixture's schema.
        QVERIFY(QFile::remove(m_cat->databasePath()));
        sql.prepend(QStringLiteral("create table dvd (id integer primary key autoincrement, title text, year text, "
                                   "genre text, \"cast\" text, director text, runtime text, rating text, "
                                   "studio text);"));
    }
    // stockShell returns false when the sqlite3 shell cannot be run, and the row is skipped rather
    // than failed.
    if (!stockShell(m_cat->databasePath(), sql))
        QSKIP("the sqlite3 shell is not installed");
    sqlite3* other = nullptr;
    if (writer == QLatin1String("locked")) {
        // A second connection opened through SQLite's C API; "begin immediate" takes the write
        // lock and keeps it until the close after the load, while reading stays allowed.
        QCOMPARE(sqlite3_open(QFile::encodeName(m_cat->databasePath()).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    QElapsedTimer clock;
    clock.start();
    Form1* form = loadMainWindow();
    const qint64 elapsed = clock.elapsed();
    // For the other rows other is still nullptr, and sqlite3_close on a null handle is a no-op.
    sqlite3_close(other);
    QCOMPARE(m_answers.count(), 0);
    QStringList titles;
    // Titles are lowercased so the comparison checks only the order, not the letters.
    for (int r = 1; r <= form->ListView1->listItems().Count(); ++r)
        titles << form->ListView1->listItems()(r).SubItems(1).toLower();
    if (writer == QLatin1String("locked")) {
        // Listed as filed, at once: no wait for the lock.
        QCOMPARE(titles.size(), 11);
        // The 2500 ms limit checks that the list came at once rather than after waiting for the
        // lock to clear.
        QVERIFY2(elapsed < 2500, qPrintable(QString::number(elapsed)));
        return;
    }
    // Case is ignored and accented letters sort beside their base letter: ébène falls between
    // eagle and echo, and ölfeld comes after oak.
    QCOMPARE(titles.join(' '), QStringLiteral("alien alien apple eagle ébène echo étoile oak ölfeld zebra zorro"));
}

void TestMainWindowList::nullsReadAsEmptyTextAndIdIsHidden()
{
    m_cat->add({QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()});
    Form1* form = loadMainWindow();
    QCOMPARE(m_answers.count(), 0);
    // A row of Nulls lists as its ID "1" followed by eight empty strings.
    QCOMPARE(listRow(form->ListView1, 1), QStringList({"1", "", "", "", "", "", "", "", ""}));
    QVERIFY(form->ListView1->isColumnHidden(0));
    QCOMPARE(form->ListView1->columnHeaders().Width(1), 0.0);
}

void TestMainWindowList::lineBreaksKeepEveryRowOneLineHigh()
{
    // CRLF, lone LF, trailing CR and U+2028 (LINE SEPARATOR) each count as a break.
    m_cat->add({"A\r\nB\nC", "1979\r"});
    m_cat->add({"Jaws", "19\u202875"});
    Form1* form = loadMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    ListView* list = form->ListView1;
    QAbstractItemModel* model = list->model();
    QStringList shown;
    for (int r = 0; r < 2; ++r)
        for (int c = 1; c <= 2; ++c)
            shown << model->index(r, c).data().toString();
    // The model's display text shows each break as a single ¶: "A\r\nB\nC" becomes "A¶B¶C", so
    // CRLF counts as one break.
    QCOMPARE(shown, QStringList({"A¶B¶C", "1979¶", "Jaws", "19¶75"}));
    // The list items keep the stored text as it was; only the display changes.
    QCOMPARE(listRow(list, 1).mid(1, 2), QStringList({"A\r\nB\nC", "1979\r"}));
    const int oneLine = list->fontMetrics().height();
    for (int r = 0; r < 2; ++r)
        QVERIFY(list->visualRect(model->index(r, 1)).height() < 2 * oneLine);
}

void TestMainWindowList::ticksAreLostOnRefill()
{
    m_cat->add({"Alien"});
    Form1* form = loadMainWindow();
    // A tick set directly, then the list refilled from the same connection.
    form->ListView1->listItems()(1).setChecked(true);
    listDVD(form->ListView1, cnDVD.get());
    QCOMPARE(form->ListView1->listItems().Count(), 1);
    // The refilled row comes back unticked: ticks are not carried across a refill.
    QVERIFY(!form->ListView1->listItems()(1).Checked());
}

// The header's end beyond its last column takes the theme's colour; the
// window keeps its white.
void TestMainWindowList::darkThemeLeavesNoWhiteBlockInTheHeader()
{
    Form1* form = loadMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    // Window, Button and Base all go dark, so any part still painted white would stand out.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        dark.setColor(role, QColor(45, 45, 45));
    QApplication::setPalette(dark);
    QTest::qWait(50); // the change reaches the windows through the event loop
    const QImage header = form->ListView1->header()->grab().toImage();
    // The sample is 3 pixels in from the header's right edge, at mid height. The sections from the
    // layout test sum to 0 + 200 + 53 + 6 × 87 = 775 pixels, less than the 784-pixel list, so this
    // point lies past the last section.
    const QColor end = header.pixelColor(header.width() - 3, header.height() / 2);
    const QColor window = form->palette().color(QPalette::Window);
    // The palette is restored before the compares, since a failing QCOMPARE returns and would
    // leave the dark palette to later tests.
    QApplication::setPalette(saved);
    QCOMPARE(end, QColor(45, 45, 45));
    QCOMPARE(window, QColor(Qt::white));
}

// A screen reader's SetFocus on any cell selects that cell's row.
void TestMainWindowList::screenReaderFocusOnACellSelectsItsRow()
{
    // Added in alphabetical order, so the title order matches the ID order and table row r holds
    // ID r + 1.
    for (const char* title : {"Alien", "Brazil", "Cube"})
        m_cat->add({title});
    Form1* form = loadMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(form->ListView1)->tableInterface();
    QVERIFY(table);
    for (int row = 0; row < 3; ++row) {
        // Every column is tried, hidden ID column included, so focus on any cell must select the
        // whole row.
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            QVERIFY(cell && cell->actionInterface());
            cell->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
            // SelectedItem's Text is the ID, so row 0 must give "1".
            QCOMPARE(form->ListView1->SelectedItem().Text(), QString::number(row + 1));
        }
    }
}

// QTEST_MAIN makes the QApplication and runs every slot; the .moc include serves the Q_OBJECT
// class defined in this file.
QTEST_MAIN(TestMainWindowList)
#include "test_mainwindow_list.moc"
