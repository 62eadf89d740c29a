// Copy Movies To Clipboard: the exact text, the confirmation, and what
// happens when the list changes under the copy.
#include "export/Exports.h"
#include "export/Yield.h"
#include "services/Clipboard.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QTimer>

namespace {

// A list of the given columns; each row is its cells, and whether it is
// ticked.
struct Row
{
    // The first cell becomes the item text, the rest become sub-items at their own index.
    QStringList cells;
    bool ticked;
};

// Headers are added before any row, so each sub-item index k lines up with column k.
void fill(ListView& list, const QStringList& headers, const QList<Row>& rows)
{
    for (const QString& h : headers)
        list.columnHeaders().Add(h);
    for (const Row& row : rows) {
        ListItem item = list.listItems().Add(row.cells.value(0));
        for (int k = 1; k < row.cells.size(); ++k)
            item.setSubItem(k, row.cells[k]);
        item.setChecked(row.ticked);
    }
}

} // namespace

// Declared so QList<Row> can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Row>)

class TestClipboard : public WindowTest
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void text_data();
    void text();
    void emptyListLeavesClipboardAlone();
    void buttonCopiesAndConfirms();
    void widthOverflowIsReportedAt106_data();
    void widthOverflowIsReportedAt106();
    void listChangingDuringCopy_data();
    void listChangingDuringCopy();
};

void TestClipboard::init()
{
    WindowTest::init();
    // The clipboard starts with known text, so a test can see when a copy left it untouched.
    Clipboard::SetText(QStringLiteral("held before"));
}

void TestClipboard::cleanup()
{
    // Puts back the yield interval that listChangingDuringCopy sets to 0, so later tests yield as
    // before.
    Yielder::interval() = 20;
    WindowTest::cleanup();
}

void TestClipboard::text_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QString>("expected");

    const QStringList three{"ID", "Title", "Genre"};
    // Each column is padded to the widest cell in that column over all rows, the last column
    // excepted. Only ticked rows are written, cells joined by TAB, each line ending in CR LF. "10"
    // makes ID two wide, so "1" becomes "1 "; "Alien" makes Title five wide, so "Up" becomes "Up
    // ".
    QTest::newRow("worked example") << three
                                    << QList<Row>{{{"1", "Alien", "Horror"}, true},
                                                  {{"2", "Jaws", "Thriller"}, false},
                                                  {{"10", "Up", "Family"}, true}}
                                    << QStringLiteral("1 \tAlien\tHorror\r\n10\tUp   \tFamily\r\n");
    // The unticked row still sets the widths: "200" makes ID three wide ("1  "), and the 17-unit
    // title pads "Up" with 15 spaces.
    QTest::newRow("widths count unticked rows")
        << three
        << QList<Row>{{{"1", "Up", "War"}, true}, {{"200", "The Longest Title", "Documentary"}, false}}
        << QStringLiteral("1  \tUp               \tWar\r\n");
    // "  Heat " is seven units and sets the Title width, so "Ran" gets four spaces. In the last
    // column the trailing spaces of "  Crime  " are dropped and the leading ones kept.
    QTest::newRow("leading spaces kept, inner trailing spaces padded")
        << three << QList<Row>{{{"1", "  Heat ", "  Crime  "}, true}, {{"2", "Ran", "War"}, true}}
        << QStringLiteral("1\t  Heat \t  Crime\r\n2\tRan    \tWar\r\n");
    QTest::newRow("empty last cell ends with its TAB")
        << three << QList<Row>{{{"1", "Alien", ""}, true}, {{"2", "Jaws", "Thriller"}, false}}
        << QStringLiteral("1\tAlien\t\r\n");
    QTest::newRow("all-space last cell ends with its TAB")
        << three << QList<Row>{{{"1", "Alien", "   "}, true}} << QStringLiteral("1\tAlien\t\r\n");
    QTest::newRow("no row ticked gives the empty text")
        << three << QList<Row>{{{"1", "Alien", "Horror"}, false}} << QString();
    // "Amélie" is 6 UTF-16 units against 7 for "Solaris", so it gets one space. The emoji takes
    // two units but sits in the last column and is not padded.
    QTest::newRow("lengths in UTF-16 units")
        << QStringList{"ID", "Title", "Studio"}
        << QList<Row>{{{"1", QStringLiteral("Amélie"), QStringLiteral("\U0001F3AC")}, true},
                      {{"2", "Solaris", "Mosfilm"}, true}}
        << QStringLiteral("1\tAmélie \t\U0001F3AC\r\n2\tSolaris\tMosfilm\r\n");
    // Two emoji are 4 units and set the width; "€€€" is 3 units and gets one space, "Up" gets two.
    QTest::newRow("UTF-16 units in a middle column: four-byte and three-byte characters")
        << QStringList{"ID", "Title", "Genre"}
        << QList<Row>{{{"1", QStringLiteral("\U0001F3AC\U0001F3AC"), "Drama"}, true},
                      {{"2", QStringLiteral("€€€"), "War"}, true},
                      {{"3", "Up", "Family"}, true}}
        << QStringLiteral("1\t\U0001F3AC\U0001F3AC\tDrama\r\n2\t€€€ \tWar\r\n3\tUp  \tFamily\r\n");
    // A single column is also the last one, so there is no TAB and no padding, even though "12" is
    // wider than "7".
    QTest::newRow("one column")
        << QStringList{"ID"} << QList<Row>{{{"7"}, true}, {{"12"}, false}, {{"3"}, true}}
        << QStringLiteral("7\r\n3\r\n");
}

