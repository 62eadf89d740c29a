// The catalogue's safety and portability: CSV out and in, backups and their
// rotation, restore, and the cinedex-catalogue tool itself.
#include "store/db/Adodb.h"
#include "store/base/RuntimeError.h"
#include "store/catalogue/Backups.h"
#include "store/catalogue/Check.h"
#include "store/catalogue/SafeFile.h"
#include "store/catalogue/Transfer.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

// What the process syncs and renames, in order, while `recording` is set.
namespace {
bool recording = false;
QStringList syncsAndRenames;
QString pathOf(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}
} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (recording)
        syncsAndRenames << QStringLiteral("sync ") + pathOf(fd);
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

namespace {

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "missing";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void open(Adodb::Connection& cn, const QString& path)
{
    cn.Open(QStringLiteral("Data Source=") + path);
}

QByteArray exportOf(const QString& path)
{
    Adodb::Connection cn;
    open(cn, path);
    QByteArray out;
    Transfer::exportCsv(cn, [&](const char* p, size_t n) { out.append(p, qsizetype(n)); });
    return out;
}

// Imports bytes; returns the problems as "line N: text".
QStringList importInto(const QString& path, const QByteArray& csv, qint64* imported = nullptr,
                       QStringList* skipped = nullptr, qint64 failAt = -1)
{
    Adodb::Connection cn;
    open(cn, path);
    qsizetype at = 0;
    Csv::Problems problems;
    const auto result = Transfer::importCsv(
        cn,
        [&](char* buf, qint64 size) {
            if (failAt >= 0 && at >= failAt)
                throw FileError::system(QStringLiteral("the file"), EIO);
            // A few bytes at a time, so that records straddle every refill.
            const qint64 n = std::min<qint64>({size, 7, qint64(csv.size() - at)});
            std::memcpy(buf, csv.constData() + at, size_t(n));
            at += n;
            return n;
        },
        problems);
    if (imported)
        *imported = result.imported;
    if (skipped)
        *skipped = result.skippedColumns;
    QStringList out;
    for (const Csv::Problem& p : problems.first())
        out << QStringLiteral("line %1: %2").arg(p.line).arg(p.text);
    return out;
}

QStringList backupNames(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

struct ToolRun
{
    int exitCode = -1;
    QByteArray out, err;
};

ToolRun runTool(const QStringList& args, const QByteArray& input = {}, const QString& program = CATALOGUE_TOOL,
               const std::function<void()>& inChild = {})
{
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void exportQuotesOnlyWhatNeedsIt_data();
    void exportQuotesOnlyWhatNeedsIt();
    void exportThenImportGivesBackEveryByte();
    void exportPutsATitleIndexFiledByAnotherProgramRight();
    void exportIsWholeBeforeItsFirstByte_data();
    void exportIsWholeBeforeItsFirstByte();
    void exportOfOddValuesImportsBack_data();
    void exportOfOddValuesImportsBack();
    void importMatchesHeaderNamesAndCaptions_data();
    void importMatchesHeaderNamesAndCaptions();
    void importRefusesTheWholeFile_data();
    void importRefusesTheWholeFile();
    void importThatFailsPartWayKeepsNothing_data();
    void importThatFailsPartWayKeepsNothing();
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
    void toolExitCodesAndMessages();
    void toolWorksOnTheCatalogueBesideItsRealPath();
    void toolRefusesWhatIsNotAFile_data();
    void toolRefusesWhatIsNotAFile();
    void toolNamesTheFileAtFault_data();
    void toolNamesTheFileAtFault();
    void jetFileIsNamedInTheOpenFailure();
};

void TestCatalogue::exportQuotesOnlyWhatNeedsIt_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "Alien" << QByteArray("Alien");
    QTest::newRow("inner spaces") << "The Thing" << QByteArray("The Thing");
    QTest::newRow("comma") << "Alien, the" << QByteArray("\"Alien, the\"");
    QTest::newRow("quote") << "12\" Pizza" << QByteArray("\"12\"\" Pizza\"");
    QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
    QTest::newRow("leading space") << " x" << QByteArray("\" x\"");
    QTest::newRow("trailing space") << "x " << QByteArray("\"x \"");
    QTest::newRow("apostrophe and tab") << "It's\tok" << QByteArray("It's\tok");
    QTest::newRow("null") << QString() << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void TestCatalogue::exportQuotesOnlyWhatNeedsIt()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, field);
    Catalogue cat;
    cat.add({"T", "1979", value});
    QCOMPARE(exportOf(cat.databasePath()),
             QByteArray("id,title,year,genre,cast,director,runtime,rating,studio\r\n1,T,1979,") + field + ",,,,,\r\n");
}

