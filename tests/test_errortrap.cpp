// The error trap: the report's exact text and the rules for going on.
#include "app/ErrorTrap.h"
#include "platform/core/RuntimeError.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

class TestErrorTrap : public QObject
{
    Q_OBJECT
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
};

void TestErrorTrap::reportTextIsExact()
{
    const QString expected = QStringLiteral(
        "no such table: dvd\r\nin Reelkeep11/7/2013.modDVD.listDVD at line 106\r\r"
        "Please email screenshot of this message to support@cinedex.example.com");
    QCOMPARE(ErrorReport::text(QStringLiteral("no such table: dvd"), "in Reelkeep11/7/2013.modDVD.listDVD ", 106),
             expected);
}

void TestErrorTrap::reportBoxIsTitledWithOkAndExclamation()
{
    Answers answers;
    Trap trap("in Reelkeep11/7/2013.Form1.PushButton6_Click ");
    QVERIFY(!trap.line(104, [] { throw RuntimeError(QStringLiteral("disk I/O error")); }));
    QCOMPARE(answers.count(), 1);
    const MsgBox::Box box = answers.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Application Error"));
    QCOMPARE(box.buttons, MsgBox::vbOKOnly);
    QCOMPARE(box.icon, MsgBox::vbExclamation);
    QCOMPARE(box.text, reportText(QStringLiteral("disk I/O error"), "in Reelkeep11/7/2013.Form1.PushButton6_Click ", 104));
}

void TestErrorTrap::reportKeepsEachLineWholeUpToThreeQuartersOfTheScreen_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("short") << "disk I/O error";
    QTest::newRow("longer than the screen") << QStringLiteral("a long description ").repeated(30);
}

// The real box, as the user sees it.
void TestErrorTrap::reportKeepsEachLineWholeUpToThreeQuartersOfTheScreen()
{
    QFETCH(QString, description);
    Answers restoresTheAnswerer;
    MsgBox::setAnswerer({});
    int width = 0;
    int labelWidth = 0;
    QFontMetrics metrics{QFont()};
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        width = box->width();
        labelWidth = label->contentsRect().width();
        metrics = label->fontMetrics();
        box->accept();
    });
    ErrorReport::show(description, "in Reelkeep11/7/2013.modDVD.listDVD ", 106);
    const int limit = QGuiApplication::primaryScreen()->availableGeometry().width() * 3 / 4;
    QVERIFY(width > 0);
    QVERIFY2(width <= limit, qPrintable(QString::number(width)));
    const QString lastLine = QStringLiteral("Please email screenshot of this message to ") + ErrorReport::supportAddress();
    QVERIFY(labelWidth >= metrics.horizontalAdvance(lastLine));
    if (metrics.horizontalAdvance(description) < limit / 2)
        QVERIFY(labelWidth >= metrics.horizontalAdvance(description));
}

void TestErrorTrap::emptyDescriptionLeavesFirstLineEmpty()
{
    Answers answers;
    Trap trap("in X ");
    trap.line(100, [] { throw RuntimeError(QString()); });
    QVERIFY(answers.boxes.first().text.startsWith(QStringLiteral("\r\nin X at line 100\r\r")));
}

void TestErrorTrap::goesOnWithTheNextLineAndReportsEachFailure()
{
    Answers answers;
    Trap trap("in X ");
    QStringList ran;
    trap.line(100, [&] { ran << "100"; });
    trap.line(102, [&] { throw RuntimeError(QStringLiteral("first")); });
    trap.line(104, [&] { ran << "104"; });
    trap.line(106, [&] { throw RuntimeError(QStringLiteral("second")); });
    trap.line(108, [&] { ran << "108"; });
    QCOMPARE(ran, QStringList({"100", "104", "108"}));
    QCOMPARE(answers.texts(), QStringList({reportText("first", "in X ", 102), reportText("second", "in X ", 106)}));
}

void TestErrorTrap::failedTestEntersTheTrueBranch()
{
    Answers answers;
    Trap trap("in X ");
    QVERIFY(trap.test(100, []() -> bool { throw RuntimeError(QStringLiteral("bad")); }));
    QVERIFY(!trap.test(102, [] { return false; }));
    QCOMPARE(answers.count(), 1);
}

void TestErrorTrap::failedLoopTestLeavesTheLoop()
{
    Answers answers;
    Trap trap("in X ");
    int rounds = 0;
    while (trap.loopTest(114, [&]() -> bool {
        if (rounds == 2)
            throw RuntimeError(QStringLiteral("gone"));
        return true;
    }))
        ++rounds;
    QCOMPARE(rounds, 2);
    QCOMPARE(answers.count(), 1);
}

void TestErrorTrap::failedConfirmationNeverConfirms()
{
    Answers answers;
    Trap trap("in X ");
    QVERIFY(!trap.confirm(102, []() -> bool { throw RuntimeError(QStringLiteral("no selection")); }));
    QCOMPARE(answers.boxes.first().text, reportText("no selection", "in X ", 102));
}

namespace {
void helperWithoutTrap(QStringList& ran)
{
    ran << "before";
    throw RuntimeError(QStringLiteral("helper failed"));
}
} // namespace

void TestErrorTrap::untrappedHelperIsReportedAtTheCallingLine()
{
    Answers answers;
    Trap trap("in Reelkeep11/7/2013.Form1.Form_Load ");
    QStringList ran;
    trap.line(104, [&] {
        helperWithoutTrap(ran);
        ran << "after";
    });
    QCOMPARE(ran, QStringList{"before"});
    QCOMPARE(answers.boxes.first().text, reportText("helper failed", "in Reelkeep11/7/2013.Form1.Form_Load ", 104));
}

void TestErrorTrap::outOfMemoryIsDescribed()
{
    Answers answers;
    Trap trap("in X ");
    trap.line(100, [] { throw std::bad_alloc(); });
    QCOMPARE(answers.boxes.first().text, reportText("Out of memory", "in X ", 100));
}

QTEST_MAIN(TestErrorTrap)
#include "test_errortrap.moc"