void TestClipboard::text()
{
    QFETCH(QStringList, headers);
    QFETCH(QList<Row>, rows);
    QFETCH(QString, expected);
    ListView list;
    fill(list, headers, rows);
    Export::CopyCheckedToClipboard(&list);
    QCOMPARE(Clipboard::GetText(), expected);
}

void TestClipboard::emptyListLeavesClipboardAlone()
{
    ListView list;
    fill(list, {"ID", "Title"}, {});
    QStringList calls;
    // The recording backend is removed again before any QCOMPARE, so a failing check cannot leave
    // lambdas holding a reference to the local calls list installed.
    Clipboard::setBackend({[&] { calls << "clear"; }, [&](const QString&) { calls << "set"; }, {}});
    Export::CopyCheckedToClipboard(&list);
    Clipboard::setBackend({});
    QCOMPARE(calls, QStringList());
    QCOMPARE(Clipboard::GetText(), QStringLiteral("held before"));
}

void TestClipboard::buttonCopiesAndConfirms()
{
    m_cat->add({"Alien", "1979", "Horror", "Sigourney Weaver", "Ridley Scott", "117", "R", "Fox"});
    m_cat->add({"Up", "2009", "Family", "Ed Asner", "Pete Docter", "96", "PG", ""});
    Form1* form = loadMainWindow();
    ListItems& items = form->ListView1->listItems();
    QCOMPARE(items.Count(), 2);
    // The two rows are ticked by index 1 and 2 out of a count of 2.
    items(1).setChecked(true);
    items(2).setChecked(true);

    QTest::mouseClick(form->PushButton2, Qt::LeftButton);

    // Sorted by title; the hidden ID comes first; the empty studio leaves
    // the TAB after the rating.
    QCOMPARE(Clipboard::GetText(),
             QStringLiteral("1\tAlien\t1979\tHorror\tSigourney Weaver\tRidley Scott\t117\tR \tFox\r\n"
                            "2\tUp   \t2009\tFamily\tEd Asner        \tPete Docter \t96 \tPG\t\r\n"));
    QCOMPARE(m_answers.count(), 1);
    // compareBox checks the box's text, title, buttons and icon.
    CHECKED(compareBox(m_answers.boxes[0], copiedToClipboard, "Cinedex", MsgBox::vbOKOnly, MsgBox::vbNoIcon));
    // The confirmation text holds exactly two CRs and no LF.
    QCOMPARE(copiedToClipboard.count(QLatin1Char('\r')), 2);
    QVERIFY(!copiedToClipboard.contains(QLatin1Char('\n')));

    // An empty list: the clipboard keeps its text, the confirmation comes.
    Clipboard::SetText(QStringLiteral("kept"));
    // With no rows the clipboard text stays, yet the confirmation is still shown, so two identical
    // boxes are expected in total.
    items.Clear();
    QTest::mouseClick(form->PushButton2, Qt::LeftButton);
    QCOMPARE(Clipboard::GetText(), QStringLiteral("kept"));
    QCOMPARE(m_answers.texts(), QStringList({copiedToClipboard, copiedToClipboard}));
}

