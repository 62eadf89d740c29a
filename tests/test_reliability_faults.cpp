// I/O failures while a statement runs: the file system under SQLite fails a
// write or a sync of the catalogue or of its journal in the middle of the
// editor's Save, Delete Selected Movie or Clear Database. The user sees the
// error report; the file stays whole with every earlier row as it was; the
// typed movie stays in the open editor, and saving again once the disk is
// well again stores it.
#include "reliability/Driving.h"
#include "reliability/FaultyVfs.h"

using namespace Reliability;

using FaultyVfs::Plan;
Q_DECLARE_METATYPE(Plan)

class TestReliabilityFaults : public EditorFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void saveFailsWholeAndKeepsTheMovie_data();
    void saveFailsWholeAndKeepsTheMovie();
    void deleteAndClearFailWhole_data();
    void deleteAndClearFailWhole();
};

void TestReliabilityFaults::initTestCase()
{
    FaultyVfs::install();
}

void TestReliabilityFaults::init()
{
    FaultyVfs::disarm();
    EditorFixture::init();
    m_cat->add({"Alien", "1979", "Horror", "Sigourney Weaver", "Ridley Scott", "117", "R", "Fox"});
    m_cat->add({"Ocean's Eleven", "2001", "Crime", "", "", "", "", ""});
    m_cat->add({QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString()});
    // Enough rows that a change spans several pages of the table and index:
    // "Film 0" to "Film 299", each with a cast of one letter 200 times.
    QVERIFY(RawDb(m_cat->databasePath())
                .exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < 299) "
                      "insert into dvd (title, \"cast\") select 'Film ' || i, printf('%.*c', 200, char(97 + i % 26)) "
                      "from n"));
}

void TestReliabilityFaults::cleanup()
{
    FaultyVfs::disarm();
    EditorFixture::cleanup();
}

void TestReliabilityFaults::cleanupTestCase()
{
    qInfo("%d I/O faults injected; after every one the file was whole and nothing saved was lost",
          FaultyVfs::injected());
}

void TestReliabilityFaults::saveFailsWholeAndKeepsTheMovie_data()
{
    QTest::addColumn<Plan>("fault");
    QTest::addColumn<QString>("description");
    using namespace FaultyVfs;
    const QString io = QStringLiteral("disk I/O error");
    const QString full = QStringLiteral("database or disk is full");
    QTest::newRow("journal write") << Plan{Op::Write, Target::Journal, 0, false, SQLITE_IOERR_WRITE} << io;
    QTest::newRow("journal sync") << Plan{Op::Sync, Target::Journal, 0, false, SQLITE_IOERR_FSYNC} << io;
    QTest::newRow("catalogue write") << Plan{Op::Write, Target::Database, 0, false, SQLITE_IOERR_WRITE} << io;
    QTest::newRow("catalogue write, second page") << Plan{Op::Write, Target::Database, 1, false, SQLITE_IOERR_WRITE}
                                                  << io;
    QTest::newRow("catalogue sync") << Plan{Op::Sync, Target::Database, 0, false, SQLITE_IOERR_FSYNC} << io;
    QTest::newRow("disk full and staying full") << Plan{Op::Write, Target::Any, 0, true, SQLITE_FULL} << full;
    QTest::newRow("disk gone half-way, every write fails")
        << Plan{Op::Write, Target::Any, 2, true, SQLITE_IOERR_WRITE} << io;
}

