// The cinedex-catalogue tool itself: its exit statuses and messages, the
// files it refuses, and the catalogue it works on.
#include "support/CatalogueSupport.h"
#include "support/CoreSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

// Runs the cinedex-catalogue tool as a separate process through runTool and checks its exit
// status, standard output and standard error byte for byte. Each slot builds a throwaway catalogue
// with the Catalogue helper and runs commands against it. It then checks both what the tool said
// and what it left on disk, using file hashes and folder listings. The data-driven slots pair a
// _data function, whose rows name a kind of fault and a command, with a body that builds that
// fault from the QFETCHed row. Every expected failure message is the program name, then the
// encoded path, then the reason.
class TestCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void toolExitCodesAndMessages();
    void toolWorksOnTheCatalogueBesideItsRealPath();
    void toolRefusesWhatIsNotAFile_data();
    void toolRefusesWhatIsNotAFile();
    void toolNamesTheFileAtFault_data();
    void toolNamesTheFileAtFault();
    void jetFileIsNamedInTheOpenFailure();
};

// Covers the tool's three exit statuses: 0 for help and success, 1 when a command fails on a file,
// and 2 for a command line it cannot parse. Each failure line begins with the program name.
void TestCatalogue::toolExitCodesAndMessages()
{
    // The false argument leaves databasePath() with no file behind it, since the check run below
    // expects "No such file or directory" and QFile::exists stays false.
    Catalogue cat(false);
    const QString db = cat.databasePath();
    const QString csv = cat.folder() + "/in.csv";
    QVERIFY(writeFile(csv, "title,year\nAlien,1979\nJaws,1975\n"));

    // Help must mention every command and the --catalogue option.
    ToolRun r = runTool({"--help"});
    QCOMPARE(r.exitCode, 0);
    for (const char* word : {"backup", "restore", "check", "export", "import", "--catalogue"})
        QVERIFY(r.out.contains(word));
    // Each of these is a usage error: no command, an unknown command, --catalogue with no value,
    // import without its file, restore with one argument too many, an unknown option, and an empty
    // value after '='. QVERIFY2 prints the arguments so a failing row can be identified.
    for (const QStringList& wrong : QList<QStringList>{{}, {"frobnicate"}, {"--catalogue"}, {"import"}, {"restore", "a", "b"},
                                                       {"--bogus", "check"}, {"--catalogue=", "check"}}) {
        r = runTool(wrong);
        QVERIFY2(r.exitCode == 2, qPrintable(wrong.join(' ')));
        QVERIFY(r.err.startsWith("cinedex-catalogue: "));
    }

    // Check on a missing catalogue fails with the system's error text and must not create the
    // file.
    QCOMPARE(runTool({"--catalogue", db, "check"}),
             (ToolRun{1, {}, "cinedex-catalogue: " + QFile::encodeName(db) + ": No such file or directory\n"}));
    QVERIFY(!QFile::exists(db));

    // A refused import leaves no catalogue; one that succeeds makes it, then
    // the rest works on it.
    r = runTool({"--catalogue", db, "import", "-"}, "title\n\"x\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!QFile::exists(db));
    // Two data lines give "2"; the header line is not counted.
    QCOMPARE(runTool({"--catalogue", db, "import", csv}), (ToolRun{0, "imported 2 movies\n", {}}));
    QCOMPARE(runTool({"--catalogue", db, "check"}), (ToolRun{0, "ok\n", {}}));
    // The "--catalogue=path" form works like the two-word form. Export writes a header of all nine
    // columns and CRLF line ends, with empty fields for columns the import never set. Ids 1 and 2
    // follow the order of the file.
    QCOMPARE(runTool({"--catalogue=" + db, "export"}),
             (ToolRun{0, "id,title,year,genre,cast,director,runtime,rating,studio\r\n"
                         "1,Alien,1979,,,,,,\r\n2,Jaws,1975,,,,,,\r\n", {}}));

    // An existing file is never overwritten, by export or backup.
    for (const char* command : {"export", "backup"}) {
        // Comparing hashes shows the content is untouched, not only that the command failed.
        const QByteArray before = hashOf(csv);
        QCOMPARE(runTool({"--catalogue", db, command, csv}),
                 (ToolRun{1, {}, "cinedex-catalogue: " + QFile::encodeName(csv) + ": File exists\n"}));
        QCOMPARE(hashOf(csv), before);
    }

    // A refused import from standard input names the line.
    QCOMPARE(runTool({"--catalogue", db, "import", "-"}, "title\n\"x\n"),
             (ToolRun{1, {}, "cinedex-catalogue: standard input: line 2: a quote that is never closed\n"
                             "cinedex-catalogue: standard input: nothing imported\n"}));
    // The failed import added nothing, so the count is still 2.
    QCOMPARE(cat.rowCount(), 2);
}

// The tool is copied into the catalogue's folder and started through a symlink in another folder.
// The backup still goes into the catalogue's Backups/, so the tool locates its default catalogue
// from where its resolved executable lies, not from the link.
void TestCatalogue::toolWorksOnTheCatalogueBesideItsRealPath()
{
    Catalogue cat{{"Alien"}};
    const QString tool = cat.folder() + "/cinedex-catalogue";
    QVERIFY(QFile::copy(CATALOGUE_TOOL, tool));
    QTemporaryDir bin;
    QVERIFY(QFile::link(tool, bin.filePath("cinedex-catalogue")));
    // The third argument chooses the executable, here the link; with no --catalogue the tool uses
    // its default catalogue.
    const ToolRun r = runTool({"backup"}, {}, bin.filePath("cinedex-catalogue"));
    QCOMPARE(r.exitCode, 0);
    // The printed path must lie in the catalogue folder's Backups/ with the dbDVD- prefix;
    // QVERIFY2 shows the output on failure.
    QVERIFY2(r.out.startsWith(QFile::encodeName(cat.folder() + "/Backups/dbDVD-")), r.out.constData());
    QVERIFY(!QFile::exists(bin.filePath("Backups")));
}

// Each row pairs a special file with a command that would open it. Opening a FIFO can block until
// the other end opens, and /dev/zero reads without end, so the tool must refuse them by type.
void TestCatalogue::toolRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    QTest::newRow("a FIFO to back up") << "fifo" << "backup";
    QTest::newRow("a device to back up") << "device" << "backup";
    QTest::newRow("a device to restore into") << "device" << "restore";
    QTest::newRow("a FIFO to export") << "fifo" << "export";
    QTest::newRow("a FIFO to import from") << "fifo" << "import";
}

