// The error trap: the report's exact text and the rules for going on.
#include "controls/ErrorTrap.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

// The slots exercise Trap and ErrorReport. Trap runs a numbered step, catches what it throws,
// reports it in an "Application Error" box and lets the caller go on. ErrorReport formats and
// shows that box. m_answers, from WindowTest, answers and records each box.
class TestErrorTrap : public WindowTest
{
    Q_OBJECT
public:
    // QTEST_MAIN calls initMain before the application object exists, so the platform variable set
    // here still takes effect.
    static void initMain();

private slots:
    void reportTextIsExact();
    void reportBoxIsTitledWithOkAndExclamation();
    void reportKeepsEachLineWholeUpToThreeQuartersOfTheScreen_data();
    void reportKeepsEachLineWholeUpToThreeQuartersOfTheScreen();
    void emptyDescriptionLeavesFirstLineEmpty();
    void goesOnWithTheNextLineAndReportsEachFailure();
    void failedTestEntersTheTrueBranch();
    void failedLoopTestLeavesTheLoop();
    void failedConfirmationNeverConfirms();
    void untrappedHelperIsReportedAtTheCallingLine();
    void outOfMemoryIsDescribed();

private:
    // Reports from m_trap read "in X at line N": the location's trailing space separates it from
    // "at line".
    Trap m_trap{"in X "};
};

void TestErrorTrap::reportTextIsExact()
{
    // The report is the description, CR LF, the location with "at line" and the number, two CRs,
    // then a fixed request line.
    QCOMPARE(ErrorReport::text(QStringLiteral("no such table: dvd"), listLocation, 106),
             QStringLiteral("no such table: dvd\r\nin Reelkeep11/7/2013.modDVD.listDVD at line 106\r\r"
                            "Please email screenshot of this message to support@cinedex.example.com"));
}

void TestErrorTrap::reportBoxIsTitledWithOkAndExclamation()
{
    Trap trap(clearLocation);
    // line() returns false when its step threw.
    QVERIFY(!trap.line(104, [] { throw RuntimeError(QStringLiteral("disk I/O error")); }));
    QCOMPARE(m_answers.count(), 1);
    CHECKED(compareBox(m_answers.boxes[0], reportText("disk I/O error", clearLocation, 104), "Application Error",
                       MsgBox::vbOKOnly, MsgBox::vbExclamation));
}

// A 1280 x 1024 screen for the offscreen runs: wide enough that three
// quarters of it is more than a plain message box allows itself.
void TestErrorTrap::initMain()
{
    // Only offscreen runs get the fixed screen; any other platform keeps the real one.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    // If the config cannot be written, the platform is left as it was.
    if (!writeFile(config, R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1280, "height": 1024,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"))
        return;
    // The offscreen plugin reads its screen from the configfile option.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
}

void TestErrorTrap::reportKeepsEachLineWholeUpToThreeQuartersOfTheScreen_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("wraps");
    QString nearlyNineHundredPixels;
    // The phrase is added until the text is at least 880 pixels wide in the application font. That
    // stays under 960, three quarters of 1280.
    while (QFontMetrics(QApplication::font()).horizontalAdvance(nearlyNineHundredPixels) < 880)
        nearlyNineHundredPixels += QStringLiteral("catalogue entry ");
    QTest::newRow("short") << "disk I/O error" << false;
    QTest::newRow("wider than a plain box") << nearlyNineHundredPixels.trimmed() << false;
    // 30 repeats of a 19-character phrase make 570 characters, which must be broken.
    QTest::newRow("longer than the screen") << QStringLiteral("a long description ").repeated(30) << true;
}

// The real box, as the user sees it: every character inside the box, a line
// broken only when it is wider than three quarters of the screen.
void TestErrorTrap::reportKeepsEachLineWholeUpToThreeQuartersOfTheScreen()
{
    QFETCH(QString, description);
    QFETCH(bool, wraps);
    // With no answerer, the real QMessageBox opens, and the zero timer below inspects and closes
    // it.
    MsgBox::setAnswerer({}); // until the next init()
    QRect inside, labelGeometry;
    int width = 0, limit = 0, neededHeight = 0, oneLineEachHeight = 0;
    // show() does not return until the box closes, so this timer fires inside the box's own event
    // loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        QTest::qWait(50); // whatever the box does on its next layout pass
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        width = box->width();
        // On the 1280-pixel screen, this limit is 960.
        limit = box->screen()->availableGeometry().width() * 3 / 4;
        inside = box->contentsRect();
        labelGeometry = label->geometry();
        // At the label's width this is the height the text needs. At QWIDGETSIZE_MAX it is the
        // height with no breaks, so the two differ only when a line is wrapped.
        neededHeight = label->heightForWidth(label->width());
        oneLineEachHeight = label->heightForWidth(QWIDGETSIZE_MAX);
        box->accept();
    });
    ErrorReport::show(description, listLocation, 106);
    // width stays 0 if no box appeared before the timer ran.
    QVERIFY(width > 0);
    QVERIFY2(width <= limit, qPrintable(QStringLiteral("%1 > %2").arg(width).arg(limit)));
    QVERIFY2(inside.contains(labelGeometry),
             qPrintable(QStringLiteral("label right edge %1, box inside to %2").arg(labelGeometry.right()).arg(inside.right())));
    QVERIFY2(neededHeight <= labelGeometry.height(),
             qPrintable(QStringLiteral("text needs %1 px, label is %2 px").arg(neededHeight).arg(labelGeometry.height())));
    QCOMPARE(neededHeight > oneLineEachHeight, wraps);
}

