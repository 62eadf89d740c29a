// Commands that run while Copy Movies To Clipboard lets the window system
// work: the real refill, Clear Database and Delete Selected Movie in the
// middle of a copy. The copy ends through its failure path (the report at
// line 106, then its confirmation), the clipboard keeps what it held, and
// the command that ran in between did all of its work. (Direct changes to the
// list during a copy are covered with the clipboard command itself.)
#include "export/Yield.h"
#include "services/Clipboard.h"
#include "reliability/Driving.h"
#include "editor/modDVD.h"

#include <QTimer>

using namespace Reliability;

class TestReliabilityReentrancy : public EditorFixture
{
    Q_OBJECT
private slots:
    void cleanup();
    void commandDuringCopy_data();
    void commandDuringCopy();
};

void TestReliabilityReentrancy::cleanup()
{
    Yielder::interval() = 20;
    Clipboard::setBackend({});
    EditorFixture::cleanup();
}

void TestReliabilityReentrancy::commandDuringCopy_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("refill") << "refill" << 400;
    QTest::newRow("Clear Database") << "clear" << 0;
    QTest::newRow("Delete Selected Movie") << "delete" << 399;
    QTest::newRow("Add New Movie, saved") << "add" << 401;
}

void TestReliabilityReentrancy::commandDuringCopy()
{
    QFETCH(QString, command);
    QFETCH(int, rowsAfter);
    // "Movie 0" to "Movie 399", with casts of 40 to 89 letters.
    QVERIFY(RawDb(m_cat->databasePath())
                .exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < 399) "
                      "insert into dvd (title, \"cast\") select 'Movie ' || i, printf('%.*c', 40 + i % 50, 'c') from n"));
    openCatalogue();
    ListItems& items = m_main->ListView1->listItems();
    for (int r = 1; r <= items.Count(); ++r)
        items(r).setChecked(true);
    m_main->ListView1->selectRow(5);
    QString clipboard = QStringLiteral("held before");
    Clipboard::setBackend({[&] { clipboard.clear(); }, [&](const QString& t) { clipboard = t; },
                           [&] { return clipboard; }});

    bool ran = false;
    Yielder::interval() = 0;
    QTimer::singleShot(0, m_main, [&] {
        ran = true;
        if (command == "refill") {
            listDVD(m_main->ListView1, cnDVD.get());
        } else if (command == "clear") {
            m_main->PushButton6_Click();
        } else if (command == "delete") {
            m_main->PushButton1_Click();
        } else {
            withEditor([&] { m_main->PushButton4_Click(); }, [&](Form2* f) {
                f->Text1->setText(QStringLiteral("Saved meanwhile"));
                QTest::mouseClick(f->PushButton1, Qt::LeftButton);
            });
        }
    });
    m_main->PushButton2_Click();
    QVERIFY(ran);

    const QStringList said = m_answers.texts();
    QVERIFY2(said.size() >= 2, qPrintable(said.join('|')));
    QCOMPARE(said.mid(said.size() - 2),
             QStringList({reportText("Index out of bounds", copyLocation, 106), copiedToClipboard}));
    QCOMPARE(clipboard, QStringLiteral("held before"));
    QCOMPARE(items.Count(), rowsAfter);
    RawDb db(m_cat->databasePath());
    QCOMPARE(db.integrity(), QStringLiteral("ok"));
    QCOMPARE(db.rows().size(), rowsAfter);

    // The list works as before: a copy now goes through.
    for (int r = 1; r <= items.Count(); ++r)
        items(r).setChecked(r == 1);
    const qsizetype n = m_answers.count();
    m_main->PushButton2_Click();
    QCOMPARE(m_answers.texts().mid(n), QStringList{copiedToClipboard});
    if (rowsAfter == 0) {
        QCOMPARE(clipboard, QStringLiteral("held before")); // an empty list copies nothing
    } else {
        QVERIFY(clipboard.startsWith(items(1).Text()));
        QVERIFY(clipboard.contains(QLatin1Char('\t') + items(1).SubItems(1)));
        QCOMPARE(clipboard.count(QStringLiteral("\r\n")), 1);
    }
}

QTEST_MAIN(TestReliabilityReentrancy)
#include "test_reliability_reentrancy.moc"