void TestCatalogue::toolRefusesWhatIsNotAFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, command);
    const QByteArray why = kind == "fifo" ? "a FIFO (named pipe), not a file" : "a character device, not a file";
    // A real catalogue, used as the source for restore and as the target for import.
    Catalogue backup{{"Alien"}};
    QTemporaryDir dir;
    const QString path = dir.filePath("dbDVD.mdb");
    // For "device" the path is a symlink to /dev/zero, so the tool must follow the link to see the
    // character device.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link("/dev/zero", path));
    // By default the special file is the catalogue the command works on.
    QStringList args{"--catalogue", path, command};
    // Restore takes the catalogue to restore from as its extra argument.
    if (command == "restore")
        args << backup.databasePath();
    if (command == "import") // the FIFO is the file to import from
        args = QStringList{"--catalogue", backup.databasePath(), command, path};
    // The five-second bound catches a tool that blocks opening the FIFO or keeps reading the
    // device.
    QElapsedTimer clock;
    clock.start();
    const ToolRun r = runTool(args);
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(r, (ToolRun{1, {}, "cinedex-catalogue: " + QFile::encodeName(path) + ": " + why + "\n"}));
    // Only the special file remains, so no temporary or backup file was made beside it.
    QCOMPARE(namesIn(dir.path()), QStringList{"dbDVD.mdb"});
}

// catalogueAtFault picks whether the message must name the catalogue or the other file. The why
// column is matched as the start of the reason.
void TestCatalogue::toolNamesTheFileAtFault_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("catalogueAtFault");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("export of a file without dvd") << "nodvd" << "export" << true << QByteArray("not a catalogue: no table dvd");
    QTest::newRow("import into a file that is no database") << "text" << "import" << true
                                                            << QByteArray("file is not a database");
    QTest::newRow("import into a catalogue with a damaged index") << "damaged" << "import" << true
                                                                  << QByteArray("database disk image is malformed");
    QTest::newRow("import of a movie the catalogue refuses") << "refused" << "import" << true
                                                             << QByteArray("UNIQUE constraint failed: dvd.title (adding line 2)");
    // For "small", the file-size cap set below makes the write into "out" fail with "File too
    // large" once the data passes 64 KB.
    QTest::newRow("export into a file that cannot grow") << "small" << "export" << false << QByteArray("File too large");
    QTest::newRow("backup into a file that cannot grow") << "small" << "backup" << false << QByteArray("File too large");
}