void TestCatalogue::exportThenImportGivesBackEveryByte()
{
    Catalogue cat;
    const QString bom = QString(QChar(0xFEFF));
    cat.add({bom + "Amélie", " lead", "trail ", "\"q\"", "a,b", "x\r\ny", "\n", QString::fromUcs4(U"\U0001F3AC")});
    cat.add({"alien", "", QString(), "'; drop table dvd; --", "\t", "\\", "  ", "\u05E9\u05DC\u05D5\u05DD"});
    cat.add({"Zulu \"\"", "1964"});
    const QByteArray csv = exportOf(cat.databasePath());
    QVERIFY(!csv.startsWith("\xEF\xBB\xBF"));

    Catalogue other;
    qint64 imported = 0;
    QCOMPARE(importInto(other.databasePath(), csv, &imported), QStringList());
    QCOMPARE(imported, 3);
    // New ids, the same texts (a Null comes back as empty text).
    QList<QStringList> expected = cat.rows();
    for (QStringList& row : expected)
        row.replaceInStrings(QStringLiteral("<null>"), QString());
    QList<QStringList> got = other.rows();
    for (QList<QStringList>* rows : {&expected, &got}) {
        for (QStringList& row : *rows)
            row.removeFirst();
        std::sort(rows->begin(), rows->end());
    }
    QCOMPARE(got, expected);
    // The second export is the first, byte for byte but for the new ids.
    const auto withoutIds = [](const QByteArray& text) {
        return QString::fromUtf8(text).replace(QRegularExpression(QStringLiteral("(^|\r\n)\\d+,")), QStringLiteral("\\1"));
    };
    QCOMPARE(withoutIds(exportOf(other.databasePath())), withoutIds(csv));
}

void TestCatalogue::exportPutsATitleIndexFiledByAnotherProgramRight()
{
    Catalogue cat;
    for (const char* t : {"Echo", "Oak", "Étoile", "apple"})
        cat.add({QString::fromUtf8(t)});
    // The stock shell files accented titles last.
    QVERIFY(stockShell(cat.databasePath(), QStringLiteral("reindex nocase")));
    QStringList titles;
    for (const QByteArray& line : exportOf(cat.databasePath()).split('\n').mid(1, 4))
        titles << QString::fromUtf8(line.split(',').value(1));
    QCOMPARE(titles, QStringList({"apple", "Echo", "Étoile", "Oak"}));
}

void TestCatalogue::exportIsWholeBeforeItsFirstByte_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("to standard output") << false;
    QTest::newRow("another program holds the write lock") << true;
}

void TestCatalogue::exportIsWholeBeforeItsFirstByte()
{
    QFETCH(bool, locked);
    Catalogue cat;
    // More than a first block of output before the misfiled titles.
    cat.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 60000) "
             "insert into dvd (title) select 'Movie ' || i from n");
    QVERIFY(stockShell(cat.databasePath(), QString::fromUtf8("insert into dvd (title) values ('Étoile'), ('Ärger'), ('Zoë')")));
    QByteArray csv;
    if (locked) {
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(cat.databasePath()).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        csv = exportOf(cat.databasePath());
        sqlite3_close(other);
    } else {
        const ToolRun r = runTool({"--catalogue", cat.databasePath(), "export"});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        csv = r.out;
    }
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 60003 + 2);
    QStringList titles;
    for (const QByteArray& line : lines.mid(1, 60003))
        titles << QString::fromUtf8(line.split(',').value(1));
    QStringList sorted = titles;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        const QByteArray x = a.toUtf8(), y = b.toUtf8();
        return TitleOrder::compare(x.constData(), int(x.size()), y.constData(), int(y.size())) < 0;
    });
    QCOMPARE(titles, sorted);
    QCOMPARE(titles.first(), QString::fromUtf8("Ärger"));
}

void TestCatalogue::exportOfOddValuesImportsBack_data()
{
    QTest::addColumn<QString>("title");    // SQL for the stored title
    QTest::addColumn<QByteArray>("back");  // the title imported again
    QTest::addColumn<bool>("altered");     // named on standard error
    QTest::newRow("empty") << "''" << QByteArray() << false;
    QTest::newRow("Null") << "null" << QByteArray() << false;
    QTest::newRow("blanks") << "'   '" << QByteArray("   ") << false;
    QTest::newRow("bytes that are not UTF-8") << "x'41FF42'" << QByteArray("A\xEF\xBF\xBD" "B") << true;
    QTest::newRow("NUL") << "cast(x'410042' as text)" << QByteArray("AB") << true;
    QTest::newRow("over the reader's limit") << "replace(hex(zeroblob(35000000)), '0', 'x')"
                                             << QByteArray(qsizetype(Csv::maxRecordBytes - 2), 'x') << true;
}

