// Copy Database To Excel against a real LibreOffice Calc, headless, with a
// profile of its own. One office serves every test function.
#include "spreadsheet/CalcOffice.h"
#include "support/Inspect.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <csignal>

#include <unistd.h>

namespace {

const QString kSoffice = QStringLiteral("/usr/lib/libreoffice/program/soffice");

// The office processes started on the given profile.
QList<qint64> officesOn(const QString& profile)
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& e : entries) {
        bool number = false;
        const qint64 pid = e.toLongLong(&number);
        if (number && readFile(QStringLiteral("/proc/%1/cmdline").arg(e)).contains(profile.toUtf8()))
            pids << pid;
    }
    return pids;
}

} // namespace

class TestExportCalc : public WindowTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void emptyListLeavesNoOfficeBehind();
    void anOfficeTheUserStartedStays();
    void writesTheTickedRowsAsText();
    void headingOnlyWhenNothingIsTicked();
    void changeMidExportGivesTheMessageOnce_data();
    void changeMidExportGivesTheMessageOnce();
    void aBlockLeavesTheCellsItSkipsAlone();

private:
    QTemporaryDir m_profile;
};

void TestExportCalc::initTestCase()
{
    // CI installs LibreOffice; its absence is a failure here, not a skip.
    QVERIFY2(QFileInfo(kSoffice).isExecutable(), "LibreOffice is not installed (tools/install-deps.sh)");
    QVERIFY(m_profile.isValid());
    CalcOffice::Settings s;
    s.soffice = kSoffice;
    s.headless = true;
    s.userInstallation = QUrl::fromLocalFile(m_profile.path()).toString();
    s.startTimeoutMs = 120000; // a first start with a new profile, under sanitizers
    CalcOffice::setSettings(s);
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(CalcOffice::createApplication(), "the office did not start");
    qInfo("office up in %lld ms", clock.elapsed());
    // Let go of, holding nothing, the office we started ends.
    QTRY_VERIFY_WITH_TIMEOUT(officesOn(m_profile.path()).isEmpty(), 20000);
}

void TestExportCalc::cleanupTestCase()
{
    CalcOffice::terminate();
    // The office ends on its own after terminate; one that does not is ended
    // here, so that no test leaves an office behind.
    if (!QTest::qWaitFor([this] { return officesOn(m_profile.path()).isEmpty(); }, 10000)) {
        for (const qint64 pid : officesOn(m_profile.path()))
            ::kill(pid_t(pid), SIGKILL);
    }
}

void TestExportCalc::emptyListLeavesNoOfficeBehind()
{
    Form1* form = loadMainWindow();
    form->PushButton3_Click();
    QCOMPARE(m_answers.count(), 0);
    QVERIFY(!officesOn(m_profile.path()).isEmpty()); // the probe started it
    QTRY_VERIFY_WITH_TIMEOUT(officesOn(m_profile.path()).isEmpty(), 15000);
}

void TestExportCalc::anOfficeTheUserStartedStays()
{
    // The user's office, on the same profile: ours hands the start over to it.
    const QString pipe = QStringLiteral("cinedex-test-user-%1").arg(QCoreApplication::applicationPid());
    qint64 user = 0;
    QVERIFY(QProcess::startDetached(kSoffice,
                                    {"--headless", "--nologo", "--norestore", "--nodefault",
                                     "-env:UserInstallation=" + QUrl::fromLocalFile(m_profile.path()).toString(),
                                     "--accept=pipe,name=" + pipe + ";urp;"},
                                    QString(), &user));
    const QString socket = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(pipe);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 60000);
    Form1* form = loadMainWindow();

    form->PushButton3_Click();
    QTest::qWait(1500);

    QCOMPARE(m_answers.count(), 0);
    QVERIFY(!officesOn(m_profile.path()).isEmpty());
    CalcOffice::terminate(); // as the user would quit it
    QTRY_VERIFY_WITH_TIMEOUT(officesOn(m_profile.path()).isEmpty(), 15000);
    QFile::remove(socket);
}

