// Copy Database To Excel against a recording stand-in of the spreadsheet
// application: the sheet it makes, the order of its calls, the one message.
#include "spreadsheet/Automation.h"
#include "spreadsheet/CalcOffice.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Stands in for the office while it lives: records every call as a line of
// text, and the sheet the calls make: each cell's text, whether the document
// was shown before its first cell, and whether the columns were fitted after
// the last; fails the call whose line starts with failAt.
struct Recorder
{
    Recorder();
    // Clears the factory so a later test cannot reach this Recorder through it after it is gone;
    // the fakes hold it only by reference.
    ~Recorder() { Automation::setFactory({}); }
    // Each call in order, plus the "release #n" lines that application destructors append
    // directly, so those lines are never failed and never passed to onCall.
    QStringList calls;
    // Empty fails nothing. Otherwise, each call whose line starts with it throws: "Cells(1,3)"
    // fails only the third heading, while "Visible" would match both "Visible=true" and
    // "Visible=false".
    QString failAt;
    // Numbers the applications the factory makes, starting at 1. In a whole export the probe is #1
    // and the application written to is #2.
    int created = 0;
    // When set, the factory records its CreateObject line and then returns nullptr instead of an
    // application.
    bool noObject = false;
    // Runs after the line is recorded and before any failure is thrown. A hook therefore sees its
    // own call already in calls.
    std::function<void(const QString&)> onCall;
    QMap<QPair<int, int>, QString> cells;
    bool visible = false;
    // Latches: set by any cell written while the document is not visible, and never cleared.
    bool hiddenWhileWritten = false;
    // Cleared by every cell write and set by Autofit, so it ends true only if a fit came after the
    // last cell.
    bool fitted = false;

    // Records before it may throw, so a failed call is still the last line ahead of any release
    // lines.
    void call(const QString& line)
    {
        calls << line;
        if (onCall)
            onCall(line);
        if (!failAt.isEmpty() && line.startsWith(failAt))
            throw RuntimeError(QStringLiteral("Automation error"));
    }
};

struct FakeRange : Automation::Range
{
    FakeRange(Recorder& r, int row, int column) : rec(r), row(row), column(column) {}
    // Because rec.call comes first, a write that throws leaves cells, hiddenWhileWritten and
    // fitted as they were.
    void setValue(const QString& text) override
    {
        // The text goes in as given: a heading " Year" in column 3 records "Cells(1,3).Value=
        // Year".
        rec.call(QStringLiteral("Cells(%1,%2).Value=%3").arg(row).arg(column).arg(text));
        rec.cells[{row, column}] = text;
        rec.hiddenWhileWritten = rec.hiddenWhileWritten || !rec.visible;
        rec.fitted = false;
    }
    void Autofit() override
    {
        rec.call(QStringLiteral("Columns.Autofit"));
        rec.fitted = true;
    }
    Recorder& rec;
    int row, column; // 0, 0: the columns
};

// A workbook and its sheet.
struct FakeBook : Automation::Workbook, Automation::Worksheet
{
    explicit FakeBook(Recorder& r) : rec(r) {}
    // Only ActiveSheet is recorded here. The new FakeBook shares the same Recorder, so every sheet
    // writes into the one cells map.
    std::shared_ptr<Automation::Worksheet> ActiveSheet() override
    {
        rec.call("ActiveSheet");
        return std::make_shared<FakeBook>(rec);
    }
    // Makes no recorded call itself; only the returned range's setValue or Autofit appears in
    // calls.
    std::shared_ptr<Automation::Range> Cells(int row, int column) override
    {
        return std::make_shared<FakeRange>(rec, row, column);
    }
    std::shared_ptr<Automation::Range> Columns() override { return std::make_shared<FakeRange>(rec, 0, 0); }
    Recorder& rec;
};

// One object is both the application and its workbook collection: Workbooks returns this same
// object.
struct FakeApp : Automation::Application, Automation::WorkbookCollection
{
    FakeApp(Recorder& r, int n) : rec(r), number(n) {}
    // Appended when the last shared_ptr to the application goes. This lets the test see whether
    // the probe (#1) was released before the export's application (#2) was made.
    ~FakeApp() override { rec.calls << QStringLiteral("release #%1").arg(number); }
    Automation::WorkbookCollection& Workbooks() override { return *this; }
    std::shared_ptr<Automation::Workbook> Add() override
    {
        rec.call("Workbooks.Add");
        return std::make_shared<FakeBook>(rec);
    }
    void setVisible(bool visible) override
    {
        rec.call(visible ? "Visible=true" : "Visible=false");
        rec.visible = visible;
    }
    Recorder& rec;
    int number;
};

