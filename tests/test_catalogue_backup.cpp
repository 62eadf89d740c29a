// Backups of the catalogue, their names and rotation, restoring one, and the
// check of a catalogue.
#include "store/catalogue/Backups.h"
#include "store/catalogue/Check.h"
#include "store/catalogue/SafeFile.h"
#include "store/catalogue/Transfer.h"
#include "store/db/Sqlite.h"
#include "support/CatalogueSupport.h"
#include "support/CoreSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

// What the process syncs and renames, in order, while `recording` is set; a
// synced file a program started meanwhile would inherit is marked so.
namespace {
// Tests backups of the catalogue, their rotation, restores and the check, mostly by calling
// Backups, Check, SafeFile and Transfer in process. fsync and renameat2 are defined here over the
// C library's own, which each finds once with dlsym(RTLD_NEXT) and then calls. While recording is
// true, each call first appends a line to syncsAndRenames, so a test can read back the order in
// which a copy was synced, renamed and its folder synced. A test clears the log and sets recording
// only around the calls it examines.
bool recording = false;
QStringList syncsAndRenames;
} // namespace

extern "C" int fsync(int fd)
{
    // Static, so the lookup runs on the first call only. RTLD_NEXT finds the next definition after
    // this one, the library's.
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (recording)
        syncsAndRenames << "sync " + QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd))
                               + ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) ? QString() : QStringLiteral(" (inherited)"));
    return real(fd);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    static const auto real =
        reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(dlsym(RTLD_NEXT, "renameat2"));
    if (recording)
        syncsAndRenames << QStringLiteral("rename ") + QFileInfo(QFile::decodeName(from)).absoluteFilePath();
    return real(fromDir, from, toDir, to, flags);
}

class TestCatalogueBackup : public QObject
{
    Q_OBJECT
private slots:
    void backupsAreNamedAndRotatedWithoutTouchingOtherFiles();
    void rotationKeepsTheTenMadeLast();
    void aBackupIsOneFileInRollbackMode();
    void aCopyIsSyncedBeforeItGetsItsName_data();
    void aCopyIsSyncedBeforeItGetsItsName();
    void restoreRefusesWhatIsNotACatalogue_data();
    void restoreRefusesWhatIsNotACatalogue();
    void restoreReplacesTheContentAfterABackup();
    void restoreBacksUpAMovieSavedMeanwhile();
    void checkTellsAnotherProgramsOrderFromDamage();
};

