// Killing the program while it writes loses nothing that had been saved and
// never damages the file: a child process saves movies (or clears the table)
// through the program's connection and is killed with SIGKILL at random
// moments; after every kill the file is checked from outside.
//
// CINEDEX_CRASH_KILLS sets the number of kills while saving (default 250);
// a tenth as many, at least 30, land in Clear Database, and a twelfth, at
// least 20, in each of an import, a restore, Clear Database's backup and the
// conversion of a Jet catalogue at start-up.
// CINEDEX_SEED repeats a run.
#include "reliability/Child.h"
#include "reliability/Reliability.h"
#include "store/catalogue/Backups.h"
#include "store/catalogue/Csv.h"
#include "store/db/Schema.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>

#include <thread>

using namespace Reliability;

class TestReliabilityCrash : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void savedMoviesSurviveKills();
    void clearIsAllOrNothingUnderKills();
    void importIsAllOrNothingUnderKills();
    void restoreIsOldOrNewUnderKills();
    void backupBeforeClearUnderKills();
    void jetConversionUnderKills();

private:
    QString dbPath() const { return m_dir->filePath(QStringLiteral("dbDVD.mdb")); }
    // The kills of a test: CINEDEX_CRASH_KILLS divided by divisor, at least
    // minimum.
    static int killCount(int divisor, int minimum)
    {
        return std::max(minimum, envInt("CINEDEX_CRASH_KILLS", 250) / divisor);
    }
    // A fresh catalogue at path holding movies first .. first+count-1.
    void makeCatalogue(const QString& path, quint64 first, int count);
    // How long a child takes from "R" to its last line, in microseconds (at
    // least 200); the child must run to its end without a fault.
    void timeChild(const QStringList& args, qint64& micros);
    // Every file under a final backup name is a whole catalogue of `rows`.
    void checkFinalBackups(const QList<Row>& rows);
    // Kills a child with these args `kills` times, each time after `prepare`
    // set the folder up afresh, at a random moment within about the time the
    // child needs; `check` then gets the lines it wrote. Returns that time.
    qint64 killsDuring(const QStringList& args, int kills, const std::function<void()>& prepare,
                       const std::function<void(const QList<QByteArray>& lines)>& check);
    // As killsDuring over a fresh catalogue of `movies` movies; after each
    // kill the file is whole, `check` passes on the rows it holds (given the
    // rows before and the child's lines) and so does checkFinalBackups.
    using KillCheck =
        std::function<void(const QList<Row>& rows, const QList<Row>& before, const QList<QByteArray>& lines)>;
    qint64 killsOverCatalogue(const QStringList& args, int kills, int movies, const KillCheck& check);

    std::unique_ptr<QTemporaryDir> m_dir;
    quint64 m_seed = 0;
    std::mt19937_64 m_rng;
};

void TestReliabilityCrash::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    makeCatalogue(dbPath(), 0, 0);
    m_seed = seedFromEnvironment();
    m_rng.seed(m_seed);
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
            CHECKED(makeCatalogue(dbPath(), 0, 0));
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
    const int kills = killCount(10, 30);
    constexpr int rowsPerFill = 3000;
    int all = 0, none = 0;
    const qint64 micros = killsOverCatalogue(
        {m_dir->path(), QStringLiteral("clear")}, kills, rowsPerFill,
        [&](const QList<Row>& rows, const QList<Row>& before, const QList<QByteArray>& lines) {
            QCOMPARE(before.size(), rowsPerFill);
            if (rows.isEmpty()) {
                ++none;
                return;
            }
            const QByteArray seedText = "seed " + QByteArray::number(m_seed) + ": ";
            QVERIFY2(!lines.contains("C"), (seedText + "a clear that returned left rows").constData());
            QVERIFY2(rows == before, (seedText + "a clear killed half-way left " + QByteArray::number(rows.size())
                                      + " of " + QByteArray::number(before.size()) + " rows")
                                         .constData());
            ++all;
        });
    qInfo("%d kills during Clear Database (a clear takes about %lld us): every row kept %d times, none %d times, "
          "never a part",
          kills, micros, all, none);
}

