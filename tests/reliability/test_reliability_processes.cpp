// Cinedex beside other processes on the same file: a lock held for a moment
// only delays a save; a lock held longer gives the report and loses nothing;
// two copies of the program saving into one catalogue both land, and each
// sees the other's movies at its next refill.
#include "reliability/Child.h"
#include "reliability/Driving.h"
#include "editor/modDVD.h"

#include <QElapsedTimer>
#include <QSet>

using namespace Reliability;

// Each test drives the editor against a catalogue from EditorFixture while a reliability_child
// process, started on the same folder, plays the other program.
class TestReliabilityProcesses : public EditorFixture
{
    Q_OBJECT
private slots:
    void init();
    void lockHeldForAMomentOnlyDelaysTheSave();
    void lockHeldLongerIsReportedAndTheMovieKept();
    void twoCopiesOnOneFile();
};

void TestReliabilityProcesses::init()
{
    EditorFixture::init();
    // The catalogue starts with one movie, so after one save the file holds two rows and the typed
    // movie is the second.
    m_cat->add({"Alien", "1979", "Horror"});
    openCatalogue();
}

void TestReliabilityProcesses::lockHeldForAMomentOnlyDelaysTheSave()
{
    // The child keeps the exclusive lock for 1500 ms; waiting for "L" makes sure the lock is
    // already held when the save starts.
    Child locker({m_cat->folder(), QStringLiteral("hold"), QStringLiteral("1500")});
    QCOMPARE(locker.readLine(20000), QByteArray("L"));
    const Fields typed = movie(1, 1);
    QElapsedTimer clock;
    withEditor([&] { m_main->PushButton4_Click(); }, [&](Form2* f) {
        type(f, typed);
        clock.start();
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    });
    const qint64 waited = clock.elapsed();
    QCOMPARE(m_answers.texts(), QStringList{"Done."});
    // At least 500 ms between the click and the return shows the save waited for the lock, and the
    // single "Done." shows it then succeeded without a report.
    QVERIFY2(waited >= 500, qPrintable(QStringLiteral("the save did not wait for the lock: %1 ms").arg(waited)));
    // The child says "U" only after COMMIT and close, so waiting for it to end lets the file be
    // read from outside.
    QVERIFY(locker.wait(10000));
    const QList<Row> rows = RawDb(m_cat->databasePath()).rows();
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[1].fields == utf8(typed));
    QCOMPARE(m_main->ListView1->listItems().Count(), 2);
}

void TestReliabilityProcesses::lockHeldLongerIsReportedAndTheMovieKept()
{
    // A negative time makes the child keep the lock until its stdin closes, so the lock outlasts
    // however long the save keeps trying.
    Child locker({m_cat->folder(), QStringLiteral("hold"), QStringLiteral("-1")});
    QCOMPARE(locker.readLine(20000), QByteArray("L"));
    // The hash taken while locked is compared at the end to show the second save really wrote to
    // the file.
    const QByteArray before = hashOf(m_cat->databasePath());
    const Fields typed = movie(2, 7);
    const QStringList report{reportText("database is locked", saveLocation, 104)};
    CHECKED(QVERIFY(withEditor([&] { m_main->PushButton4_Click(); }, [&](Form2* f) {
        type(f, typed);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        const qint64 waited = clock.elapsed();
        QCOMPARE(m_answers.texts(), report);
        // The save keeps trying for at least 4.5 s before giving the report.
        QVERIFY2(waited >= 4500, qPrintable(QStringLiteral("gave up after %1 ms").arg(waited)));
        // After the report the editor stays open with the typed fields, so the user can save
        // again.
        QVERIFY(f->isVisible() && Form2::loaded() == f);
        QVERIFY(boxFields(f) == typed);
        // The other program lets go; the user saves again.
        locker.closeInput();
        QCOMPARE(locker.readLine(20000), QByteArray("U"));
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    })));
    // Answers accumulate: the report from the first click, then "Done." from the second.
    QCOMPARE(m_answers.texts(), report + QStringList{"Done."});
    RawDb db(m_cat->databasePath());
    QCOMPARE(db.integrity(), QStringLiteral("ok"));
    const QList<Row> rows = db.rows();
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[1].fields == utf8(typed));
    QVERIFY(hashOf(m_cat->databasePath()) != before);
}