void TestClipboard::widthOverflowIsReportedAt106_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("overflows");
    QTest::newRow("32767 fits") << 32767 << false;
    // The two lengths sit on either side of the boundary where the copy reports an overflow.
    QTest::newRow("32768 overflows") << 32768 << true;
}

void TestClipboard::widthOverflowIsReportedAt106()
{
    QFETCH(int, length);
    QFETCH(bool, overflows);
    Form1* form = loadMainWindow();
    ListItem item = form->ListView1->listItems().Add(QStringLiteral("1"));
    item.setSubItem(2, QString(length, QLatin1Char('y')));
    item.setChecked(true);

    form->PushButton2_Click();

    if (overflows) {
        // On overflow the error, number 106 at the copy location, comes first, then the
        // confirmation still appears, and the clipboard keeps its earlier text.
        QCOMPARE(m_answers.texts(), QStringList({reportText("Overflow", copyLocation, 106), copiedToClipboard}));
        QCOMPARE(Clipboard::GetText(), QStringLiteral("held before"));
    } else {
        QCOMPARE(m_answers.texts(), QStringList{copiedToClipboard});
        // The ID, eight TABs around the empty cells and the long one, CR LF.
        QCOMPARE(Clipboard::GetText().size(), 1 + 8 + length + 2);
    }
}

void TestClipboard::listChangingDuringCopy_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("description");
    QTest::newRow("cleared") << "clear" << "Index out of bounds";
    QTest::newRow("refilled with fewer rows") << "fewer" << "Index out of bounds";
    QTest::newRow("refilled with more rows") << "more" << "Index out of bounds";
    QTest::newRow("list destroyed") << "destroy" << "Object variable or With block variable not set";
}

void TestClipboard::listChangingDuringCopy()
{
    QFETCH(QString, change);
    QFETCH(QString, description);
    Form1* form = loadMainWindow();
    // A QPointer follows the list, so the timer lambda sees a null pointer once the list has been
    // deleted.
    QPointer<ListView> list = form->ListView1;
    for (int r = 1; r <= 200; ++r) {
        ListItem item = list->listItems().Add(QString::number(r));
        item.setSubItem(1, QStringLiteral("Movie %1").arg(r));
        item.setChecked(true);
    }
    // Events run after a few cells; the first thing they do is change the list.
    Yielder::interval() = 0;
    // With list as the context object, the callback is dropped if the list is gone first. A zero
    // delay makes it fire at the first event processing, which happens at the copy's first yield.
    QTimer::singleShot(0, list, [list, change] {
        if (change == "destroy") {
            delete list.data();
            return;
        }
        list->listItems().Clear();
        // "fewer" refills 3 rows, "more" 400, "clear" none. Each differs from the 200 rows the
        // copy started with.
        const int rows = change == "fewer" ? 3 : change == "more" ? 400 : 0;
        for (int r = 1; r <= rows; ++r)
            list->listItems().Add(QString::number(r)).setChecked(true);
    });

    form->PushButton2_Click();

    // Whatever the change, the copy stops with a 106 report carrying the given description, then
    // confirms, and never writes the clipboard.
    QCOMPARE(m_answers.texts(), QStringList({reportText(description, copyLocation, 106), copiedToClipboard}));
    QCOMPARE(Clipboard::GetText(), QStringLiteral("held before"));
}

QTEST_MAIN(TestClipboard)
#include "test_clipboard.moc"
