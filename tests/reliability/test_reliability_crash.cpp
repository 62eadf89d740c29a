// Killing the program while it writes loses nothing that had been saved and
// never damages the file: a child process saves movies (or clears the table)
// through the program's connection and is killed with SIGKILL at random
// moments; after every kill the file is checked from outside.
//
// CINEDEX_CRASH_KILLS sets the number of kills while saving (default 250);
// a tenth as many, at least 30, land in Clear Database. CINEDEX_SEED repeats
// a run.
#include "reliability/Child.h"
#include "reliability/Reliability.h"
#include "store/db/Schema.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <random>
#include <thread>

using namespace Reliability;

class TestReliabilityCrash : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void savedMoviesSurviveKills();
    void clearIsAllOrNothingUnderKills();

private:
    QString dbPath() const { return m_dir->filePath(QStringLiteral("dbDVD.mdb")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    quint64 m_seed = 0;
    std::mt19937_64 m_rng;
};

void TestReliabilityCrash::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QString error;
    QVERIFY2(Schema::createEmptyDatabase(dbPath(), &error), qPrintable(error));
    m_seed = seedFromEnvironment();
    m_rng.seed(m_seed);
    qInfo("seed %llu (CINEDEX_SEED=%llu repeats this run)", m_seed, m_seed);
}

