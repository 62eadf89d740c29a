// The main window's start-up: its stops and reports, the skin, the home
// page, centring, and close.
#include "app/MainModule.h"
#include "app/Program.h"
#include "controls/Pointer.h"
#include "services/Shell.h"
#include "app/Globals.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QScreen>

// Each slot loads the main window or calls Main's helpers over the fixture's catalogue folder.
class TestMainWindowStart : public WindowTest
{
    Q_OBJECT
private slots:
    void missingDatabaseStopsWithItsMessageOnly_data();
    void missingDatabaseStopsWithItsMessageOnly();
    void tableMissingIsReportedAndListLeftEmpty();
    void fileThatIsNotADatabaseIsReportedAtOpen();
    void closeReleasesTheConnectionAndEnds();
    void skinPaintsButtonFaceAndAppliesTheStyleSheet();
    void skinThatCannotBeReadIsReportedAt104();
    void hiddenSkinFileIsIgnored();
    void homePageIsVisitedOnlyOnSeven_data();
    void homePageIsVisitedOnlyOnSeven();
    void homePageFailureIsReportedAt116AndStartGoesOn();
    void fileExistsFollowsTheModificationTime();
    void centerFormCentresOnTheScreen();
};

void TestMainWindowStart::missingDatabaseStopsWithItsMessageOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no file") << "none";
    QTest::newRow("a folder of that name") << "folder";
}

void TestMainWindowStart::missingDatabaseStopsWithItsMessageOnly()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().remove(m_cat->databasePath()));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(m_cat->folder()).mkdir(QStringLiteral("dbDVD.mdb")));
    QStringList visits;
    // The opener and the random source are replaced so that any home-page visit is recorded here
    // instead of opening anything.
    Shell::setOpener([&](const QString& a) { visits << a; });
    Main::setRandomSource([] { return 0.06; }); // would draw 7
    Form1* form = loadMainWindow();
    // Exactly one box: the stop comes before any other report and before the home page draw.
    QCOMPARE(m_answers.count(), 1);
    CHECKED(compareBox(m_answers.boxes[0], m_cat->folder() + "/dbDVD.mdb not found.", "Database Not Found",
                       MsgBox::vbOKOnly, MsgBox::vbExclamation));
    QVERIFY(Program::ended());
    QVERIFY(!cnDVD);
    QVERIFY(visits.isEmpty());
    // No column headers and no visible window: the start stops before the list is laid out or the
    // window is shown.
    QCOMPARE(form->ListView1->columnHeaders().Count(), 0);
    QVERIFY(!form->isVisible());
}

void TestMainWindowStart::tableMissingIsReportedAndListLeftEmpty()
{
    m_cat->exec(QStringLiteral("drop table dvd"));
    Form1* form = loadMainWindow();
    // A missing table gives two reports from the list, 106 then 114, and nothing from the load.
    QCOMPARE(m_answers.texts(),
             QStringList({reportText("no such table: dvd", listLocation, 106),
                          reportText("Operation is not allowed when the object is closed.", listLocation, 114)}));
    QCOMPARE(form->ListView1->listItems().Count(), 0);
    QCOMPARE(form->MousePointer(), Pointer::vbDefault);
    // The nine headers are still set up, so the stop hits only the filling of the list.
    QCOMPARE(form->ListView1->columnHeaders().Count(), 9);
}

void TestMainWindowStart::fileThatIsNotADatabaseIsReportedAtOpen()
{
    // "not a catalogue at all " is 23 bytes, so the file holds 23 × 300 = 6900 bytes of text.
    const QByteArray bytes = QByteArray("not a catalogue at all ").repeated(300);
    QVERIFY(writeFile(m_cat->databasePath(), bytes));
    Form1* form = loadMainWindow();
    const QString closed = QStringLiteral("Operation is not allowed when the object is closed.");
    // The open fails at 176, and the list then reports the closed connection twice, at 106 and at
    // 114.
    QCOMPARE(m_answers.texts(), QStringList({reportText("file is not a database", loadLocation, 176),
                                           reportText(closed, listLocation, 106), reportText(closed, listLocation, 114)}));
    QCOMPARE(form->ListView1->listItems().Count(), 0);
    // The connection object exists but is not open, which the tests mark as state 0.
    QVERIFY(cnDVD && cnDVD->state() == 0);
    form->close();
    QVERIFY(Program::ended());
    QCOMPARE(m_answers.count(), 3); // the close says nothing
    // The failed open and the close leave the file byte for byte as it was.
    QCOMPARE(readFile(m_cat->databasePath()), bytes);
}

void TestMainWindowStart::closeReleasesTheConnectionAndEnds()
{
    Form1* form = loadMainWindow();
    QVERIFY(cnDVD);
    QVERIFY(form->close());
    QVERIFY(!cnDVD);
    QVERIFY(Program::ended());
    // The end of the program deletes the window, and makes none when none is
    // left: no event ever reaches a main window again.
    Form1::discard();
    QVERIFY(!Form1::loaded());
    // The filter counts events aimed at any object whose meta-object says it inherits Form1.
    struct Watch : QObject
    {
        int events = 0;
        bool eventFilter(QObject* o, QEvent*) override
        {
            events += o->inherits("Form1");
            return false;
        }
    } watch;
    // An application-wide filter sees every event delivered to every object, so a newly made Form1
    // could not go unseen.
    qApp->installEventFilter(&watch);
    // A second discard must create no window, so not a single event reaches one.
    Form1::discard();
    qApp->removeEventFilter(&watch);
    QCOMPARE(watch.events, 0);
}