void TestReliabilityProcesses::twoCopiesOnOneFile()
{
    const int rounds = envInt("CINEDEX_TWO_COPIES_ROUNDS", 12);
    constexpr quint64 seed = 77;
    // In serve mode the child keeps one connection open and answers commands on stdin; "R" means
    // it is connected.
    Child other({m_cat->folder(), QStringLiteral("serve")});
    QCOMPARE(other.readLine(20000), QByteArray("R"));

    QSet<QString> mine, theirs;
    quint64 theirNext = 1;
    for (int round = 0; round < rounds; ++round) {
        // The other copy saves three movies while this one saves one.
        const quint64 theirFirst = theirNext;
        for (int i = 0; i < 3; ++i)
            other.send("save " + QByteArray::number(theirNext++) + " " + QByteArray::number(seed));
        // Numbers from 100000 keep this copy's movies apart from the other's, which count up from
        // 1.
        const quint64 myNumber = 100000 + quint64(round);
        withEditor([&] { m_main->PushButton4_Click(); }, [&](Form2* f) {
            type(f, movie(seed, myNumber));
            QTest::mouseClick(f->PushButton1, Qt::LeftButton);
        });
        // One answer per save, so after round r there are r+1 answers.
        QCOMPARE(m_answers.count(), round + 1);
        QCOMPARE(m_answers.boxes.last().text, QStringLiteral("Done."));
        mine.insert(QString::number(myNumber));
        for (quint64 s = theirFirst; s < theirNext; ++s) {
            QCOMPARE(other.readLine(20000), "S " + QByteArray::number(s));
            theirs.insert(QString::number(s));
        }

        // This copy's next refill shows the other's movies...
        listDVD(m_main->ListView1, cnDVD.get());
        QSet<QString> shown;
        ListItems& items = m_main->ListView1->listItems();
        for (int r = 1; r <= items.Count(); ++r)
            shown.insert(items(r).SubItems(6));
        QVERIFY2(shown.contains(theirs), "this copy does not show the other's movies after a refill");
        QVERIFY(shown.contains(mine));
        // ...and the other's shows this one's.
        other.send("list");
        QSet<QString> listed;
        // The child ends every list with ".", even after an "E" line, so this loop always stops.
        for (QByteArray line = other.readLine(20000); line != "."; line = other.readLine(20000)) {
            QVERIFY2(line.startsWith("V "), line.constData());
            listed.insert(QString::fromUtf8(line.split(' ').value(2)));
        }
        QVERIFY2(listed.contains(mine), "the other copy does not show this one's movies");
        QVERIFY(listed.contains(theirs));
    }
    other.send("quit");
    QVERIFY(other.wait(10000));

    RawDb db(m_cat->databasePath());
    QCOMPARE(db.integrity(), QStringLiteral("ok"));
    const QList<Row> rows = db.rows();
    // Besides the first movie, every row must be one of either copy's saves, byte for byte the
    // movie its runtime number names.
    QCOMPARE(rows.size(), 1 + mine.size() + theirs.size());
    for (const Row& r : rows.mid(1))
        QVERIFY2(r.fields == utf8(movie(seed, r.fields[5].toULongLong())), "a movie of one copy arrived changed");
    qInfo("two copies: %lld saves from this one and %lld from the other, all present", qint64(mine.size()),
          qint64(theirs.size()));
}

// QTEST_MAIN, not the GUI-less form, because the editor's widgets are clicked.
QTEST_MAIN(TestReliabilityProcesses)
#include "test_reliability_processes.moc"