void TestReliabilityCrash::makeCatalogue(const QString& path, quint64 first, int count)
{
    QFile::remove(path);
    QString error;
    QVERIFY2(Schema::createEmptyDatabase(path, &error), qPrintable(error));
    RawDb db(path);
    QVERIFY(db.exec("BEGIN"));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.handle(),
                       "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) "
                       "values (?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (int i = 0; i < count; ++i) {
        const auto f = utf8(movie(m_seed, first + quint64(i)));
        for (int c = 0; c < 8; ++c)
            sqlite3_bind_text(st, c + 1, f[size_t(c)].constData(), int(f[size_t(c)].size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    QVERIFY(db.exec("COMMIT"));
}

void TestReliabilityCrash::timeChild(const QStringList& args, qint64& micros)
{
    Child child(args);
    QCOMPARE(child.readLine(20000), QByteArray("R"));
    QElapsedTimer t;
    t.start();
    QByteArray last;
    for (QByteArray line = child.readLine(60000); !line.isNull(); line = child.readLine(60000)) {
        last = line;
        micros = std::max<qint64>(t.nsecsElapsed() / 1000, 200);
    }
    QVERIFY2(child.wait(10000) && WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0,
             ("the child failed after " + last).constData());
}

void TestReliabilityCrash::checkFinalBackups(const QList<Row>& rows)
{
    const QDir folder(m_dir->filePath(QStringLiteral("Backups")));
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (!Backups::isBackupName(name))
            continue;
        RawDb copy(folder.filePath(name));
        QCOMPARE(copy.integrity(), QStringLiteral("ok"));
        QVERIFY2(copy.rows() == rows, qPrintable(name + QStringLiteral(": a backup that is not whole")));
    }
}

qint64 TestReliabilityCrash::killsDuring(const QStringList& args, int kills, const std::function<void()>& prepare,
                                         const std::function<void(const QList<QByteArray>& lines)>& check)
{
    prepare();
    qint64 micros = 200;
    timeChild(args, micros);
    for (int k = 0; k < kills && !QTest::currentTestFailed(); ++k) {
        prepare();
        Child child(args);
        if (child.readLine(20000) != "R") {
            check({"no start"});
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(m_rng() % uint64_t(micros * 3 / 2)));
        check(child.kill());
    }
    return micros;
}

qint64 TestReliabilityCrash::killsOverCatalogue(const QStringList& args, int kills, int movies, const KillCheck& check)
{
    QList<Row> before;
    return killsDuring(
        args, kills,
        [&] {
            makeCatalogue(dbPath(), 0, movies);
            before = RawDb(dbPath()).rows();
        },
        [&](const QList<QByteArray>& lines) {
            RawDb db(dbPath());
            QCOMPARE(db.integrity(), QStringLiteral("ok"));
            CHECKED(check(db.rows(), before, lines));
            checkFinalBackups(before);
        });
}

void TestReliabilityCrash::importIsAllOrNothingUnderKills()
{
    constexpr int kept = 50, imported = 3000;
    const QString csv = m_dir->filePath(QStringLiteral("in.csv"));
    std::string text = "title,year,genre,cast,director,runtime,rating,studio\r\n";
    for (int i = 0; i < imported; ++i) {
        const auto f = utf8(movie(m_seed, 100000 + quint64(i)));
        for (int c = 0; c < 8; ++c) {
            if (c > 0)
                text += ',';
            Csv::appendField(text, std::string_view(f[size_t(c)].constData(), size_t(f[size_t(c)].size())));
        }
        text += "\r\n";
    }
    QVERIFY(writeFile(csv, QByteArray::fromStdString(text)));
    const int kills = killCount(12, 20);
    int all = 0, none = 0;
    const qint64 micros = killsOverCatalogue(
        {m_dir->path(), QStringLiteral("import"), csv}, kills, kept,
        [&](const QList<Row>& rows, const QList<Row>& before, const QList<QByteArray>& lines) {
            QVERIFY(rows.mid(0, kept) == before);
            if (rows.size() == kept) {
                QVERIFY2(!lines.contains("I " + QByteArray::number(imported)), "an import that returned is gone");
                ++none;
                return;
            }
            QVERIFY2(rows.size() == kept + imported,
                     qPrintable(QStringLiteral("seed %1: a killed import left %2 of %3 movies")
                                    .arg(m_seed).arg(rows.size() - kept).arg(imported)));
            for (int i = 0; i < imported; ++i)
                QVERIFY(rows[kept + i].fields == utf8(movie(m_seed, 100000 + quint64(i))));
            ++all;
        });
    qInfo("%d kills during an import of %d movies (about %lld us): all of them %d times, none %d times, never a part",
          kills, imported, micros, all, none);
}

void TestReliabilityCrash::restoreIsOldOrNewUnderKills()
{
    const QString backup = m_dir->filePath(QStringLiteral("backup.mdb"));
    makeCatalogue(backup, 50000, 1500);
    const QList<Row> restored = RawDb(backup).rows();
    const int kills = killCount(12, 20);
    int oldContent = 0, newContent = 0;
    const qint64 micros = killsOverCatalogue(
        {m_dir->path(), QStringLiteral("restore"), backup}, kills, 2000,
        [&](const QList<Row>& rows, const QList<Row>& before, const QList<QByteArray>& lines) {
            const bool isOld = rows == before, isNew = rows == restored;
            QVERIFY2(isOld || isNew, qPrintable(QStringLiteral("seed %1: a killed restore left a mix").arg(m_seed)));
            QVERIFY2(isNew || !lines.contains("D"), "a restore that returned is gone");
            isOld ? ++oldContent : ++newContent;
        });
    qInfo("%d kills during a restore (about %lld us): the old content %d times, the new %d times, never a mix",
          kills, micros, oldContent, newContent);
}

void TestReliabilityCrash::backupBeforeClearUnderKills()
{
    const int kills = killCount(12, 20);
    int whole = 0, cleared = 0;
    const qint64 micros = killsOverCatalogue(
        {m_dir->path(), QStringLiteral("backupclear")}, kills, 3000,
        [&](const QList<Row>& rows, const QList<Row>& before, const QList<QByteArray>& lines) {
            if (rows.isEmpty()) {
                QVERIFY2(lines.contains("B"), "cleared before the backup was made");
                ++cleared;
            } else {
                QVERIFY2(rows == before, "a killed backup and clear left part of the catalogue");
                ++whole;
            }
        });
    qInfo("%d kills during Clear Database's backup and clear (about %lld us): the catalogue whole %d times, cleared "
          "after its backup %d times; every backup under its final name whole",
          kills, micros, whole, cleared);
}

void TestReliabilityCrash::jetConversionUnderKills()
{
    const QByteArray jet = readFile(QStringLiteral(JET_DATA "/dvd-jet4-3000.mdb"));
    QVERIFY(!jet.isEmpty());
    auto startAfresh = [&] {
        QDir folder(m_dir->path());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(folder.remove(name));
        QVERIFY(writeFile(dbPath(), jet));
    };
    int jetLeft = 0, converted = 0;
    killsDuring(
        {m_dir->path(), QStringLiteral("convert"), QStringLiteral(CATALOGUE_TOOL)}, killCount(12, 20), startAfresh,
        [&](const QList<QByteArray>& lines) {
            if (readFile(dbPath()) == jet) {
                QVERIFY2(!lines.contains("K 1"), "a conversion that returned is gone");
                ++jetLeft;
                return;
            }
            // The whole converted catalogue, and the Jet file under its other name.
            RawDb db(dbPath());
            QCOMPARE(db.integrity(), QStringLiteral("ok"));
            QVERIFY2(db.rows().size() == 3000, qPrintable(QStringLiteral("seed %1: a killed conversion left %2 movies")
                                                              .arg(m_seed).arg(db.rows().size())));
            const QStringList kept = QDir(m_dir->path()).entryList({QStringLiteral("dbDVD-jet-*.mdb")}, QDir::Files);
            QCOMPARE(kept.size(), 1);
            QVERIFY2(readFile(m_dir->filePath(kept[0])) == jet, "the Jet file's bytes are gone");
            ++converted;
        });
    qInfo("Jet conversion: %d kills left the Jet file, %d the converted catalogue", jetLeft, converted);
}

QTEST_GUILESS_MAIN(TestReliabilityCrash)
#include "test_reliability_crash.moc"