void TestCatalogue::exportOfOddValuesImportsBack()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, back);
    QFETCH(bool, altered);
    Catalogue cat;
    cat.exec("insert into dvd (title, year) values (" + title + ", '1')");
    const QString csv = cat.folder() + "/out.csv";
    ToolRun r = runTool({"--catalogue", cat.databasePath(), "export", csv});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err.contains(": movie 1 written differently from how it is stored: "), altered);
    const QString other = cat.folder() + "/other.mdb";
    r = runTool({"--catalogue", other, "import", csv});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray("imported 1 movies\n"));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(other).constData(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "select title, typeof(title) from dvd", -1, &st, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    const QByteArray got(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    const QByteArray type(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    QCOMPARE(type, QByteArray("text"));
    QVERIFY(got == back);
}

void TestCatalogue::importMatchesHeaderNamesAndCaptions_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QStringList>("skipped");
    QTest::newRow("field names, id ignored")
        << QByteArray("id,title,year,genre,cast,director,runtime,rating,studio\n77,Alien,1979,SF,Weaver,Scott,117,R,Fox\n")
        << QStringList{"Alien", "1979", "SF", "Weaver", "Scott", "117", "R", "Fox"} << QStringList();
    QTest::newRow("captions in any case and order, spaces around")
        << QByteArray(" studio , MPAA RATING,TITLE\r\nFox,R,Alien\r\n")
        << QStringList{"Alien", "", "", "", "", "", "R", "Fox"} << QStringList();
    QTest::newRow("other columns skipped")
        << QByteArray("Title,Owner,Year,\nAlien,me,1979,\n") << QStringList{"Alien", "1979", "", "", "", "", "", ""}
        << QStringList{"Owner", ""};
    QTest::newRow("field names in another case")
        << QByteArray("Title,Rating,Studio\nAlien,R,Fox\n") << QStringList{"Alien", "", "", "", "", "", "R", "Fox"}
        << QStringList();
    QTest::newRow("byte-order mark before a quoted name")
        << QByteArray("\xEF\xBB\xBF\"title\",\"year\"\n\"Alien\",\"1979\"\n")
        << QStringList{"Alien", "1979", "", "", "", "", "", ""} << QStringList();
    QTest::newRow("a title of blanks, as an export writes it")
        << QByteArray("title,year\n\"   \",1\n") << QStringList{"   ", "1", "", "", "", "", "", ""} << QStringList();
    QTest::newRow("byte-order mark, values kept as they stand")
        << QByteArray("\xEF\xBB\xBFtitle,year\n  Alien ,\" 1979\"\n")
        << QStringList{"  Alien ", " 1979", "", "", "", "", "", ""} << QStringList();
    // What mdb-export writes by default: names, commas, quoted text with
    // inner quotes doubled, numbers bare, LF.
    QTest::newRow("mdb-export form")
        << QByteArray("id,title,year,genre,cast,director,runtime,rating,studio\n"
                      "3,\"The \"\"Thing\"\"\",\"1982\",\"Horror\",\"Russell,\nWilford\",\"Carpenter\",109,\"R\",\n")
        << QStringList{"The \"Thing\"", "1982", "Horror", "Russell,\nWilford", "Carpenter", "109", "R", ""}
        << QStringList();
}

void TestCatalogue::importMatchesHeaderNamesAndCaptions()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, row);
    QFETCH(QStringList, skipped);
    Catalogue cat;
    cat.add({"Kept"});
    qint64 imported = 0;
    QStringList skippedColumns;
    QCOMPARE(importInto(cat.databasePath(), csv, &imported, &skippedColumns), QStringList());
    QCOMPARE(imported, 1);
    QCOMPARE(skippedColumns, skipped);
    const QList<QStringList> rows = cat.rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1][0], QStringLiteral("2")); // a new id from the database
    QCOMPARE(rows[1].mid(1), row);
}

