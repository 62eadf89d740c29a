// Catalogue files the program did not make, or cannot write: start-up, Add,
// Delete and Clear give their reports and never crash; the file's bytes stay
// as they were unless the user's change went in.
//
// (A missing file, a folder of that name, a file of text, a file without the
// table and Nulls in the list are covered with the main window.)
#include "reliability/Driving.h"

using namespace Reliability;

namespace {

const QString closed = QStringLiteral("Operation is not allowed when the object is closed.");

const Fields typed = {QStringLiteral("Brazil"), QStringLiteral("1985"), QStringLiteral("Satire"),
                      QStringLiteral("Jonathan Pryce"), QStringLiteral("Terry Gilliam"), QStringLiteral("132"),
                      QStringLiteral("R"), QStringLiteral("Embassy")};

} // namespace

class TestReliabilityBadFiles : public EditorFixture
{
    Q_OBJECT
private slots:
    void unusableFileIsReportedAndLeftAlone_data();
    void unusableFileIsReportedAndLeftAlone();
    void readOnlyFileRefusesEveryChangeAndLosesNothing();
    void extraColumnsAreLeftAlone();
    void nullsEverywhereEditAndDelete();

private:
    // Add New Movie, type, Save: refused with the report of this failure,
    // and the editor stays open with the typed movie.
    void saveIsRefused(const QString& failure);
};

void TestReliabilityBadFiles::saveIsRefused(const QString& failure)
{
    const qsizetype before = m_answers.count();
    QVERIFY(withEditor([&] { m_main->PushButton4_Click(); }, [&](Form2* f) {
        type(f, typed);
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        QCOMPARE(m_answers.texts().mid(before), QStringList{reportText(failure, saveLocation, 104)});
        QVERIFY2(f->isVisible() && Form2::loaded() == f, "the editor closed after the failed save");
        QVERIFY(boxFields(f) == typed);
    }));
}

void TestReliabilityBadFiles::unusableFileIsReportedAndLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes"); // the file, when no SQL makes it
    QTest::addColumn<QStringList>("sql");  // run on an empty catalogue
    QTest::addColumn<QStringList>("atStart");
    QTest::addColumn<QString>("saveFailure");

    const QStringList notADatabase{reportText("file is not a database", loadLocation, 176),
                                   reportText(closed, listLocation, 106), reportText(closed, listLocation, 114)};
    const QStringList noTable{reportText("no such table: dvd", listLocation, 106),
                              reportText(closed, listLocation, 114)};
    QByteArray random(16384, '\0');
    quint32 x = 2463534242u;
    for (char& b : random) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = char(x);
    }
    QTest::newRow("random bytes") << "random" << random << QStringList() << notADatabase << closed;
    QByteArray jetBytes(8192, '\x5A');
    jetBytes.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QStringList jet = notADatabase;
    jet[0] = reportText(Adodb::jetFileDescription(), loadLocation, 176);
    QTest::newRow("jet database") << "jet" << jetBytes << QStringList() << jet << closed;
    QTest::newRow("empty file") << "empty" << QByteArray() << QStringList() << noTable << "no such table: dvd";
    QTest::newRow("other tables only")
        << "other" << QByteArray()
        << QStringList{"drop table dvd", "create table movies (title text)", "insert into movies values ('Alien')"}
        << noTable << "no such table: dvd";
    QTest::newRow("dvd without a studio column")
        << "nostudio" << QByteArray()
        << QStringList{"drop table dvd",
                       "create table dvd (id integer primary key, title text, year text, genre text, \"cast\" text, "
                       "director text, runtime text, rating text)",
                       "insert into dvd (title) values ('Alien')"}
        << QStringList{reportText("Item cannot be found in the collection corresponding to the requested name or "
                                  "ordinal.",
                                  listLocation, 132)}
        << "table dvd has no column named studio";
    // A default no longer there: the file was made by another tool.
    QTest::newRow("dvd with a column that must be given")
        << "required" << QByteArray()
        << QStringList{"alter table dvd add column owner text not null default 'me'",
                       "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) "
                       "values ('Alien', '', '', '', '', '', '', '')",
                       "create table t as select * from dvd", "drop table dvd",
                       "create table dvd (id integer primary key autoincrement, title text, year text, genre text, "
                       "\"cast\" text, director text, runtime text, rating text, studio text, owner text not null)",
                       "insert into dvd select * from t", "drop table t"}
        << QStringList() << "NOT NULL constraint failed: dvd.owner";
    QTest::newRow("dvd is a view")
        << "view" << QByteArray()
        << QStringList{"alter table dvd rename to films", "insert into films (title) values ('Alien')",
                       "create view dvd as select * from films"}
        << QStringList() << "cannot modify dvd because it is a view";
}