void TestCatalogue::toolNamesTheFileAtFault()
{
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(bool, catalogueAtFault);
    QFETCH(QByteArray, why);
    Catalogue cat;
    // For "small", the final branch adds 5000 titles, "Movie 1" to "Movie 5000", so that an export
    // or backup of them exceeds the 64 KB cap.
    if (kind == "nodvd")
        cat.exec("drop table dvd");
    else if (kind == "text")
        QVERIFY(writeFile(cat.databasePath(), QByteArray("title\nJaws\n").repeated(100)));
    else if (kind == "refused") {
        cat.add({"Alien"});
        cat.exec("create unique index one_each on dvd (title)");
    } else if (kind == "damaged") { // the title index's root page overwritten
        cat.add({"Jaws"});
        // Offset 3 * 4096 = 12288 begins the fourth 4096-byte page, which is filled with 0x7F
        // bytes.
        QVERIFY(writeFile(cat.databasePath(),
                          readFile(cat.databasePath()).replace(3 * 4096, 4096, QByteArray(4096, '\x7F'))));
    } else
        cat.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                 "insert into dvd (title) select 'Movie ' || i from n");
    QTemporaryDir dir;
    // Import reads in.csv. Export and backup write to "out", which does not exist beforehand.
    const QString file = dir.filePath(command == "import" ? "in.csv" : "out");
    if (command == "import")
        QVERIFY(writeFile(file, "title\nAlien\n"));
    const QByteArray before = hashOf(cat.databasePath());
    // The setup lambda caps file size at 64 << 10 = 65536 bytes and ignores SIGXFSZ, so a write
    // past the cap fails with EFBIG instead of the signal ending the process.
    const ToolRun r = runTool({"--catalogue", cat.databasePath(), command, file}, {}, CATALOGUE_TOOL, [] {
        // A file may grow to 64 KB only.
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    QCOMPARE(r.exitCode, 1);
    // The message names the catalogue path as given, or the absolute path of the other file.
    const QString atFault = catalogueAtFault ? cat.databasePath() : QFileInfo(file).absoluteFilePath();
    QVERIFY2(r.err.startsWith("cinedex-catalogue: " + QFile::encodeName(atFault) + ": " + why), r.err.constData());
    // After the reason, a refused import must add only the closing words naming the CSV file.
    if (kind == "refused")
        QCOMPARE(r.err.mid(r.err.indexOf(why) + why.size()), "; nothing imported from " + QFile::encodeName(file) + "\n");
    // The catalogue is unchanged in every row, including the damaged one.
    QCOMPARE(hashOf(cat.databasePath()), before);
    // Nothing is left behind.
    QCOMPARE(namesIn(dir.path()), command == "import" ? QStringList{"in.csv"} : QStringList());
}

// A Jet database is recognised and described in one sentence. The library open and the tool's
// check give the same text, and the file is left as it was.
void TestCatalogue::jetFileIsNamedInTheOpenFailure()
{
    Catalogue cat(false);
    // The 19 header bytes are padded with NULs to one 4096-byte page.
    const QByteArray jet = QByteArray("\x00\x01\x00\x00Standard Jet DB", 19).leftJustified(4096, '\0');
    QVERIFY(writeFile(cat.databasePath(), jet));
    const QString expected = QStringLiteral("This file is a Jet (Access) database from Windows, which Cinedex cannot open. "
                                            "See \"Moving a Windows catalogue over\" in the README.");
    // failureOf yields the text of the failure raised while opening, which must be exactly the
    // sentence above.
    QCOMPARE(failureOf([&] { OpenCatalogue cn(cat.databasePath()); }), expected);
    // The tool says the same of it, naming the file.
    QCOMPARE(runTool({"--catalogue", cat.databasePath(), "check"}),
             (ToolRun{1, {}, ("cinedex-catalogue: " + cat.databasePath() + ": " + expected + "\n").toUtf8()}));
    QVERIFY(readFile(cat.databasePath()) == jet);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