// Backups are named dbDVD-YYYYMMDD-HHMMSS.mdb, with -2, -3 and so on for repeats in one second.
// Rotation must leave alone every name that does not fit that form, and a folder that does.
void TestCatalogueBackup::backupsAreNamedAndRotatedWithoutTouchingOtherFiles()
{
    Catalogue cat{{"Alien"}};
    const QString folder = Backups::folderFor(cat.databasePath());
    QVERIFY(QDir().mkpath(folder + "/dbDVD-20000101-000000.mdb")); // a folder of that name
    // These names only resemble backups: a suffix, a dashed date, and a -1 counter. All must
    // survive rotation unchanged.
    const QStringList others{"dbDVD-20000101-000000.mdb.bak", "dbDVD-2000-01-01.mdb", "dbDVD-20000101-000000-1.mdb",
                             "notes.txt", ".hidden"};
    for (const QString& name : others)
        QVERIFY(writeFile(folder + '/' + name, name.toUtf8()));
    // Eleven older backups, one with a number: the three new ones and the
    // newest seven of these are kept.
    for (int day = 1; day <= 10; ++day)
        QVERIFY(writeFile(folder + QStringLiteral("/dbDVD-201901%1-120000.mdb").arg(day, 2, 10, QLatin1Char('0')), "old"));
    // With the ten dated ones, that makes 11 old backups. Adding 3 new gives 14, and 10 are kept:
    // the 3 new, January 5 to 10 (6 files) and the -2 one, that is 7 old ones.
    QVERIFY(writeFile(folder + "/dbDVD-20190110-120000-2.mdb", "old"));
    // A copy a killed backup left two hours ago goes; one still being written stays.
    QVERIFY(writeFile(folder + "/.dbDVD-backup-Ab12Cd", "left", {}, QDateTime::currentDateTime().addSecs(-7200)));
    QVERIFY(writeFile(folder + "/.dbDVD-backup-Ef34Gh", "writing"));

    OpenCatalogue cn(cat.databasePath());
    // A fixed time makes the names predictable; all three backups fall in the same second.
    const QDateTime now(QDate(2026, 12, 8), QTime(1, 2, 3));
    QCOMPARE(Backups::intoFolder(cn, now), folder + "/dbDVD-20261208-010203.mdb");
    QCOMPARE(Backups::intoFolder(cn, now), folder + "/dbDVD-20261208-010203-2.mdb");
    QCOMPARE(Backups::intoFolder(cn, now), folder + "/dbDVD-20261208-010203-3.mdb");

    QStringList expected = others;
    expected << ".dbDVD-backup-Ef34Gh" << "dbDVD-20000101-000000.mdb" << "dbDVD-20190105-120000.mdb"
             << "dbDVD-20190106-120000.mdb" << "dbDVD-20190107-120000.mdb" << "dbDVD-20190108-120000.mdb"
             << "dbDVD-20190109-120000.mdb" << "dbDVD-20190110-120000.mdb" << "dbDVD-20190110-120000-2.mdb"
             << "dbDVD-20261208-010203.mdb" << "dbDVD-20261208-010203-2.mdb" << "dbDVD-20261208-010203-3.mdb";
    expected.sort();
    QCOMPARE(namesIn(folder), expected);
    for (const QString& name : others)
        QCOMPARE(readFile(folder + '/' + name), name.toUtf8());
    // A backup is a whole catalogue.
    OpenCatalogue copy(folder + "/dbDVD-20261208-010203-3.mdb");
    // The newest backup passes Check and exports the Alien row.
    QCOMPARE(Check::examine(copy).problems, QStringList());
    QVERIFY(exportOf(folder + "/dbDVD-20261208-010203-3.mdb").endsWith(",Alien,,,,,,,\r\n"));

    // Ten backups dated later (a clock that was wrong) do not push the new one out.
    for (int year = 2090; year < 2100; ++year)
        QVERIFY(writeFile(folder + QStringLiteral("/dbDVD-%10101-000000.mdb").arg(year), "later"));
    // Ten files named for 2090 to 2099 would be the newest by name, yet the backup just made must
    // survive rotation.
    QVERIFY(QFile::exists(Backups::intoFolder(cn, now)));
}

// Fourteen backups in one second; only the last ten made are kept, whatever their names.
void TestCatalogueBackup::rotationKeepsTheTenMadeLast()
{
    Catalogue cat{{"Alien"}};
    OpenCatalogue cn(cat.databasePath());
    const QString folder = Backups::folderFor(cat.databasePath());
    const QDateTime now(QDate(2026, 12, 8), QTime(1, 2, 3));
    QStringList made;
    for (int i = 0; i < 14; ++i) // all in one second
        made << QFileInfo(Backups::intoFolder(cn, now)).fileName();
    QStringList kept = made.mid(4);
    // Each carries the order it was made in.
    for (qsizetype i = 4; i < made.size(); ++i) {
        OpenCatalogue backup(folder + "/" + made[i]);
        QCOMPARE(backup.number("pragma user_version"), i + 1);
    }
    kept.sort();
    QCOMPARE(namesIn(folder), kept);
    // A clock once set years ahead left ten backups dated later.
    for (int i = 0; i < 10; ++i)
        made << QFileInfo(Backups::intoFolder(cn, now.addYears(60).addSecs(i))).fileName();
    for (int i = 0; i < 3; ++i)
        made << QFileInfo(Backups::intoFolder(cn, now.addSecs(1 + i))).fileName();
    kept = made.mid(made.size() - 10);
    kept.sort();
    QCOMPARE(namesIn(folder), kept);
}