void TestErrorTrap::emptyDescriptionLeavesFirstLineEmpty()
{
    m_trap.line(100, [] { throw RuntimeError(QString()); });
    // An empty description still leaves the CR LF, so the report starts with the line break.
    QVERIFY(m_answers.boxes.first().text.startsWith(QStringLiteral("\r\nin X at line 100\r\r")));
}

void TestErrorTrap::goesOnWithTheNextLineAndReportsEachFailure()
{
    QStringList ran;
    // A throw in one step is reported, and the next step still runs.
    m_trap.line(100, [&] { ran << "100"; });
    m_trap.line(102, [&] { throw RuntimeError(QStringLiteral("first")); });
    m_trap.line(104, [&] { ran << "104"; });
    m_trap.line(106, [&] { throw RuntimeError(QStringLiteral("second")); });
    m_trap.line(108, [&] { ran << "108"; });
    QCOMPARE(ran, QStringList({"100", "104", "108"}));
    QCOMPARE(m_answers.texts(), QStringList({reportText("first", "in X ", 102), reportText("second", "in X ", 106)}));
}

void TestErrorTrap::failedTestEntersTheTrueBranch()
{
    // test() returns true when its condition throws, so an if on it enters the true branch. A
    // plain false gives false without a report.
    QVERIFY(m_trap.test(100, []() -> bool { throw RuntimeError(QStringLiteral("bad")); }));
    QVERIFY(!m_trap.test(102, [] { return false; }));
    QCOMPARE(m_answers.count(), 1);
}

void TestErrorTrap::failedLoopTestLeavesTheLoop()
{
    int rounds = 0;
    // The condition throws on its third call. loopTest then returns false, ending the loop after
    // two rounds with one report.
    while (m_trap.loopTest(114, [&]() -> bool {
        if (rounds == 2)
            throw RuntimeError(QStringLiteral("gone"));
        return true;
    }))
        ++rounds;
    QCOMPARE(rounds, 2);
    QCOMPARE(m_answers.count(), 1);
}

void TestErrorTrap::failedConfirmationNeverConfirms()
{
    // confirm() returns false when its condition throws.
    QVERIFY(!m_trap.confirm(102, []() -> bool { throw RuntimeError(QStringLiteral("no selection")); }));
    QCOMPARE(m_answers.boxes.first().text, reportText("no selection", "in X ", 102));
}

void TestErrorTrap::untrappedHelperIsReportedAtTheCallingLine()
{
    Trap trap(loadLocation);
    QStringList ran;
    const auto helperWithoutTrap = [&ran] {
        ran << "before";
        throw RuntimeError(QStringLiteral("helper failed"));
    };
    // The helper has no trap of its own. Its throw ends the step at once, so "after" never runs,
    // and it is reported at the caller's number, 104.
    trap.line(104, [&] {
        helperWithoutTrap();
        ran << "after";
    });
    QCOMPARE(ran, QStringList{"before"});
    QCOMPARE(m_answers.boxes.first().text, reportText("helper failed", loadLocation, 104));
}

void TestErrorTrap::outOfMemoryIsDescribed()
{
    // std::bad_alloc is reported with the description "Out of memory".
    m_trap.line(100, [] { throw std::bad_alloc(); });
    QCOMPARE(m_answers.boxes.first().text, reportText("Out of memory", "in X ", 100));
}

QTEST_MAIN(TestErrorTrap)
#include "test_errortrap.moc"