Recorder::Recorder()
{
    // Each request for an application is recorded with its progId before noObject is checked.
    // ++created numbers the first application made as 1.
    Automation::setFactory([this](const QString& progId) -> std::shared_ptr<Automation::Application> {
        call("CreateObject(" + progId + ")");
        if (noObject)
            return nullptr;
        return std::make_shared<FakeApp>(*this, ++created);
    });
}

// Checks the sheet a whole export made: the headings, then the given rows
// (sheet row, cells), nothing else; shown before its first cell, fitted
// after its last; the probe released before the application was made.
void checkSheet(const Recorder& rec, const QList<QPair<int, QStringList>>& rows)
{
    // Expected cells, keyed by (sheet row, 1-based column). Row 1 gets exportHeadings; then, for
    // example, {2, {"=7", ...}} puts "=7" at (2,1).
    QMap<QPair<int, int>, QString> expected;
    for (const auto& [sheetRow, cells] : QList<QPair<int, QStringList>>{{1, exportHeadings}} + rows)
        for (int c = 1; c <= cells.size(); ++c)
            expected[{sheetRow, c}] = cells[c - 1];
    // Comparing whole maps also fails on any extra cell. Cells written with empty text must still
    // appear, since expected holds an entry for each.
    QCOMPARE(rec.cells, expected);
    QVERIFY(!rec.hiddenWhileWritten);
    QVERIFY(rec.fitted);
    // Probe made, probe released, then a second application made: the probe must be gone before
    // the export's application exists.
    QCOMPARE(rec.calls.mid(0, 3), QStringList({"CreateObject(Excel.Application)", "release #1",
                                               "CreateObject(Excel.Application)"}));
    // The export's application is released after every other call.
    QCOMPARE(rec.calls.last(), QStringLiteral("release #2"));
}

} // namespace

class TestExportExcel : public WindowTest
{
    Q_OBJECT
private slots:
    void thirdOfThreeTicked();
    void equalsSignsRemovedBelowTheHeadings();
    void emptyListProbesOnly();
    void failureGivesTheOneMessage_data();
    void failureGivesTheOneMessage();
    void listClearedDuringExport_data();
    void listClearedDuringExport();
    void withoutLibreOffice_data();
    void withoutLibreOffice();
};

// Only the third of three items is ticked. Its row lands on sheet row 4, following its place in
// the list, and sheet rows 2 and 3 stay empty.
void TestExportExcel::thirdOfThreeTicked()
{
    Recorder rec;
    m_cat->add({"Alien", "1979", "Horror", "Sigourney Weaver", "Ridley Scott", "117", "R", "Fox"});
    m_cat->add({"Brazil", "1985", "Satire", "", "", "", "", ""});
    m_cat->add({"Casablanca", "1942", "Drama", "Ingrid Bergman", "Michael Curtiz", "102", "PG", "Warner"});
    Form1* form = loadMainWindow();
    form->ListView1->listItems()(3).setChecked(true);

    // Clicks the button rather than calling the slot, so the button's connection is exercised too.
    QTest::mouseClick(form->PushButton3, Qt::LeftButton);

    CHECKED(checkSheet(rec, {{4, {"3", "Casablanca", "1942", "Drama", "Ingrid Bergman", "Michael Curtiz",
                                  "102", "PG", "Warner"}}}));
    // m_answers collects message boxes; a successful export shows none.
    QCOMPARE(m_answers.count(), 0);
}

void TestExportExcel::equalsSignsRemovedBelowTheHeadings()
{
    Recorder rec;
    Form1* form = loadMainWindow();
    // Rows straight into the list: an ID with an equals sign stays as it is.
    ListItem item = form->ListView1->listItems().Add(QStringLiteral("=7"));
    // These fields go into columns 2 to 9; the list's ID "=7" goes into column 1.
    const QStringList fields{"=1+2", "19=99", "D=r=a=m=a", "==", "", "=", "PG=13", "a = b"};
    for (int k = 1; k <= 8; ++k)
        item.setSubItem(k, fields[k - 1]);
    item.setChecked(true);

    form->PushButton3_Click();

    // Every '=' is removed from columns 2 to 9: "19=99" becomes "1999", "D=r=a=m=a" becomes
    // "Drama", "==" and "=" become empty, and "a = b" keeps both spaces as "a  b". The ID "=7" and
    // the headings are left as they are.
    CHECKED(checkSheet(rec, {{2, {"=7", "1+2", "1999", "Drama", "", "", "", "PG13", "a  b"}}}));
}