void TestCatalogue::importRefusesTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("invalid UTF-8, an overlong form, a surrogate")
        << QByteArray("title,year\nA,1\n\"B\nb\xFF\",2\nC\xC0\xAF,3\nD\xED\xA0\x80,4\n")
        << QStringList{"line 4: text that is not valid UTF-8", "line 5: text that is not valid UTF-8",
                       "line 6: text that is not valid UTF-8"};
    QTest::newRow("unterminated quote") << QByteArray("title,year\nA,1\n\"B,2\nC,3\n")
                                        << QStringList{"line 3: a quote that is never closed"};
    QTest::newRow("field counts") << QByteArray("title,year\nA,1\nB\nC,3,x\n")
                                  << QStringList{"line 3: 1 field where the header has 2",
                                                 "line 4: 3 fields where the header has 2"};
    QTest::newRow("just past U+10FFFF") << QByteArray("title\nA\xF4\x90\x80\x80\n")
                                        << QStringList{"line 2: text that is not valid UTF-8"};
    // Other shapes of text are named in one line, not as a wall of errors.
    QTest::newRow("tabs") << QByteArray("title\tyear\nAlien\t1979\n\"Jaws\"\t1975\n")
                          << QStringList{"line 1: the columns are separated by tabs; Cinedex reads comma-separated values"};
    QTest::newRow("semicolons") << QByteArray("title;year\r\nAlien;1979\r\nA \"B\";1\r\n")
                                << QStringList{"line 1: the columns are separated by semicolons; Cinedex reads "
                                               "comma-separated values"};
    const QString text = QStringLiteral("title,year\r\nAlien,1979\r\n");
    QTest::newRow("UTF-16") << (QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2))
                            << QStringList{"line 1: the file is UTF-16 text; Cinedex reads CSV in UTF-8 (save it as UTF-8)"};
    QTest::newRow("UTF-16 without a byte-order mark")
        << QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)
        << QStringList{"line 1: the file looks like UTF-16 text; Cinedex reads CSV in UTF-8 (save it as UTF-8)"};
    QTest::newRow("CR alone") << QByteArray("title,year\rAlien,1979\rJaws,1975\r")
                              << QStringList{"line 1: the lines end with CR alone; Cinedex reads lines that end with LF "
                                             "or CR LF"};
    QTest::newRow("NUL") << QByteArray("title\nA\nB\0C\n", 12) << QStringList{"line 3: a NUL character"};
    QTest::newRow("no title column") << QByteArray("name,year\nA,1\n") << QStringList{"line 1: no title column"};
    QTest::newRow("stray quotes") << QByteArray("title,year\nA\"b,1\n\"c\"d,2\n")
                                  << QStringList{"line 2: a quote inside a field that does not begin with one",
                                                 "line 3: text after a closing quote"};
    QByteArray many("title,year\n");
    QStringList first20;
    for (int i = 2; i <= 40; ++i) {
        many += "x\n";
        if (first20.size() < 20)
            first20 << QStringLiteral("line %1: 1 field where the header has 2").arg(i);
    }
    QTest::newRow("only the first 20") << many << first20;
}

void TestCatalogue::importRefusesTheWholeFile()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, problems);
    Catalogue cat;
    cat.add({"Kept"});
    const QByteArray before = hashOf(cat.databasePath());
    qint64 imported = -1;
    QCOMPARE(importInto(cat.databasePath(), csv, &imported), problems);
    QCOMPARE(imported, 0);
    QCOMPARE(cat.rowCount(), 1);
    QCOMPARE(hashOf(cat.databasePath()), before);
}

void TestCatalogue::importThatFailsPartWayKeepsNothing_data()
{
    QTest::addColumn<bool>("readError");
    QTest::newRow("a read error after two movies") << true;
    QTest::newRow("the catalogue refuses the third") << false;
}

void TestCatalogue::importThatFailsPartWayKeepsNothing()
{
    QFETCH(bool, readError);
    Catalogue cat;
    cat.add({"Kept"});
    cat.exec("create unique index one_each on dvd (title)");
    const QByteArray before = hashOf(cat.databasePath());
    // Far past the beginning the import looks at first.
    const QByteArray csv = (readError ? "title\nA\nB\n" : "title\nA\nB\nKept\n") + QByteArray(100000, '\n');
    try {
        importInto(cat.databasePath(), csv, nullptr, nullptr, readError ? csv.size() - 7 : -1);
        QFAIL("imported");
    } catch (const FileError& e) {
        QVERIFY(readError);
        QCOMPARE(e.systemError(), EIO);
    } catch (const RuntimeError& e) {
        QVERIFY(!readError);
        QVERIFY2(e.description().contains("line 4"), qPrintable(e.description()));
    }
    QCOMPARE(cat.rowCount(), 1);
    QCOMPARE(hashOf(cat.databasePath()), before);
}