// A backup taken while another connection keeps the catalogue in WAL mode must still hold that
// connection's row and be a single file in rollback mode.
void TestCatalogueBackup::aBackupIsOneFileInRollbackMode()
{
    Catalogue cat{{"Alien"}};
    // Another program left the catalogue in WAL mode, and is still using it.
    Sqlite::Database other = Sqlite::open(QFile::encodeName(cat.databasePath()), SQLITE_OPEN_READWRITE);
    // With the other connection still open, Jaws may lie only in the -wal file and not yet in the
    // main file.
    Sqlite::exec(other.get(), "PRAGMA journal_mode=WAL; insert into dvd (title) values ('Jaws')");
    OpenCatalogue cn(cat.databasePath());
    QTemporaryDir media;
    const QString copy = media.filePath("copy.mdb");
    Backups::copyTo(cn, copy);
    const QString dated = Backups::intoFolder(cn);
    // The other connection is closed before the files are read.
    other.reset();
    for (const QString& backup : {copy, dated})
        QCOMPARE(readFile(backup).mid(18, 2), QByteArray("\x01\x01")); // a rollback journal
    // Restored from where it lies, nothing is made beside it.
    const QStringList before = namesIn(media.path());
    // Restoring straight from the copy must leave no journal or other file beside it, and the
    // catalogue then has Alien and Jaws.
    Backups::restore(cn, copy);
    QCOMPARE(namesIn(media.path()), before);
    QCOMPARE(cat.rowCount(), 2);
}

// The three paths that create a file under a temporary name and then rename it into place.
void TestCatalogueBackup::aCopyIsSyncedBeforeItGetsItsName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("backup into Backups/") << "folder";
    QTest::newRow("backup into a file") << "file";
    QTest::newRow("a new file (export)") << "new";
}

void TestCatalogueBackup::aCopyIsSyncedBeforeItGetsItsName()
{
    QFETCH(QString, kind);
    Catalogue cat{{"Alien"}};
    OpenCatalogue cn(cat.databasePath());
    syncsAndRenames.clear();
    recording = true;
    QString made;
    if (kind == "folder") {
        made = Backups::intoFolder(cn);
    } else if (kind == "file") {
        made = cat.folder() + "/copy.mdb";
        Backups::copyTo(cn, made);
    } else {
        made = cat.folder() + "/out.csv";
        SafeFile::writeNew(made, [](int fd, const QByteArray&) { QVERIFY(::write(fd, "x", 1) == 1); });
    }
    recording = false;
    // The copy is synced under its temporary name, renamed, then its folder
    // synced; no program started meanwhile inherits either.
    const qsizetype renamed = syncsAndRenames.indexOf(QRegularExpression("rename .*"));
    const QByteArray log = syncsAndRenames.join('\n').toUtf8();
    QVERIFY2(renamed > 0 && renamed < syncsAndRenames.size(), log.constData());
    // mid(7) drops "rename " and leaves the temporary path.
    const QString temp = syncsAndRenames[renamed].mid(7);
    // Matching the whole string means a sync marked "(inherited)" does not count, which enforces
    // that no child program inherits the descriptor.
    QVERIFY2(syncsAndRenames.mid(0, renamed).contains("sync " + temp), log.constData());
    QVERIFY2(syncsAndRenames.mid(renamed).contains("sync " + QFileInfo(made).absolutePath()), log.constData());
}

// Each kind is paired with text that the restore failure, and the tool's check, must contain.
void TestCatalogueBackup::restoreRefusesWhatIsNotACatalogue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("text") << "text" << "file is not a database";
    QTest::newRow("empty file") << "empty" << "no table dvd";
    QTest::newRow("dvd without studio") << "nostudio" << "table dvd has no column studio";
    QTest::newRow("damaged") << "damaged" << "database disk image is malformed";
    QTest::newRow("the catalogue itself") << "self" << "this is the catalogue itself";
    QTest::newRow("dvd a view") << "view" << "dvd is a view, not a table";
    QTest::newRow("an id of text") << "textid" << "the id of table dvd is not its INTEGER PRIMARY KEY";
    QTest::newRow("an INT PRIMARY KEY id") << "intid" << "the id of table dvd is not its INTEGER PRIMARY KEY";
    QTest::newRow("a view beside dvd") << "viewbeside" << "view titles (a catalogue has no triggers or views)";
    QTest::newRow("dvd without id") << "noid" << "table dvd has no column id";
    QTest::newRow("a trigger") << "trigger" << "trigger forget (a catalogue has no triggers or views)";
    QTest::newRow("an index that does not match its table") << "index" << "missing from index dvd_title";
    QTest::newRow("a FIFO") << "fifo" << "a FIFO (named pipe), not a file";
    QTest::newRow("a link to a character device") << "device" << "a character device, not a file";
    QTest::newRow("a folder") << "folder" << "a folder, not a file";
}