void TestExportExcel::emptyListProbesOnly()
{
    Recorder rec;
    Form1* form = loadMainWindow();
    // With no rows at all, only the probe is made and released. No second application is made and
    // no message is shown.
    form->PushButton3_Click();
    QCOMPARE(rec.calls, QStringList({"CreateObject(Excel.Application)", "release #1"}));
    QCOMPARE(m_answers.count(), 0);
}

void TestExportExcel::failureGivesTheOneMessage_data()
{
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<bool>("noObject");
    QTest::addColumn<QString>("lastCall");
    // Each row gives the call that fails (or an application that is never made) and the call
    // expected last before the releases. The heading row shows the leading space of " Year".
    QTest::newRow("no application") << "" << true << "CreateObject(Excel.Application)";
    QTest::newRow("probe fails") << "CreateObject" << false << "CreateObject(Excel.Application)";
    QTest::newRow("workbook cannot be added") << "Workbooks.Add" << false << "Workbooks.Add";
    QTest::newRow("cannot show") << "Visible" << false << "Visible=true";
    QTest::newRow("heading cell") << "Cells(1,3)" << false << "Cells(1,3).Value= Year";
    QTest::newRow("data cell (document closed)") << "Cells(2,5)" << false << "Cells(2,5).Value=Cast";
    QTest::newRow("fit") << "Columns.Autofit" << false << "Columns.Autofit";
}

void TestExportExcel::failureGivesTheOneMessage()
{
    QFETCH(QString, failAt);
    QFETCH(bool, noObject);
    QFETCH(QString, lastCall);
    Recorder rec;
    rec.failAt = failAt;
    rec.noObject = noObject;
    // A movie whose fields are the heading words, so the data cell (2,5) holds "Cast": column 1 is
    // the ID, and the fourth field goes in column 5.
    m_cat->add({"Title", "Year", "Genre", "Cast", "Director", "Runtime", "Rating", "Studio"});
    Form1* form = loadMainWindow();
    form->ListView1->listItems()(1).setChecked(true);

    form->PushButton3_Click();

    QCOMPARE(m_answers.count(), 1);
    // The same single message whichever call failed.
    CHECKED(compareBox(m_answers.boxes.first(), excelNotInstalled, QStringLiteral("Cinedex"), MsgBox::vbOKOnly,
                       MsgBox::vbNoIcon));
    // Nothing is called after the failure but releasing what was made.
    QStringList calls = rec.calls;
    // Trailing release lines are dropped, leaving the failed call last, because call() records a
    // line before it throws.
    while (!calls.isEmpty() && calls.last().startsWith("release"))
        calls.removeLast();
    QCOMPARE(calls.last(), lastCall);
}

void TestExportExcel::listClearedDuringExport_data()
{
    // Another command clears or refills the list while the office answers
    // the call that starts with `during`.
    QTest::addColumn<QString>("during");
    QTest::addColumn<bool>("refill");
    QTest::newRow("probe") << "CreateObject" << false;
    QTest::newRow("adding the workbook") << "Workbooks.Add" << false;
    QTest::newRow("showing it") << "Visible" << true;
    QTest::newRow("heading") << "Cells(1,3)" << false;
    QTest::newRow("first row") << "Cells(2,2)" << false;
    QTest::newRow("first row, refilled") << "Cells(2,2)" << true;
}