void TestCatalogue::backupsAreNamedAndRotatedWithoutTouchingOtherFiles()
{
    Catalogue cat;
    cat.add({"Alien"});
    const QString folder = Backups::folderFor(cat.databasePath());
    QVERIFY(QDir().mkpath(folder + "/dbDVD-20000101-000000.mdb")); // a folder of that name
    const QStringList others{"dbDVD-20000101-000000.mdb.bak", "dbDVD-2000-01-01.mdb", "dbDVD-20000101-000000-1.mdb",
                             "notes.txt", ".hidden"};
    for (const QString& name : others)
        writeFile(folder + '/' + name, name.toUtf8());
    // Eleven older backups, one with a number: the three new ones and the
    // newest seven of these are kept.
    for (int day = 1; day <= 10; ++day)
        writeFile(folder + QStringLiteral("/dbDVD-201901%1-120000.mdb").arg(day, 2, 10, QLatin1Char('0')), "old");
    writeFile(folder + "/dbDVD-20190110-120000-2.mdb", "old");
    // A copy a killed backup left two hours ago goes; one still being written stays.
    writeFile(folder + "/.dbDVD-backup-Ab12Cd", "left");
    writeFile(folder + "/.dbDVD-backup-Ef34Gh", "writing");
    QFile left(folder + "/.dbDVD-backup-Ab12Cd");
    QVERIFY(left.open(QIODevice::ReadWrite));
    QVERIFY(left.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
    left.close();

    Adodb::Connection cn;
    open(cn, cat.databasePath());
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
    QCOMPARE(backupNames(folder), expected);
    for (const QString& name : others) {
        QFile f(folder + '/' + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), name.toUtf8());
    }
    // A backup is a whole catalogue.
    Adodb::Connection copy;
    open(copy, folder + "/dbDVD-20261208-010203-3.mdb");
    QCOMPARE(Check::examine(copy).problems, QStringList());
    QVERIFY(exportOf(folder + "/dbDVD-20261208-010203-3.mdb").endsWith(",Alien,,,,,,,\r\n"));

    // Ten backups dated later (a clock that was wrong) do not push the new one out.
    for (int year = 2090; year < 2100; ++year)
        writeFile(folder + QStringLiteral("/dbDVD-%10101-000000.mdb").arg(year), "later");
    QVERIFY(QFile::exists(Backups::intoFolder(cn, now)));
}

void TestCatalogue::rotationKeepsTheTenMadeLast()
{
    Catalogue cat;
    cat.add({"Alien"});
    Adodb::Connection cn;
    open(cn, cat.databasePath());
    const QString folder = Backups::folderFor(cat.databasePath());
    const QDateTime now(QDate(2026, 12, 8), QTime(1, 2, 3));
    QStringList made;
    for (int i = 0; i < 14; ++i) // all in one second
        made << QFileInfo(Backups::intoFolder(cn, now)).fileName();
    QStringList kept = made.mid(4);
    kept.sort();
    QCOMPARE(backupNames(folder), kept);
    // A clock once set years ahead left ten backups dated later.
    for (int i = 0; i < 10; ++i)
        made << QFileInfo(Backups::intoFolder(cn, now.addYears(60).addSecs(i))).fileName();
    for (int i = 0; i < 3; ++i)
        made << QFileInfo(Backups::intoFolder(cn, now.addSecs(1 + i))).fileName();
    kept = made.mid(made.size() - 10);
    kept.sort();
    QCOMPARE(backupNames(folder), kept);
}

void TestCatalogue::aBackupIsOneFileInRollbackMode()
{
    Catalogue cat;
    cat.add({"Alien"});
    // Another program left the catalogue in WAL mode, and is still using it.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(cat.databasePath()).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "PRAGMA journal_mode=WAL; insert into dvd (title) values ('Jaws')", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    Adodb::Connection cn;
    open(cn, cat.databasePath());
    QTemporaryDir media;
    const QString copy = media.filePath("copy.mdb");
    Backups::copyTo(cn, copy);
    const QString dated = Backups::intoFolder(cn);
    sqlite3_close(other);
    for (const QString& backup : {copy, dated}) {
        QFile f(backup);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(20);
        QCOMPARE(head.mid(18, 2), QByteArray("\x01\x01")); // a rollback journal
    }
    // Restored from where it lies, nothing is made beside it.
    const QStringList before = QDir(media.path()).entryList(QDir::Files | QDir::Hidden);
    Backups::restore(cn, copy);
    QCOMPARE(QDir(media.path()).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(cat.rowCount(), 2);
}

void TestCatalogue::aCopyIsSyncedBeforeItGetsItsName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("backup into Backups/") << "folder";
    QTest::newRow("backup into a file") << "file";
    QTest::newRow("a new file (export)") << "new";
}

void TestCatalogue::aCopyIsSyncedBeforeItGetsItsName()
{
    QFETCH(QString, kind);
    Catalogue cat;
    cat.add({"Alien"});
    Adodb::Connection cn;
    open(cn, cat.databasePath());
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
    // The copy is synced under its temporary name, renamed, then its folder synced.
    qsizetype renamed = 0;
    while (renamed < syncsAndRenames.size() && !syncsAndRenames[renamed].startsWith("rename "))
        ++renamed;
    QVERIFY2(renamed > 0 && renamed < syncsAndRenames.size(), qPrintable(syncsAndRenames.join('\n')));
    const QString temp = syncsAndRenames[renamed].mid(7);
    QVERIFY2(syncsAndRenames.mid(0, renamed).contains("sync " + temp), qPrintable(syncsAndRenames.join('\n')));
    QVERIFY2(syncsAndRenames.mid(renamed).contains("sync " + QFileInfo(made).absolutePath()),
             qPrintable(syncsAndRenames.join('\n')));
}