void TestReliabilityBadFiles::unusableFileIsReportedAndLeftAlone()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, sql);
    QFETCH(QStringList, atStart);
    QFETCH(QString, saveFailure);
    const QString path = m_cat->databasePath();
    if (sql.isEmpty()) // in place of the empty catalogue
        QVERIFY(writeFile(path, bytes));
    for (const QString& statement : sql)
        m_cat->exec(statement);
    const QByteArray before = hashOf(path);

    if (kind == "jet")
        m_answers.next(MsgBox::vbNo); // not converted: as any file it cannot open
    openCatalogue();
    QCOMPARE(m_answers.texts().mid(kind == "jet" ? 1 : 0), atStart);
    const int listed = m_main->ListView1->listItems().Count();

    CHECKED(saveIsRefused(saveFailure));

    // A view takes no delete either: Delete and Clear on what the list shows.
    // (Where the table takes them, they are the user's change; the
    // read-only file covers their refusal too.)
    QCOMPARE(listed, kind == "view" || kind == "nostudio" || kind == "required" ? 1 : 0);
    if (kind == "view") {
        m_main->ListView1->selectRow(1);
        const qsizetype n = m_answers.count();
        m_main->PushButton1_Click();
        m_main->ListView1->selectRow(1);
        m_main->PushButton6_Click();
        const QStringList said = m_answers.texts().mid(n);
        QCOMPARE(said.size(), 4);
        QVERIFY(said[1].contains(QStringLiteral("\r\nin Reelkeep11/7/2013.Form1.PushButton1_Click at line 104\r\r")));
        QVERIFY(said[3].contains(QStringLiteral("\r\nin Reelkeep11/7/2013.Form1.PushButton6_Click at line 104\r\r")));
    }
    closeEverything();
    QCOMPARE(hashOf(path), before);
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
}

void TestReliabilityBadFiles::readOnlyFileRefusesEveryChangeAndLosesNothing()
{
    m_cat->add({"Alien", "1979"});
    m_cat->add({"Heat", "1995"});
    const QString path = m_cat->databasePath();
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = hashOf(path);
    const QList<Row> rowsBefore = RawDb(path).rows();

    WithoutOverride asAnyUser;
    openCatalogue();
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(m_main->ListView1->listItems().Count(), 2);
    const QString readOnly = QStringLiteral("attempt to write a readonly database");

    CHECKED(saveIsRefused(readOnly));

    // Edit, Delete and Clear: each refused with its report, the list refilled.
    m_main->ListView1->selectRow(1);
    CHECKED(withEditor([&] { m_main->PushButton5_Click(); }, [&](Form2* f) {
        f->Text2->setText(QStringLiteral("2000"));
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        QVERIFY(f->isVisible());
    }));
    QCOMPARE(m_answers.texts().last(), reportText(readOnly, saveLocation, 106));
    m_main->ListView1->selectRow(1);
    m_main->PushButton1_Click();
    QCOMPARE(m_answers.texts().last(), reportText(readOnly, deleteLocation, 104));
    m_main->PushButton6_Click();
    QCOMPARE(m_answers.texts().last(), reportText(readOnly, clearLocation, 104));
    QCOMPARE(m_main->ListView1->listItems().Count(), 2);
    closeEverything();

    QCOMPARE(hashOf(path), before);
    QVERIFY(RawDb(path).rows() == rowsBefore);
}