void TestCatalogueBackup::restoreRefusesWhatIsNotACatalogue()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    Catalogue cat{{"Alien"}};
    // For "self" the restore source is the catalogue itself.
    const QString path = kind == "self" ? cat.databasePath() : cat.folder() + "/other.mdb";
    if (kind == "text") {
        QVERIFY(writeFile(path, QByteArray("title\nJaws\n").repeated(100)));
    } else if (kind == "empty") {
        QVERIFY(writeFile(path, {}));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        // A link to /dev/null, so the tool must look through the link to see the character device.
        QVERIFY(QFile::link("/dev/null", path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "nostudio" || kind == "damaged") {
        execOn(path, "create table dvd (id integer primary key, title, year, genre, \"cast\", director, runtime, "
                     "rating); insert into dvd (title) values ('Jaws'); create table pad (x);");
        if (kind == "damaged") // the table's root page overwritten
            QVERIFY(writeFile(path, readFile(path).replace(4096, 4096, QByteArray(4096, '\x7F'))));
    } else if (kind != "self") { // a copy of a catalogue, changed
        // A real two-title catalogue, then changed in one way per kind.
        Catalogue other{{"Alien"}, {"Brazil"}};
        if (kind == "view")
            other.exec("alter table dvd rename to movies; create view dvd as select * from movies");
        else if (kind == "textid" || kind == "intid")
            other.exec("alter table dvd rename to old; create table dvd (id " + QString(kind == "textid" ? "text" : "int")
                       + " primary key, title, year, genre, \"cast\", director, runtime, rating, studio); insert into "
                         "dvd select * from old; drop table old");
        else if (kind == "noid")
            other.exec("alter table dvd rename to old; create table dvd as select title, year, genre, \"cast\", "
                       "director, runtime, rating, studio from old; drop table old");
        else if (kind == "trigger")
            other.exec("create trigger forget after insert on dvd begin delete from dvd; end");
        else if (kind == "viewbeside")
            other.exec("create view titles as select title from dvd");
        QVERIFY(QFile::copy(other.databasePath(), path));
        if (kind == "index") { // one title changed in the index only
            QByteArray bytes = readFile(path);
            // The title is stored twice, in the table row and in the index entry. The last copy,
            // after the first, is changed to a word of the same length, so no offsets move.
            const qsizetype at = bytes.lastIndexOf("Brazil");
            QVERIFY(at > 0 && bytes.indexOf("Brazil") < at);
            QVERIFY(writeFile(path, bytes.replace(at, 6, "Brazim")));
        }
    }
    // A refused restore leaves the catalogue byte for byte and makes no Backups folder.
    const QByteArray before = hashOf(cat.databasePath());
    OpenCatalogue cn(cat.databasePath());
    const QString failure = failureOf([&] { Backups::restore(cn, path); });
    QVERIFY2(failure.contains(why), qPrintable(failure));
    QVERIFY(failure.startsWith(path));
    QCOMPARE(hashOf(cat.databasePath()), before);
    QVERIFY(!QFile::exists(Backups::folderFor(cat.databasePath())));
    // check finds the same, and fails.
    if (kind != "self") {
        // check is run through the tool on the same file and must report the same reason with
        // status 1.
        const ToolRun r = runTool({"--catalogue", path, "check"});
        QVERIFY2((r.out + r.err).contains(why.toUtf8()), (r.out + r.err).constData());
        QCOMPARE(r.exitCode, 1);
    }
}

// Restore must save the current content as a backup, then replace the content in a way that an
// already open connection sees.
void TestCatalogueBackup::restoreReplacesTheContentAfterABackup()
{
    Catalogue cat{{"Alien"}, {"Brazil"}};
    // The backup to restore is the oldest of ten in Backups/, and another
    // program left it in WAL mode.
    Catalogue backup{{"Jaws", "1975"}};
    const QString folder = Backups::folderFor(cat.databasePath());
    const QString chosen = folder + "/dbDVD-20200101-000000.mdb";
    QVERIFY(writeFile(chosen, readFile(backup.databasePath())));
    execOn(chosen, "PRAGMA journal_mode=WAL");
    for (int day = 2; day <= 10; ++day)
        QVERIFY(writeFile(folder + QStringLiteral("/dbDVD-202001%1-000000.mdb").arg(day, 2, 10, QLatin1Char('0')), "newer"));
    // Opened before the restore and read after it.
    OpenCatalogue reader(cat.databasePath()); // a running Cinedex
    const QByteArray beforeCsv = exportOf(cat.databasePath());

    OpenCatalogue cn(cat.databasePath());
    Backups::restore(cn, chosen);
    QCOMPARE(cat.rows(), backup.rows());
    QVERIFY(QFile::exists(chosen));
    QVERIFY(!QFile::exists(chosen + "-wal") && !QFile::exists(chosen + "-shm"));
    // File format 1: a rollback journal, as before.
    QCOMPARE(readFile(cat.databasePath()).mid(18, 1), QByteArray("\x01"));
    // The other connection sees it at its next read.
    QByteArray seen;
    // The callback receives the CSV in chunks and appends them.
    Transfer::exportCsv(reader, [&](const char* p, size_t n) { seen.append(p, qsizetype(n)); });
    QCOMPARE(seen, exportOf(backup.databasePath()));
    // What was there is in Backups/, the newest of ten.
    QStringList made = QDir(folder).entryList({"*.mdb"}, QDir::Files, QDir::Name | QDir::Reversed);
    QCOMPARE(made.size(), 10);
    QCOMPARE(exportOf(folder + '/' + made[0]), beforeCsv);
}

// Another connection holds the write lock when restore starts and commits 500 ms later. The
// restore must wait, back up the catalogue with Brazil in it, then replace it, leaving exactly one
// backup.
void TestCatalogueBackup::restoreBacksUpAMovieSavedMeanwhile()
{
    Catalogue cat{{"Alien"}};
    Catalogue backup{{"Jaws"}};
    // Another program is saving a movie as the restore begins.
    const Sqlite::Database other = Sqlite::open(QFile::encodeName(cat.databasePath()), SQLITE_OPEN_READWRITE);
    // BEGIN IMMEDIATE takes the write lock at once; the insert stays uncommitted.
    Sqlite::exec(other.get(), "BEGIN IMMEDIATE; insert into dvd (title) values ('Brazil')");
    std::thread saver([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr);
    });
    OpenCatalogue cn(cat.databasePath());
    Backups::restore(cn, backup.databasePath());
    saver.join();
    QCOMPARE(cat.rows(), backup.rows());
    const QString folder = Backups::folderFor(cat.databasePath());
    const QStringList saved = QDir(folder).entryList({"*.mdb"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    QVERIFY(exportOf(folder + '/' + saved[0]).contains(",Brazil,"));
}

// A title index filed by the stock shell is reported by check as another order, not damage. Check
// puts it back in Cinedex's order and prints ok, and a second run then finds nothing.
void TestCatalogueBackup::checkTellsAnotherProgramsOrderFromDamage()
{
    Catalogue cat;
    cat.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
             "insert into dvd (title) select 'Movie ' || i from n");
    // Inserting through the stock shell files the accented title in that shell's order within the
    // index.
    QVERIFY(stockShell(cat.databasePath(), QString::fromUtf8("insert into dvd (title) values ('Étoile')")));
    QCOMPARE(runTool({"--catalogue", cat.databasePath(), "check"}),
             (ToolRun{0, "dvd_title: filed by another program's title order (not damage); put in Cinedex's order\n"
                         "ok\n", {}}));
    QCOMPARE(runTool({"--catalogue", cat.databasePath(), "check"}), (ToolRun{0, "ok\n", {}}));
}


QTEST_GUILESS_MAIN(TestCatalogueBackup)
#include "test_catalogue_backup.moc"