void TestCatalogue::restoreRefusesWhatIsNotACatalogue_data()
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
    QTest::newRow("a trigger") << "trigger" << "trigger forget (a catalogue has no triggers or views)";
    QTest::newRow("an index that does not match its table") << "index" << "missing from index dvd_title";
    QTest::newRow("a FIFO") << "fifo" << "a FIFO (named pipe), not a file";
    QTest::newRow("a link to a character device") << "device" << "a character device, not a file";
    QTest::newRow("a folder") << "folder" << "a folder, not a file";
}

void TestCatalogue::restoreRefusesWhatIsNotACatalogue()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    Catalogue cat;
    cat.add({"Alien"});
    const QString path = kind == "self" ? cat.databasePath() : cat.folder() + "/other.mdb";
    if (kind == "text") {
        writeFile(path, QByteArray("title\nJaws\n").repeated(100));
    } else if (kind == "empty") {
        writeFile(path, {});
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        QVERIFY(QFile::link("/dev/null", path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "view" || kind == "textid" || kind == "trigger" || kind == "index") {
        Catalogue other;
        other.add({"Alien"});
        other.add({"Brazil"});
        if (kind == "view")
            other.exec("alter table dvd rename to movies; create view dvd as select * from movies");
        else if (kind == "textid")
            other.exec("alter table dvd rename to old; create table dvd (id text primary key, title, year, genre, "
                       "\"cast\", director, runtime, rating, studio); insert into dvd select * from old; drop table old");
        else if (kind == "trigger")
            other.exec("create trigger forget after insert on dvd begin delete from dvd; end");
        QVERIFY(QFile::copy(other.databasePath(), path));
        if (kind == "index") { // one title changed in the index only
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const QByteArray bytes = f.readAll();
            const qsizetype at = bytes.lastIndexOf("Brazil");
            QVERIFY(at > 0 && bytes.indexOf("Brazil") < at);
            QVERIFY(f.seek(at));
            f.write("Brazim");
        }
    } else if (kind == "nostudio" || kind == "damaged") {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "create table dvd (id integer primary key, title, year, genre, \"cast\", director, runtime, "
                         "rating); insert into dvd (title) values ('Jaws'); create table pad (x);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (kind == "damaged") { // the table's root page overwritten
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(4096));
            f.write(QByteArray(4096, '\x7F'));
        }
    }
    const QByteArray before = hashOf(cat.databasePath());
    Adodb::Connection cn;
    open(cn, cat.databasePath());
    try {
        Backups::restore(cn, path);
        QFAIL("restored");
    } catch (const RuntimeError& e) {
        QVERIFY2(e.description().contains(why), qPrintable(e.description()));
        QVERIFY(e.description().startsWith(path));
    }
    QCOMPARE(hashOf(cat.databasePath()), before);
    QVERIFY(!QFile::exists(Backups::folderFor(cat.databasePath())));
    // check finds the same, and fails.
    if (kind != "self") {
        const ToolRun r = runTool({"--catalogue", path, "check"});
        QVERIFY2((r.out + r.err).contains(why.toUtf8()), (r.out + r.err).constData());
        QCOMPARE(r.exitCode, 1);
    }
}