void TestExportExcel::listClearedDuringExport()
{
    QFETCH(QString, during);
    QFETCH(bool, refill);
    Recorder rec;
    for (int i = 0; i < 3; ++i)
        m_cat->add({QStringLiteral("Movie %1").arg(i), "2000"});
    Form1* form = loadMainWindow();
    ListItems& items = form->ListView1->listItems();
    for (int r = 1; r <= 3; ++r)
        items(r).setChecked(true);
    int changedAt = -1;
    // Fires once, on the first call starting with during. changedAt is calls.size() after that
    // line was recorded, so calls.mid(changedAt) is everything after it.
    rec.onCall = [&](const QString& line) {
        if (changedAt >= 0 || !line.startsWith(during))
            return;
        changedAt = int(rec.calls.size());
        // The list changes inside the office's call, before the export has its answer.
        items.Clear();
        if (refill)
            for (int r = 1; r <= 3; ++r)
                items.Add(QString::number(r)).setChecked(true);
    };

    form->PushButton3_Click();

    // A change during the export ends it with the one failure message.
    QCOMPARE(m_answers.texts(), QStringList{excelNotInstalled});
    // Nothing is written after the change.
    QVERIFY(changedAt > 0);
    for (const QString& call : rec.calls.mid(changedAt))
        QVERIFY2(call.startsWith("release"), qPrintable(call));
}

void TestExportExcel::withoutLibreOffice_data()
{
    QTest::addColumn<QString>("soffice");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("limitMs");
    // Columns: the office program setting, the plugin setting, a PATH to use instead (empty keeps
    // the current one), and how long the failure may take.
    QTest::newRow("no office program") << "/nonexistent/soffice" << "" << QByteArray() << 1000;
    QTest::newRow("no plugin") << "/nonexistent/soffice" << "/nonexistent/cinedex-calc.so" << QByteArray() << 1000;
    // Well inside the 30 s an office may take to start.
    QTest::newRow("office ends at its start") << "sleep 1; exit 3" << "" << QByteArray() << 5000;
    // Empty program setting, with PATH pointing at a folder that does not exist. This row runs
    // only where the office program is installed at the fixed path.
    QTest::newRow("start script without its tools") << "" << "" << QByteArray("/nonexistent") << 5000;
}

void TestExportExcel::withoutLibreOffice()
{
    QFETCH(QString, soffice);
    QFETCH(QString, plugin);
    QFETCH(QByteArray, path);
    QFETCH(int, limitMs);
    QTemporaryDir dir;
    if (soffice.startsWith("sleep")) {
        // An office program that fails after a while.
        const QString script = dir.filePath("soffice");
        // A script only its owner can read, write and run. For the row above, it sleeps one second
        // and exits with status 3.
        QVERIFY(writeFile(script, "#!/bin/sh\n" + soffice.toUtf8() + "\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        soffice = script;
    }
    // Saved so the changed PATH can be put back right after the click.
    const QByteArray savedPath = qgetenv("PATH");
    if (!path.isEmpty()) {
        if (!QFileInfo(QStringLiteral("/usr/lib/libreoffice/program/soffice")).isExecutable())
            QSKIP("LibreOffice is not installed");
        qputenv("PATH", path);
    }
    const CalcOffice::Settings saved = CalcOffice::settings();
    CalcOffice::Settings s = saved;
    s.soffice = soffice;
    s.plugin = plugin;
    s.headless = true;
    // The rows' limits of 1 or 5 seconds show that the failure is noticed long before this start
    // timeout runs out.
    s.startTimeoutMs = 30000;
    CalcOffice::setSettings(s);
    m_cat->add({"Alien", "1979"});
    Form1* form = loadMainWindow();
    form->ListView1->listItems()(1).setChecked(true);
    bool hourglass = false;
    QTimer look;
    // Samples every 50 ms. The timer can only fire while the export lets events run, so hourglass
    // shows that the wait cursor was up during such a wait.
    connect(&look, &QTimer::timeout, this, [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        hourglass = hourglass || (cursor && cursor->shape() == Qt::WaitCursor);
    });
    look.start(50);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form->PushButton3, Qt::LeftButton);
    const qint64 elapsed = clock.elapsed();
    // The settings are restored before any check, so a failing check cannot leave them changed for
    // later tests.
    CalcOffice::setSettings(saved);
    qputenv("PATH", savedPath);

    QCOMPARE(m_answers.texts(), QStringList{excelNotInstalled});
    QVERIFY2(elapsed < limitMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    // Only a failure taking half a second or more must have shown the wait cursor; a quicker one
    // can finish between samples.
    if (elapsed >= 500)
        QVERIFY(hourglass);
    // No override cursor may be left once the failure has been reported.
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(TestExportExcel)
#include "test_export_excel.moc"