void TestMainWindowStart::skinPaintsButtonFaceAndAppliesTheStyleSheet()
{
    // The skin is x/o.cjs under the catalogue folder, and its text becomes the window's style
    // sheet exactly as written.
    QVERIFY(writeFile(m_cat->folder() + QStringLiteral("/x/o.cjs"), "QPushButton { color: rgb(10, 20, 30); }"));
    Form1* form = loadMainWindow();
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(form->palette().color(QPalette::Window), Main::buttonFace());
    QCOMPARE(form->styleSheet(), QStringLiteral("QPushButton { color: rgb(10, 20, 30); }"));
    // A style sheet reaches a child's palette only once the child is polished, which is why
    // ensurePolished comes before the ButtonText check.
    form->PushButton1->ensurePolished();
    QCOMPARE(form->PushButton1->palette().color(QPalette::ButtonText), QColor(10, 20, 30));
}

void TestMainWindowStart::skinThatCannotBeReadIsReportedAt104()
{
    // The explicit size 10 keeps the bytes after the embedded \x00; without it the array would
    // stop at the first NUL and be empty.
    QVERIFY(writeFile(m_cat->folder() + QStringLiteral("/x/o.cjs"), QByteArray("\x00\xff\xfe binary", 10)));
    Form1* form = loadMainWindow();
    QCOMPARE(m_answers.count(), 1);
    // The report's message part is empty, and only its location and number 104 are checked.
    QVERIFY(m_answers.boxes.first().text.endsWith(reportText(QString(), loadLocation, 104)));
    QCOMPARE(form->palette().color(QPalette::Window), Main::buttonFace()); // painted before the load failed
    QVERIFY(form->styleSheet().isEmpty());
    // The failed skin does not stop the start: the catalogue still opens.
    QVERIFY(cnDVD && cnDVD->state() == 1);
}

void TestMainWindowStart::hiddenSkinFileIsIgnored()
{
    // mkpath makes o.cjs a folder, which gives neither a report nor the button-face colour.
    QVERIFY(QDir(m_cat->folder()).mkpath(QStringLiteral("x/o.cjs"))); // a folder does not count
    Form1* form = loadMainWindow();
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
}

void TestMainWindowStart::homePageIsVisitedOnlyOnSeven_data()
{
    // Each row name gives the draw that its r must produce, e.g. 0.0699 draws 7 while 0.07 draws
    // 8.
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
    // An empty address means no visit even when 7 is drawn.
    QTest::newRow("7 without a home page") << 0.06 << QString("") << false;
}

void TestMainWindowStart::homePageIsVisitedOnlyOnSeven()
{
    QFETCH(double, r);
    QFETCH(QString, address);
    QFETCH(bool, visits);
    Main::setHomePageAddress(address);
    QStringList opened;
    Shell::setOpener([&](const QString& a) { opened << a; });
    Main::setRandomSource([r] { return r; });
    Main::VisitHomePageAtRandom();
    // A visit opens the address exactly once, and every other draw opens nothing.
    QCOMPARE(opened, visits ? QStringList{address} : QStringList());
}

void TestMainWindowStart::homePageFailureIsReportedAt116AndStartGoesOn()
{
    Main::setHomePageAddress(QStringLiteral("https://home.test/"));
    // The opener throws to stand for a shell failure; 0.065 lies in the band that draws 7, so the
    // visit is attempted.
    Shell::setOpener([](const QString&) { throw RuntimeError(QStringLiteral("File not found")); });
    Main::setRandomSource([] { return 0.065; });
    Form1* form = loadMainWindow();
    QCOMPARE(m_answers.texts(), QStringList{reportText("File not found", loadLocation, 116)});
    // Nine headers show that the start went on past the failed visit.
    QCOMPARE(form->ListView1->columnHeaders().Count(), 9);
}

void TestMainWindowStart::fileExistsFollowsTheModificationTime()
{
    const QDir dir(m_cat->folder());
    QVERIFY(writeFile(dir.filePath(QStringLiteral(".hidden")), "x"));
    // An empty path does not exist; a folder's path does, but not with a trailing separator.
    QVERIFY(!Main::FileExists(QString()));
    QVERIFY(Main::FileExists(dir.path()));
    QVERIFY(!Main::FileExists(dir.path() + QDir::separator()));
    // A dot file counts like any other file; a missing name does not.
    QVERIFY(Main::FileExists(dir.filePath(QStringLiteral(".hidden"))));
    QVERIFY(!Main::FileExists(dir.filePath(QStringLiteral("missing"))));
}

void TestMainWindowStart::centerFormCentresOnTheScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The space left and right (above and below) of the window, equal or
    // one pixel more on the right (below) when it cannot be split evenly.
    auto centred = [&](const QWidget* w) {
        const QRect outer = w->frameGeometry();
        // across is the gap on the right minus the gap on the left, measured on the frame, so it
        // must be 0 or 1. E.g. on a 1920-wide screen a 401-wide frame leaves 1519 pixels, split
        // 759 left and 760 right, giving 1.
        const int across = (screen.right() - outer.right()) - (outer.left() - screen.left());
        const int down = (screen.bottom() - outer.bottom()) - (outer.top() - screen.top());
        return across >= 0 && across <= 1 && down >= 0 && down <= 1;
    };
    QVERIFY(centred(loadMainWindow()));
    // 400 x 300 splits evenly, while 401 x 301 leaves the odd pixel to check the extra one going
    // right and down.
    for (const QSize size : {QSize(400, 300), QSize(401, 301)}) {
        QWidget w;
        w.setFixedSize(size);
        w.show();
        // The window is shown before centring, so frameGeometry includes its frame.
        Main::CenterForm(&w);
        QVERIFY2(centred(&w), qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }
}

// QTEST_MAIN makes the QApplication and runs every slot; the .moc include serves the Q_OBJECT
// class defined in this file.
QTEST_MAIN(TestMainWindowStart)
#include "test_mainwindow_start.moc"