void TestReliabilityBadFiles::extraColumnsAreLeftAlone()
{
    // Another tool added columns of its own; the program writes only its
    // eight and never disturbs the others.
    m_cat->exec("alter table dvd add column notes text default 'n/a'");
    m_cat->exec("alter table dvd add column added integer");
    m_cat->exec("insert into dvd (title, year, notes, added) values ('Alien', '1979', 'first ''copy''', 20240101)");
    m_cat->exec("insert into dvd (title, notes) values ('Heat', 'lent out')");
    openCatalogue();
    QCOMPARE(m_answers.count(), 0);
    QCOMPARE(m_main->ListView1->listItems().Count(), 2);
    QCOMPARE(m_main->ListView1->columnHeaders().Count(), 9);

    withEditor([&] { m_main->PushButton4_Click(); }, [&](Form2* f) {
        type(f, typed);
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    });
    m_main->ListView1->selectRow(listRowOf(m_main->ListView1, 1));
    withEditor([&] { m_main->PushButton5_Click(); }, [&](Form2* f) {
        QCOMPARE(f->Text1->text(), QStringLiteral("Alien"));
        f->Text3->setText(QStringLiteral("Horror"));
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    });
    m_main->ListView1->selectRow(listRowOf(m_main->ListView1, 2));
    m_main->PushButton1_Click();
    QCOMPARE(m_answers.texts(), QStringList({"Done.", "Done.", "Are you sure you want to delete Heat?"}));

    QStringList rows;
    for (const QList<QByteArray>& values :
         RawDb(m_cat->databasePath()).query("select id, title, genre, notes, added from dvd order by id")) {
        QStringList r;
        for (const QByteArray& v : values)
            r << (v.isNull() ? QStringLiteral("<null>") : QString::fromUtf8(v));
        rows << r.join(QLatin1Char('|'));
    }
    QCOMPARE(rows, QStringList({"1|Alien|Horror|first 'copy'|20240101", "3|Brazil|Satire|n/a|<null>"}));
}

void TestReliabilityBadFiles::nullsEverywhereEditAndDelete()
{
    const QStringList nulls(8, QString());
    m_cat->add(nulls);
    m_cat->add(nulls);
    m_cat->add({"Alien"});
    openCatalogue();
    QCOMPARE(m_main->ListView1->listItems().Count(), 3);
    const int r = listRowOf(m_main->ListView1, 1);
    m_main->ListView1->selectRow(r);
    Fields shown;
    // Every box empty: the title test refuses; with a title typed, the row
    // gets its texts and the other Null row stays Null.
    withEditor([&] { m_main->PushButton5_Click(); }, [&](Form2* f) {
        shown = boxFields(f);
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        f->Text1->setText(QStringLiteral("Named"));
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    });
    QVERIFY(shown == Fields());
    QCOMPARE(m_answers.texts(), QStringList({"You forgot to input Title.", "Done."}));
    QList<QStringList> rows = m_cat->rows();
    QCOMPARE(rows[0], QStringList({"1", "Named", "", "", "", "", "", "", ""}));
    QCOMPARE(rows[1], QStringList({"2", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"}));

    // The Null row is deleted by its id; its empty title is what is asked.
    m_main->ListView1->selectRow(listRowOf(m_main->ListView1, 2));
    m_main->PushButton1_Click();
    QCOMPARE(m_answers.texts().last(), QStringLiteral("Are you sure you want to delete ?"));
    rows = m_cat->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1][1], QStringLiteral("Alien"));
}

QTEST_MAIN(TestReliabilityBadFiles)
#include "test_reliability_badfiles.moc"