void TestExportCalc::writesTheTickedRowsAsText()
{
    m_cat->add({"=1+2", "007", "TRUE", "1e5", "Åsa Ölund", "", "=A1", "PG=13", ""});
    m_cat->add({"B middle", "1999", "Drama", "", "", "", "", "", ""});
    m_cat->add({"C last", "2001", "D=r=a=m=a", "Cast", "Dir", "100", "R", "Studio"});
    Form1* form = loadMainWindow();
    ListItems& items = form->ListView1->listItems();
    QCOMPARE(items.Count(), 3);
    items(1).setChecked(true); // "=1+2" sorts first
    items(3).setChecked(true);

    QTest::mouseClick(form->PushButton3, Qt::LeftButton);
    QCOMPARE(m_answers.count(), 0);

    const QStringList first{"1", "1+2", "007", "TRUE", "1e5", QStringLiteral("Åsa Ölund"), "", "A1", "PG13"};
    const QStringList third{"3", "C last", "2001", "Drama", "Cast", "Dir", "100", "R", "Studio"};
    for (int c = 1; c <= 9; ++c) {
        QCOMPARE(CalcOffice::readCell(1, c).text, exportHeadings[c - 1]);
        const CalcOffice::CellContent a = CalcOffice::readCell(2, c);
        QCOMPARE(a.text, first[c - 1]);
        QCOMPARE(a.kind, first[c - 1].isEmpty() ? CalcOffice::CellContent::Empty : CalcOffice::CellContent::Text);
        QCOMPARE(CalcOffice::readCell(3, c).kind, CalcOffice::CellContent::Empty);
        const CalcOffice::CellContent b = CalcOffice::readCell(4, c);
        QCOMPARE(b.text, third[c - 1]);
        QCOMPARE(b.kind, CalcOffice::CellContent::Text);
        QVERIFY2(CalcOffice::columnInfo(c).optimal, qPrintable(QString::number(c)));
    }
    QCOMPARE(CalcOffice::readCell(5, 1).kind, CalcOffice::CellContent::Empty);
    // Headless, the document is made hidden; it is left open, unsaved, and
    // its office goes on running.
    QVERIFY(CalcOffice::documentModified());
    QTest::qWait(300);
    QVERIFY(!officesOn(m_profile.path()).isEmpty());
}

void TestExportCalc::headingOnlyWhenNothingIsTicked()
{
    m_cat->add({"Solaris", "1972"});
    Form1* form = loadMainWindow();
    form->PushButton3_Click();
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(CalcOffice::readCell(1, 2).text, QStringLiteral("Title"));
    QCOMPARE(CalcOffice::readCell(2, 1).kind, CalcOffice::CellContent::Empty);
    QCOMPARE(CalcOffice::readCell(2, 2).kind, CalcOffice::CellContent::Empty);
}

void TestExportCalc::changeMidExportGivesTheMessageOnce_data()
{
    QTest::addColumn<bool>("clearList");
    QTest::newRow("document closed") << false;
    QTest::newRow("list cleared") << true;
}

void TestExportCalc::changeMidExportGivesTheMessageOnce()
{
    QFETCH(bool, clearList);
    Form1* form = loadMainWindow();
    ListItems& items = form->ListView1->listItems();
    for (int r = 1; r <= 20000; ++r) {
        ListItem item = items.Add(QString::number(r));
        item.setSubItem(1, QStringLiteral("Close me %1").arg(r));
        item.setChecked(true);
    }
    // The user closes the new document, or clears the list, as soon as the
    // first rows show.
    bool closed = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (closed)
            return;
        try {
            if (CalcOffice::readCell(2, 2).text == QLatin1String("Close me 1")) {
                closed = true;
                if (clearList)
                    items.Clear();
                else
                    CalcOffice::closeDocument();
            }
        } catch (...) {
        }
    });
    poll.start(20);

    QElapsedTimer clock;
    clock.start();
    form->PushButton3_Click();
    poll.stop();

    QVERIFY(closed);
    QCOMPARE(m_answers.texts(), QStringList{excelNotInstalled});
    qInfo("ended %lld ms after the click", clock.elapsed());
}

// A block of cells around one written before keeps that one: the plugin
// writes only the cells it is given.
void TestExportCalc::aBlockLeavesTheCellsItSkipsAlone()
{
    const std::shared_ptr<Automation::Application> app = CalcOffice::createApplication();
    QVERIFY(app);
    const std::shared_ptr<Automation::Worksheet> sheet = app->Workbooks().Add()->ActiveSheet();
    sheet->Cells(2, 2)->setValue(QStringLiteral("kept"));
    sheet->Columns()->Autofit();
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) {
            if (r != 2 || c != 2)
                sheet->Cells(r, c)->setValue(QStringLiteral("x"));
        }
    }
    sheet->Columns()->Autofit();
    QCOMPARE(CalcOffice::readCell(2, 2).text, QStringLiteral("kept"));
    QCOMPARE(CalcOffice::readCell(3, 3).text, QStringLiteral("x"));
    CalcOffice::closeDocument();
}

QTEST_MAIN(TestExportCalc)
#include "test_export_calc.moc"