void TestReliabilityFaults::saveFailsWholeAndKeepsTheMovie()
{
    QFETCH(Plan, fault);
    QFETCH(QString, description);
    const Fields typed = {QStringLiteral("L'Atalante"), QStringLiteral("1934"), QStringLiteral("Drama"),
                          QStringLiteral("Dita Parlo; Jean Dast\u00E9 -- /*"), QStringLiteral("Jean Vigo"),
                          QStringLiteral("89"), QStringLiteral(""), QStringLiteral("Gaumont '100%'")};

    for (const bool edit : {false, true}) {
        const QByteArray mode = edit ? "edit: " : "add: ";
        const QList<Row> before = RawDb(m_cat->databasePath()).rows();
        openCatalogue();
        m_answers.reset();
        const qint64 editedId = before[0].id;
        if (edit)
            m_main->ListView1->selectRow(listRowOf(m_main->ListView1, editedId));
        const QString report = reportText(description, saveLocation, edit ? 106 : 104);
        CHECKED(QVERIFY(withEditor(
            [&] { edit ? m_main->PushButton5_Click() : m_main->PushButton4_Click(); },
            [&](Form2* f) {
                type(f, typed);
                FaultyVfs::arm(fault);
                QTest::mouseClick(f->PushButton1, Qt::LeftButton);
                FaultyVfs::disarm();
                QCOMPARE(m_answers.texts(), QStringList{report});
                QVERIFY2(f->isVisible() && Form2::loaded() == f, mode + "the editor closed after the failed save");
                QVERIFY2(boxFields(f) == typed, mode + "the editor lost the typed movie");
                QCOMPARE(RawDb(m_cat->databasePath()).integrity(), QStringLiteral("ok"));
                QVERIFY2(RawDb(m_cat->databasePath()).rows() == before, mode + "a row changed in the failed save");
                // The disk is well again: the user saves once more.
                QTest::mouseClick(f->PushButton1, Qt::LeftButton);
            })));
        QCOMPARE(m_answers.texts(), QStringList({report, "Done."}));
        QCOMPARE(Form2::loaded(), nullptr);
        RawDb db(m_cat->databasePath());
        QCOMPARE(db.integrity(), QStringLiteral("ok"));
        const QList<Row> rows = db.rows();
        if (edit) {
            QCOMPARE(rows.size(), before.size());
            QVERIFY(rows[0].id == editedId && rows[0].fields == utf8(typed));
        } else {
            QCOMPARE(rows.size(), before.size() + 1);
            QVERIFY(rows.last().id > before.last().id && rows.last().fields == utf8(typed));
        }
        QVERIFY(rows.mid(1, before.size() - 1) == before.mid(1));
        QCOMPARE(m_main->ListView1->listItems().Count(), rows.size());
        closeEverything();
    }
}

void TestReliabilityFaults::deleteAndClearFailWhole_data()
{
    saveFailsWholeAndKeepsTheMovie_data(); // the same faults
}

void TestReliabilityFaults::deleteAndClearFailWhole()
{
    QFETCH(Plan, fault);
    QFETCH(QString, description);
    const QList<Row> before = RawDb(m_cat->databasePath()).rows();
    for (const bool clear : {false, true}) {
        openCatalogue();
        m_answers.reset();
        m_main->ListView1->selectRow(1);
        FaultyVfs::arm(fault);
        clear ? m_main->PushButton6_Click() : m_main->PushButton1_Click();
        FaultyVfs::disarm();
        QCOMPARE(m_answers.count(), 2);
        QCOMPARE(m_answers.boxes[0].buttons, MsgBox::vbYesNo);
        // Clear Database's backup may meet the fault first; then nothing is
        // cleared either.
        const QString text = m_answers.boxes[1].text;
        const QString inBackup = reportText(m_cat->folder() + QStringLiteral("/Backups: ") + description, clearLocation, 104);
        QVERIFY2(text == reportText(description, clear ? clearLocation : deleteLocation, 104) || (clear && text == inBackup),
                 qPrintable(text));
        const QByteArray mode = clear ? "clear: " : "delete: ";
        RawDb db(m_cat->databasePath());
        QVERIFY2(db.integrity() == QLatin1String("ok"), mode + db.integrity().toUtf8());
        QVERIFY2(db.rows() == before, mode + "a row changed or went");
        // The refill after the report shows every movie still there.
        QCOMPARE(m_main->ListView1->listItems().Count(), before.size());
        closeEverything();
    }
}

QTEST_MAIN(TestReliabilityFaults)
#include "test_reliability_faults.moc"