void TestReliabilityCrash::savedMoviesSurviveKills()
{
    const int kills = envInt("CINEDEX_CRASH_KILLS", 250);
    const QByteArray seedText = "seed " + QByteArray::number(m_seed) + ": ";
    // Every movie ever acknowledged, by its number, and the rows seen so far.
    QHash<quint64, std::array<QByteArray, 8>> expected;
    QSet<quint64> acknowledged;
    quint64 next = 1;
    int inFlightLanded = 0, inFlightLost = 0, duringOpen = 0;
    qint64 acknowledgedTotal = 0;

    for (int k = 0; k < kills; ++k) {
        // Long runs start a fresh catalogue every 500 kills, so that the
        // check after each kill does not grow without end.
        if (k > 0 && k % 500 == 0) {
            QVERIFY(QFile::remove(dbPath()));
            QString error;
            QVERIFY2(Schema::createEmptyDatabase(dbPath(), &error), qPrintable(error));
            expected.clear();
            acknowledged.clear();
        }
        const quint64 first = next;
        Child child({m_dir->path(), QStringLiteral("saves"), QString::number(first), QString::number(m_seed)});
        QVERIFY(child.started());
        // Mostly while saving, sometimes while it is still opening the file
        // (and rolling back what the last one left behind).
        const bool early = m_rng() % 8 == 0;
        if (!early)
            QVERIFY2(child.readLine(20000) == "R", "the child did not open the catalogue");
        std::this_thread::sleep_for(std::chrono::microseconds(m_rng() % (early ? 20000 : 80000)));
        const QList<QByteArray> lines = child.kill();
        QVERIFY2(WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == SIGKILL,
                 (seedText + "the child ended before the kill: " + lines.join('|')).constData());

        quint64 last = first - 1;
        for (const QByteArray& line : lines) {
            if (line == "R")
                continue;
            QVERIFY2(line.startsWith("S "), (seedText + "child said " + line).constData());
            const quint64 seq = line.mid(2).toULongLong();
            QCOMPARE(seq, last + 1);
            last = seq;
            acknowledged.insert(seq);
            ++acknowledgedTotal;
        }
        if (last == first - 1 && early)
            ++duringOpen;
        // Saves that may have been under way at the kill; at most one.
        for (quint64 s = first; s <= last + 1; ++s)
            expected.insert(s, utf8(movie(m_seed, s)));
        next = last + 2;

        RawDb db(dbPath());
        const QString integrity = db.integrity();
        QVERIFY2(integrity == QLatin1String("ok"), (seedText + "after kill " + QByteArray::number(k + 1) + ": "
                                                    + integrity.toUtf8()).constData());
        QString error;
        const QList<Row> rows = db.rows(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QSet<quint64> present;
        for (const Row& r : rows) {
            const quint64 seq = r.fields[5].toULongLong();
            QVERIFY2(expected.contains(seq), (seedText + "a row nobody saved: runtime " + r.fields[5]).constData());
            QVERIFY2(!present.contains(seq), (seedText + "saved twice: " + r.fields[5]).constData());
            present.insert(seq);
            QVERIFY2(r.fields == expected.value(seq),
                     (seedText + "movie " + r.fields[5] + " differs from what was saved").constData());
        }
        for (quint64 seq : std::as_const(acknowledged))
            QVERIFY2(present.contains(seq), (seedText + "a saved movie is gone: " + QByteArray::number(seq)
                                             + " after kill " + QByteArray::number(k + 1))
                                                .constData());
        if (present.contains(last + 1)) {
            ++inFlightLanded;
            acknowledged.insert(last + 1); // committed: must stay from now on
        } else {
            ++inFlightLost;
            expected.remove(last + 1);
        }
    }
    qInfo("%d kills: %lld saves acknowledged and all present byte for byte; the save under way at the kill "
          "landed whole %d times and was absent %d times; %d kills while opening",
          kills, acknowledgedTotal, inFlightLanded, inFlightLost, duringOpen);
    QVERIFY(acknowledgedTotal > 0);
}

void TestReliabilityCrash::clearIsAllOrNothingUnderKills()
{
    const int kills = std::max(30, envInt("CINEDEX_CRASH_KILLS", 250) / 10);
    const QByteArray seedText = "seed " + QByteArray::number(m_seed) + ": ";
    constexpr int rowsPerFill = 3000;

    auto fill = [&] {
        RawDb db(dbPath());
        QVERIFY(db.exec("BEGIN"));
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db.handle(),
                           "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) "
                           "values (?,?,?,?,?,?,?,?)",
                           -1, &st, nullptr);
        for (int i = 0; i < rowsPerFill; ++i) {
            const auto f = utf8(movie(m_seed, quint64(i)));
            for (int c = 0; c < 8; ++c)
                sqlite3_bind_text(st, c + 1, f[size_t(c)].constData(), int(f[size_t(c)].size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        QVERIFY(db.exec("COMMIT"));
    };

    // How long a clear takes here, to aim the kills into it.
    fill();
    qint64 clearMicros = 0;
    {
        Child child({m_dir->path(), QStringLiteral("clear")});
        QCOMPARE(child.readLine(20000), QByteArray("R"));
        const QByteArray done = child.readLine(20000);
        QVERIFY2(done.startsWith("C "), done.constData());
        clearMicros = std::max<qint64>(done.mid(2).toLongLong(), 200);
        QVERIFY(child.wait(10000));
    }
    int all = 0, none = 0;
    for (int k = 0; k < kills; ++k) {
        fill();
        RawDb before(dbPath());
        const QList<Row> full = before.rows();
        QCOMPARE(full.size(), rowsPerFill);

        Child child({m_dir->path(), QStringLiteral("clear")});
        QCOMPARE(child.readLine(20000), QByteArray("R"));
        std::this_thread::sleep_for(std::chrono::microseconds(m_rng() % uint64_t(clearMicros * 3 / 2)));
        const QList<QByteArray> lines = child.kill();
        const bool acknowledged = !lines.isEmpty() && lines.last().startsWith("C ");

        RawDb db(dbPath());
        const QString integrity = db.integrity();
        QVERIFY2(integrity == QLatin1String("ok"), (seedText + integrity.toUtf8()).constData());
        const QList<Row> rows = db.rows();
        if (rows.isEmpty()) {
            ++none;
            continue;
        }
        QVERIFY2(!acknowledged, (seedText + "a clear that returned left rows").constData());
        QVERIFY2(rows.size() == full.size(), (seedText + "a clear killed half-way left " + QByteArray::number(rows.size())
                                              + " of " + QByteArray::number(full.size()) + " rows")
                                                 .constData());
        for (qsizetype i = 0; i < rows.size(); ++i)
            QVERIFY(rows[i].id == full[i].id && rows[i].fields == full[i].fields);
        ++all;
        QVERIFY(db.exec("delete from dvd"));
    }
    qInfo("%d kills during Clear Database (a clear takes about %lld us): every row kept %d times, none %d times, "
          "never a part",
          kills, clearMicros, all, none);
}

QTEST_GUILESS_MAIN(TestReliabilityCrash)
#include "test_reliability_crash.moc"