void TestCatalogue::restoreReplacesTheContentAfterABackup()
{
    Catalogue cat;
    cat.add({"Alien"});
    cat.add({"Brazil"});
    // The backup to restore is the oldest of ten in Backups/, and another
    // program left it in WAL mode.
    Catalogue other;
    other.add({"Jaws", "1975"});
    const QString folder = Backups::folderFor(cat.databasePath());
    QVERIFY(QDir().mkpath(folder));
    const QString chosen = folder + "/dbDVD-20200101-000000.mdb";
    QVERIFY(QFile::copy(other.databasePath(), chosen));
    Catalogue backup; // what it holds, for comparing
    backup.add({"Jaws", "1975"});
    sqlite3* wal = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(chosen).constData(), &wal), SQLITE_OK);
    QCOMPARE(sqlite3_exec(wal, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(wal);
    for (int day = 2; day <= 10; ++day)
        writeFile(folder + QStringLiteral("/dbDVD-202001%1-000000.mdb").arg(day, 2, 10, QLatin1Char('0')), "newer");
    Adodb::Connection reader; // a running Cinedex
    open(reader, cat.databasePath());
    const QByteArray beforeCsv = exportOf(cat.databasePath());

    Adodb::Connection cn;
    open(cn, cat.databasePath());
    Backups::restore(cn, chosen);
    QCOMPARE(cat.rows(), backup.rows());
    QVERIFY(QFile::exists(chosen));
    QVERIFY(!QFile::exists(chosen + "-wal") && !QFile::exists(chosen + "-shm"));
    QFile header(cat.databasePath()); // file format 1: a rollback journal, as before
    QVERIFY(header.open(QIODevice::ReadOnly));
    QCOMPARE(header.read(19).at(18), char(1));
    // The other connection sees it at its next read.
    QByteArray seen;
    Transfer::exportCsv(reader, [&](const char* p, size_t n) { seen.append(p, qsizetype(n)); });
    QCOMPARE(seen, exportOf(backup.databasePath()));
    // What was there is in Backups/, the newest of ten.
    QStringList made = QDir(folder).entryList({"*.mdb"}, QDir::Files, QDir::Name | QDir::Reversed);
    QCOMPARE(made.size(), 10);
    QCOMPARE(exportOf(folder + '/' + made[0]), beforeCsv);
}

void TestCatalogue::restoreBacksUpAMovieSavedMeanwhile()
{
    Catalogue cat;
    cat.add({"Alien"});
    Catalogue backup;
    backup.add({"Jaws"});
    // Another program is saving a movie as the restore begins.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(cat.databasePath()).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; insert into dvd (title) values ('Brazil')", nullptr, nullptr, nullptr),
             SQLITE_OK);
    std::thread saver([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    Adodb::Connection cn;
    open(cn, cat.databasePath());
    Backups::restore(cn, backup.databasePath());
    saver.join();
    sqlite3_close(other);
    QCOMPARE(cat.rows(), backup.rows());
    const QString folder = Backups::folderFor(cat.databasePath());
    const QStringList saved = QDir(folder).entryList({"*.mdb"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    QVERIFY(exportOf(folder + '/' + saved[0]).contains(",Brazil,"));
}

void TestCatalogue::checkTellsAnotherProgramsOrderFromDamage()
{
    Catalogue cat;
    cat.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
             "insert into dvd (title) select 'Movie ' || i from n");
    QVERIFY(stockShell(cat.databasePath(), QString::fromUtf8("insert into dvd (title) values ('Étoile')")));
    ToolRun r = runTool({"--catalogue", cat.databasePath(), "check"});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray("dvd_title: filed by another program's title order (not damage); put in Cinedex's order\n"
                               "ok\n"));
    QCOMPARE(r.exitCode, 0);
    r = runTool({"--catalogue", cat.databasePath(), "check"});
    QCOMPARE(r.out, QByteArray("ok\n"));
}

void TestCatalogue::toolExitCodesAndMessages()
{
    Catalogue cat(false);
    const QString db = cat.databasePath();
    const QString csv = cat.folder() + "/in.csv";
    writeFile(csv, "title,year\nAlien,1979\nJaws,1975\n");

    ToolRun r = runTool({"--help"});
    QCOMPARE(r.exitCode, 0);
    for (const char* word : {"backup", "restore", "check", "export", "import", "--catalogue"})
        QVERIFY(r.out.contains(word));
    for (const QStringList& wrong : {QStringList{}, QStringList{"frobnicate"}, QStringList{"--catalogue"},
                                     QStringList{"import"}, QStringList{"restore", "a", "b"}, QStringList{"--bogus", "check"},
                                     QStringList{"--catalogue=", "check"}}) {
        r = runTool(wrong);
        QVERIFY2(r.exitCode == 2, qPrintable(wrong.join(' ')));
        QVERIFY(r.err.startsWith("cinedex-catalogue: "));
    }

    r = runTool({"--catalogue", db, "check"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, "cinedex-catalogue: " + QFile::encodeName(db) + ": No such file or directory\n");
    QVERIFY(!QFile::exists(db));

    // A refused import leaves no catalogue; one that succeeds makes it, then
    // the rest works on it.
    r = runTool({"--catalogue", db, "import", "-"}, "title\n\"x\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!QFile::exists(db));
    r = runTool({"--catalogue", db, "import", csv});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("imported 2 movies\n"));
    r = runTool({"--catalogue", db, "check"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("ok\n"));
    r = runTool({"--catalogue=" + db, "export"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("id,title,year,genre,cast,director,runtime,rating,studio\r\n"
                               "1,Alien,1979,,,,,,\r\n2,Jaws,1975,,,,,,\r\n"));

    // An existing file is never overwritten, by export or backup.
    for (const char* command : {"export", "backup"}) {
        const QByteArray before = hashOf(csv);
        r = runTool({"--catalogue", db, command, csv});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "cinedex-catalogue: " + QFile::encodeName(csv) + ": File exists\n");
        QCOMPARE(hashOf(csv), before);
    }

    // A refused import from standard input names the line.
    r = runTool({"--catalogue", db, "import", "-"}, "title\n\"x\n");
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QByteArray("cinedex-catalogue: standard input: line 2: a quote that is never closed\n"
                               "cinedex-catalogue: standard input: nothing imported\n"));
    QCOMPARE(cat.rowCount(), 2);
}

void TestCatalogue::toolWorksOnTheCatalogueBesideItsRealPath()
{
    Catalogue cat;
    cat.add({"Alien"});
    const QString tool = cat.folder() + "/cinedex-catalogue";
    QVERIFY(QFile::copy(CATALOGUE_TOOL, tool));
    QTemporaryDir bin;
    QVERIFY(QFile::link(tool, bin.filePath("cinedex-catalogue")));
    const ToolRun r = runTool({"backup"}, {}, bin.filePath("cinedex-catalogue"));
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(QFile::encodeName(cat.folder() + "/Backups/dbDVD-")), r.out.constData());
    QVERIFY(!QFile::exists(bin.filePath("Backups")));
}

void TestCatalogue::toolRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("a FIFO to back up") << "fifo" << "backup" << QByteArray("a FIFO (named pipe), not a file");
    QTest::newRow("a device to back up") << "device" << "backup" << QByteArray("a character device, not a file");
    QTest::newRow("a device to restore into") << "device" << "restore" << QByteArray("a character device, not a file");
    QTest::newRow("a FIFO to export") << "fifo" << "export" << QByteArray("a FIFO (named pipe), not a file");
    QTest::newRow("a FIFO to import from") << "fifo" << "import" << QByteArray("a FIFO (named pipe), not a file");
}

void TestCatalogue::toolRefusesWhatIsNotAFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(QByteArray, why);
    Catalogue backup;
    backup.add({"Alien"});
    QTemporaryDir dir;
    const QString path = dir.filePath("dbDVD.mdb");
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link("/dev/zero", path));
    QStringList args{"--catalogue", path, command};
    if (command == "restore")
        args << backup.databasePath();
    if (command == "import") // the FIFO is the file to import from
        args = QStringList{"--catalogue", backup.databasePath(), command, path};
    QElapsedTimer clock;
    clock.start();
    const ToolRun r = runTool(args);
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, "cinedex-catalogue: " + QFile::encodeName(path) + ": " + why + "\n");
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"dbDVD.mdb"});
}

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
    if (kind == "nodvd")
        cat.exec("drop table dvd");
    else if (kind == "text")
        writeFile(cat.databasePath(), QByteArray("title\nJaws\n").repeated(100));
    else if (kind == "damaged") { // the title index's root page overwritten
        cat.add({"Jaws"});
        QFile f(cat.databasePath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(3 * 4096));
        f.write(QByteArray(4096, '\x7F'));
    } else
        cat.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                 "insert into dvd (title) select 'Movie ' || i from n");
    QTemporaryDir dir;
    const QString file = dir.filePath(command == "import" ? "in.csv" : "out");
    if (command == "import")
        writeFile(file, "title\nAlien\n");
    const QByteArray before = hashOf(cat.databasePath());
    const ToolRun r = runTool({"--catalogue", cat.databasePath(), command, file}, {}, CATALOGUE_TOOL, [] {
        // A file may grow to 64 KB only.
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    QCOMPARE(r.exitCode, 1);
    const QString atFault = catalogueAtFault ? cat.databasePath() : QFileInfo(file).absoluteFilePath();
    QVERIFY2(r.err.startsWith("cinedex-catalogue: " + QFile::encodeName(atFault) + ": " + why), r.err.constData());
    QCOMPARE(hashOf(cat.databasePath()), before);
    // Nothing is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             command == "import" ? QStringList{"in.csv"} : QStringList());
}

void TestCatalogue::jetFileIsNamedInTheOpenFailure()
{
    Catalogue cat(false);
    QByteArray jet(4096, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    writeFile(cat.databasePath(), jet);
    Adodb::Connection cn;
    try {
        open(cn, cat.databasePath());
        QFAIL("opened a Jet file");
    } catch (const RuntimeError& e) {
        QCOMPARE(e.description(), Adodb::jetFileDescription());
        QVERIFY(e.description().contains("Jet (Access) database from Windows"));
        QVERIFY(e.description().contains("\"Moving a Windows catalogue over\""));
    }
    QFile readme(README_FILE);
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QVERIFY(readme.readAll().contains("\n## Moving a Windows catalogue over\n"));
    QCOMPARE(hashOf(cat.databasePath()), QCryptographicHash::hash(jet, QCryptographicHash::Sha256));
}

QTEST_MAIN(TestCatalogue)
#include "test_catalogue.moc"
