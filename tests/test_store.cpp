// The connection and record set over SQLite, the schema, title order, and
// where the user's files are.
#include "store/base/Paths.h"
#include "store/db/Schema.h"
#include "support/CatalogueSupport.h"
#include "support/CoreSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <sqlite3.h>

using namespace Adodb;

namespace {

// The titles of the rows of rs from where it stands, read to its end.
QStringList titlesOf(RecordSet& rs)
{
    // Starts where rs stands and leaves it at Eof, so a second call on the same rs returns
    // nothing.
    QStringList titles;
    for (; !rs.Eof(); rs.MoveNext())
        titles << rs.Fields(u"title").toString();
    return titles;
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT
private slots:
    void openTakesTheDataSourceOfTheConnectionText();
    void openRefusesFilesThatAreNotDatabases_data();
    void openRefusesFilesThatAreNotDatabases();
    void executeRunsExactlyOneStatement();
    void executeReportsSqliteOwnMessage();
    void executeOnClosedConnectionFails();
    void recordSetReadsFieldsByNameAsText();
    void fieldsNamedByPassingTextsFindTheirOwnColumns();
    void recordSetFailsPastTheEnd();
    void recordSetRefusesWritingStatements();
    void idsAreNeverReused();
    void transactionRollsBackUnlessCommitted();
    void titlesOrderWithoutCaseOrAccent();
    void textSortsWithoutCaseWhateverTheColumnDeclares_data();
    void textSortsWithoutCaseWhateverTheColumnDeclares();
    void titleIndexFiledByAnotherComparisonIsNoticedAndRebuilt();
    void compareTitlesMatchesNocaseOnAscii_data();
    void compareTitlesMatchesNocaseOnAscii();
    void stockShellReadsAndWritesTheFile();
    void newDatabaseToolNeverTouchesAnExistingFile();
    void userFilesAreBesideAProgramTheUserCanWriteElseInTheDataFolder_data();
    void userFilesAreBesideAProgramTheUserCanWriteElseInTheDataFolder();
};

void TestStore::openTakesTheDataSourceOfTheConnectionText()
{
    Catalogue cat;
    Connection cn;
    QCOMPARE(cn.state(), adStateClosed);
    cn.Open(Adodb::connectionText(cat.databasePath()));
    QCOMPARE(cn.state(), adStateOpen);
    // Open takes the file's path out of the connection text, and path() returns that same path.
    QCOMPARE(cn.path(), cat.databasePath());
    cn.Close();
    QCOMPARE(cn.state(), adStateClosed);
}

void TestStore::openRefusesFilesThatAreNotDatabases_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: there is no file, and open never makes one
    QTest::addColumn<QString>("failure");
    // A fixed arithmetic pattern fills the 8192 bytes, so every run tests the same content.
    QByteArray random(8192, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    // leftJustified pads the header with zero bytes to 4096 bytes.
    const QByteArray jet = QByteArray("\x00\x01\x00\x00Standard Jet DB", 19).leftJustified(4096, '\0');
    const QString notADatabase = QStringLiteral("file is not a database");
    QTest::newRow("a missing file") << QByteArray() << "unable to open database file";
    QTest::newRow("random bytes") << random << notADatabase;
    QTest::newRow("jet database") << jet << "This file is a Jet (Access) database from Windows, which Cinedex cannot "
                                            "open. See \"Moving a Windows catalogue over\" in the README.";
    QTest::newRow("text") << QByteArray("title,year\nAlien,1979\n").repeated(200) << notADatabase;
}

void TestStore::openRefusesFilesThatAreNotDatabases()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    Catalogue cat(false);
    // No file is written for the null row, so Open meets a missing file.
    if (!bytes.isNull())
        QVERIFY(writeFile(cat.databasePath(), bytes));
    Connection cn;
    QCOMPARE(failureOf([&] { cn.Open(Adodb::connectionText(cat.databasePath())); }), failure);
    QCOMPARE(cn.state(), adStateClosed);
    QCOMPARE(QFile::exists(cat.databasePath()), !bytes.isNull());
    QCOMPARE(readFile(cat.databasePath()), bytes); // not a byte written
}

void TestStore::executeRunsExactlyOneStatement()
{
    Catalogue cat{{"Alien", "1979"}};
    OpenCatalogue cn(cat.databasePath());
    // Two statements in one Execute are refused whole: the row count stays 1, so even the first
    // delete did not run.
    QCOMPARE(failureOf([&] { cn.Execute(QStringLiteral("delete from dvd where id=1; delete from dvd")); }),
             QStringLiteral("Characters found after end of SQL statement."));
    QCOMPARE(cat.rowCount(), 1);
    // Table names in square brackets are accepted.
    cn.Execute(QStringLiteral("delete from [dvd]"));
    QCOMPARE(cat.rowCount(), 0);
}

void TestStore::executeReportsSqliteOwnMessage()
{
    Catalogue cat;
    OpenCatalogue cn(cat.databasePath());
    QCOMPARE(failureOf([&] { cn.Execute(QStringLiteral("delete from nosuch")); }),
             QStringLiteral("no such table: nosuch"));
    QCOMPARE(cn.state(), adStateOpen); // a failed statement leaves the connection open
}

void TestStore::executeOnClosedConnectionFails()
{
    Connection cn;
    QVERIFY_THROWS_EXCEPTION(RuntimeError, cn.Execute(QStringLiteral("delete from [dvd]")));
    // Closing a connection that is not open is an error too.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, cn.Close());
}

void TestStore::recordSetReadsFieldsByNameAsText()
{
    Catalogue cat;
    // The year is a null QString, so the column is stored as NULL, which the test reads back
    // below.
    const qint64 id = cat.add({"It's", QString(), "Drama"});
    cat.exec(QStringLiteral("update dvd set runtime = 95, rating = 7.5 where id = %1").arg(id));
    OpenCatalogue cn(cat.databasePath());
    QStringList trace;
    // onStatement receives each statement sent, so the trace shows the select passed through once
    // and unchanged.
    cn.onStatement = [&](const QString& s) { trace << s; };
    RecordSet rs;
    rs.Open(QStringLiteral("select * from dvd where id=%1").arg(id), &cn, adOpenStatic, adLockReadOnly);
    QCOMPARE(trace, QStringList{QStringLiteral("select * from dvd where id=%1").arg(id)});
    QCOMPARE(rs.state(), adStateOpen);
    QVERIFY(!rs.Eof());
    QCOMPARE(rs.Fields(u"ID").toString(), QString::number(id)); // names are not case-sensitive
    QCOMPARE(rs.Fields(u"title").toString(), QStringLiteral("It's"));
    QVERIFY(rs.Fields(u"year").isNull());
    // A NULL field reads as empty text, though isNull still tells it apart.
    QCOMPARE(rs.Fields(u"year").toString(), QString(""));
    QCOMPARE(rs.Fields(u"cast").toString(), QString(""));
    QCOMPARE(rs.Fields(u"runtime").toString(), QStringLiteral("95"));
    QCOMPARE(rs.Fields(u"rating").toString(), QStringLiteral("7.5"));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, rs.Fields(u"nosuch"));
    rs.MoveNext();
    QVERIFY(rs.Eof());
    rs.Close();
    QCOMPARE(rs.state(), adStateClosed);
}

void TestStore::fieldsNamedByPassingTextsFindTheirOwnColumns()
{
    Catalogue cat{{"Alien", "1979", "Horror", "Weaver", "Scott"}};
    OpenCatalogue cn(cat.databasePath());
    RecordSet rs;
    rs.Open(QStringLiteral("select * from dvd"), &cn, adOpenStatic, adLockReadOnly);
    // Names of one length, each held only for the call: the memory of one
    // may hold the next.
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(rs.Fields("year").toString(), QStringLiteral("1979"));
        QCOMPARE(rs.Fields("cast").toString(), QStringLiteral("Weaver"));
        QCOMPARE(rs.Fields(QString::fromLatin1("genre")).toString(), QStringLiteral("Horror"));
        QCOMPARE(rs.Fields(QString::fromLatin1("title")).toString(), QStringLiteral("Alien"));
    }
}

void TestStore::recordSetFailsPastTheEnd()
{
    Catalogue cat;
    OpenCatalogue cn(cat.databasePath());
    RecordSet rs;
    rs.Open(QStringLiteral("select * from dvd"), &cn, adOpenStatic, adLockReadOnly);
    QVERIFY(rs.Eof());
    QVERIFY_THROWS_EXCEPTION(RuntimeError, rs.Fields(u"title"));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, rs.MoveNext());
    RecordSet unopened;
    QVERIFY_THROWS_EXCEPTION(RuntimeError, unopened.Eof());
    // Open checks its connection and refuses a null one.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, unopened.Open(QStringLiteral("select * from dvd"), nullptr, 3, 1));
}

void TestStore::recordSetRefusesWritingStatements()
{
    Catalogue cat{{"Alien"}};
    OpenCatalogue cn(cat.databasePath());
    RecordSet rs;
    QVERIFY_THROWS_EXCEPTION(RuntimeError, rs.Open(QStringLiteral("delete from dvd"), &cn, 3, 1));
    // A delete after a select is refused as well, and the row count of 1 shows that nothing ran.
    QVERIFY_THROWS_EXCEPTION(RuntimeError,
                             rs.Open(QStringLiteral("select * from dvd where id=1; delete from dvd"), &cn, 3, 1));
    QCOMPARE(cat.rowCount(), 1);
}

void TestStore::idsAreNeverReused()
{
    Catalogue cat;
    OpenCatalogue cn(cat.databasePath());
    cn.Execute(QStringLiteral("insert into [dvd] ([title]) values ('a'), ('b')"));
    cn.Execute(QStringLiteral("delete from [dvd]"));
    cn.Execute(QStringLiteral("insert into [dvd] ([title]) values ('c')"));
    // Ids 1 and 2 were deleted, yet the next insert gets 3: ids keep counting past deleted rows.
    QCOMPARE(cat.rows().first().first(), QStringLiteral("3"));
}

void TestStore::titlesOrderWithoutCaseOrAccent()
{
    Catalogue cat;
    OpenCatalogue cn(cat.databasePath());
    for (const char* t : {"Zorro", "alien", "Étoile", "Alien", "eagle", "Öko", "zebra", "Ekko", "apple"})
        cn.Execute(QStringLiteral("insert into [dvd] ([title]) values ('%1')").arg(QString::fromUtf8(t)));
    RecordSet rs;
    rs.Open(QStringLiteral("select * from dvd order by title"), &cn, 3, 1);
    const QStringList titles = titlesOf(rs);
    // Equal titles ("alien", "Alien") keep no particular order between them.
    QCOMPARE(titles.mid(2), QStringList({"apple", "eagle", "Ekko", "Étoile", "Öko", "zebra", "Zorro"}));
    QCOMPARE(titles.mid(0, 2).join(',').toLower(), QStringLiteral("alien,alien"));
}

void TestStore::textSortsWithoutCaseWhateverTheColumnDeclares_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("titles");
    // The rows were inserted as b, A, C with ids 1, 2, 3. A case-blind sort gives "A b C".
    QTest::newRow("name") << "select * from dvd order by title" << "A b C";
    QTest::newRow("quoted, qualified, descending") << "select * from dvd order by [dvd].\"title\" desc" << "C b A";
    QTest::newRow("column number, then a limit") << "select title from dvd order by 1 limit 2" << "A b";
    QTest::newRow("second term") << "select * from dvd order by year, title" << "A b C";
    // An explicit binary collation is kept, so capitals come first: "A C b".
    QTest::newRow("explicit collation kept") << "select * from dvd order by title collate binary" << "A C b";
    // Ordering by the integer id descending gives ids 3, 2, 1: "C A b".
    QTest::newRow("number column untouched") << "select * from dvd order by id desc" << "C A b";
    // The text "order by" inside a string literal or a comment does not count as a sort clause.
    QTest::newRow("words in a string and a comment") << "select * from dvd where title <> 'order by x' -- order by id\n"
                                                        "order by title" << "A b C";
    // Only the outer order by id decides the result, so ids 1, 2, 3 give "b A C".
    QTest::newRow("in a subquery only") << "select * from (select * from dvd order by title) order by id" << "b A C";
}

// A table made by another program, its title declared plain TEXT.
void TestStore::textSortsWithoutCaseWhateverTheColumnDeclares()
{
    QFETCH(QString, sql);
    QFETCH(QString, titles);
    // The catalogue starts without the program's own table; execOn creates the other program's
    // table with a plain TEXT title.
    Catalogue cat(false);
    execOn(cat.databasePath(),
           QStringLiteral("create table dvd (id integer primary key autoincrement, title text, year text); "
                          "insert into dvd (title, year) values ('b', '1'), ('A', '1'), ('C', '1')"));
    OpenCatalogue cn(cat.databasePath());
    QStringList seen;
    cn.onStatement = [&](const QString& s) { seen << s; };
    RecordSet rs;
    rs.Open(sql, &cn, adOpenStatic, adLockReadOnly);
    QCOMPARE(titlesOf(rs).join(' '), titles);
    // The statement reaches the connection word for word, so the case-blind order does not come
    // from rewriting the SQL.
    QCOMPARE(seen, QStringList{sql});
    QVERIFY(!rs.outOfOrder());
}

void TestStore::titleIndexFiledByAnotherComparisonIsNoticedAndRebuilt()
{
    // The rows get ids 1 to 5 in the order listed, so id 4 is "Étoile".
    Catalogue cat{{"Echo"}, {"Oak"}, {"Ölfeld"}, {"Étoile"}, {"apple"}};
    OpenCatalogue cn(cat.databasePath());
    auto read = [&] {
        RecordSet rs;
        rs.Open(QStringLiteral("select * from dvd order by title"), &cn, adOpenStatic, adLockReadOnly);
        // On Cinedex's own catalogue the order comes from the title index.
        sqlite3_stmt* stmt = sqlite3_next_stmt(cn.handle(), nullptr);
        const int sorts = stmt ? sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_SORT, 0) : -1;
        const QString titles = titlesOf(rs).join(' ');
        return std::tuple(titles, rs.outOfOrder(), sorts);
    };
    QCOMPARE(read(), std::tuple(QStringLiteral("apple Echo Étoile Oak Ölfeld"), false, 0));
    // Another program's ASCII-only NOCASE files the accented titles last.
    QVERIFY(stockShell(cat.databasePath(), QStringLiteral("reindex nocase")));
    // After the shell's reindex the index files Étoile after Oak. The record set flags that as out
    // of order, still without sorting.
    QCOMPARE(read(), std::tuple(QStringLiteral("apple Echo Oak Étoile Ölfeld"), true, 0));
    // rebuildTextOrder refiles the index with the program's own comparison and restores the
    // accent-blind order.
    QVERIFY(cn.rebuildTextOrder());
    QCOMPARE(read(), std::tuple(QStringLiteral("apple Echo Étoile Oak Ölfeld"), false, 0));
    // A change that meets such an index before any refill puts it right too.
    QVERIFY(stockShell(cat.databasePath(), QStringLiteral("reindex nocase")));
    // Deleting id 4 (Étoile) through the connection meets the misfiled index. Afterwards the
    // remaining rows read in order and are not flagged.
    cn.Execute(QStringLiteral("delete from dvd where id=4"));
    QCOMPARE(read(), std::tuple(QStringLiteral("apple Echo Oak Ölfeld"), false, 0));
}

void TestStore::transactionRollsBackUnlessCommitted()
{
    Catalogue cat{{"Alien"}, {"Brazil"}};
    OpenCatalogue cn(cat.databasePath());
    // The Transaction is destroyed by the throw without a commit. Autocommit being on again shows
    // it rolled back, and both rows remain.
    failureOf([&] { // a transaction left by a failure
        Transaction transaction(cn);
        cn.Execute(QStringLiteral("delete from dvd where id=1"));
        throw RuntimeError(QStringLiteral("failed half way"));
    });
    QVERIFY(sqlite3_get_autocommit(cn.handle()));
    QCOMPARE(cat.rowCount(), 2);
    {
        Transaction transaction(cn);
        cn.Execute(QStringLiteral("delete from dvd where id=2"));
        // Only an explicit commit keeps the delete when the Transaction goes out of scope.
        transaction.commit();
    }
    QVERIFY(sqlite3_get_autocommit(cn.handle()));
    QCOMPARE(cat.rowCount(), 1);
}

void TestStore::compareTitlesMatchesNocaseOnAscii_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::newRow("case") << QByteArray("Alien") << QByteArray("alien");
    QTest::newRow("prefix") << QByteArray("Jaws") << QByteArray("Jaws 2");
    QTest::newRow("punctuation between cases") << QByteArray("[Rec]") << QByteArray("rec");
    QTest::newRow("underscore") << QByteArray("A_b") << QByteArray("a b");
    QTest::newRow("empty") << QByteArray("") << QByteArray("a");
    QTest::newRow("digits") << QByteArray("10") << QByteArray("9");
}

void TestStore::compareTitlesMatchesNocaseOnAscii()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const int n = std::min(a.size(), b.size());
    // The reference is NOCASE: the shared prefix is compared with sqlite3_strnicmp, and then the
    // shorter text comes first. For "Jaws" and "Jaws 2", 4 - 6 gives a negative result.
    int expected = sqlite3_strnicmp(a.constData(), b.constData(), n);
    if (expected == 0)
        expected = int(a.size()) - int(b.size());
    // Only the sign is compared, and the swapped call must give the opposite sign. For example,
    // '[' (91) sorts before 'r' (114) once case is folded.
    QCOMPARE(sign(TitleOrder::compare(a.constData(), int(a.size()), b.constData(), int(b.size()))), sign(expected));
    QCOMPARE(sign(TitleOrder::compare(b.constData(), int(b.size()), a.constData(), int(a.size()))), -sign(expected));
}

void TestStore::stockShellReadsAndWritesTheFile()
{
    // Without the sqlite3 program on the PATH, the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 shell is not installed");
    Catalogue cat{{"Alien", "1979"}};
    QString output;
    QVERIFY(stockShell(cat.databasePath(),
                       QStringLiteral("insert into dvd (title, \"cast\") values ('Jaws', 'Scheider');"
                                      "select title from dvd order by title; pragma integrity_check;"),
                       &output));
    // The shell's output shows the insert, the title order and a clean integrity check, one line
    // each.
    QCOMPARE(output, QStringLiteral("Alien\nJaws\nok\n"));
    QCOMPARE(cat.rowCount(), 2);
}

void TestStore::newDatabaseToolNeverTouchesAnExistingFile()
{
    Catalogue cat(false);
    QVERIFY(writeFile(cat.databasePath(), "precious"));
    QString error;
    // Making a database where a file exists fails with a message about it, and the file's bytes
    // stay as they were.
    QVERIFY(!Schema::createEmptyDatabase(cat.databasePath(), &error));
    QVERIFY(error.contains(QStringLiteral("exists")));
    QCOMPARE(readFile(cat.databasePath()), QByteArray("precious"));
}

void TestStore::userFilesAreBesideAProgramTheUserCanWriteElseInTheDataFolder_data()
{
    QTest::addColumn<bool>("writable"); // the program folder, by this process
    QTest::addColumn<bool>("catalogue"); // beside the program
    QTest::addColumn<QString>("dataHome"); // XDG_DATA_HOME; one beginning with / is under the test's folder
    QTest::addColumn<QString>("expected"); // the user's folder, under the test's folder
    // A program folder the process can write becomes the user's folder.
    QTest::newRow("build or per-user install") << true << false << "/data" << "program";
    QTest::newRow("catalogue on read-only media") << false << true << "/data" << "program";
    QTest::newRow("system install") << false << false << "/data" << "data/cinedex";
    // An empty or relative XDG_DATA_HOME is ignored, and HOME/.local/share is used instead.
    QTest::newRow("system install, no data home") << false << false << "" << "home/.local/share/cinedex";
    QTest::newRow("system install, relative data home") << false << false << "data" << "home/.local/share/cinedex";
}

void TestStore::userFilesAreBesideAProgramTheUserCanWriteElseInTheDataFolder()
{
    QFETCH(bool, writable);
    QFETCH(bool, catalogue);
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    // A catalogue that already sits beside the program keeps the user's files there, even when the
    // folder is read-only.
    if (catalogue)
        Schema::createEmpty(program + QStringLiteral("/dbDVD.mdb"));
    // Only the owner's write bit changes, which makes the program folder writable or read-only for
    // this process.
    QVERIFY(QFile::setPermissions(program, writable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    : QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray savedHome = qgetenv("HOME"), savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.startsWith(QLatin1Char('/')) ? dir.path() + dataHome : dataHome));
    Paths::setProgramFolder(program);
    // The guard puts the program folder, its write permission and both variables back even when a
    // check returns early. The permission must come back so the temporary folder can be removed.
    const auto restore = qScopeGuard([&] {
        Paths::setProgramFolder(QString());
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", savedHome);
        qputenv("XDG_DATA_HOME", savedDataHome);
    });
    WithoutOverride asAnyUser;

    const QString folder = dir.filePath(expected);
    QCOMPARE(Paths::userFolder(), folder);
    // Paths given with backslashes come back slash-separated under the folder.
    QCOMPARE(Paths::ofUser(QStringLiteral("\\x\\o.cjs")), folder + QStringLiteral("/x/o.cjs"));
    QCOMPARE(Paths::beside(QStringLiteral("\\HAND-M.CUR")), program + QStringLiteral("/HAND-M.CUR"));

    // The first start makes the data folder, folders above it included, with
    // an empty catalogue; never anything beside the program.
    const bool made = expected != QLatin1String("program");
    const QString path = folder + QStringLiteral("/dbDVD.mdb");
    QCOMPARE(Schema::makeUserFolder(), made);
    QCOMPARE(QFile::exists(path), made || catalogue);
    // The folder that holds the user's folder contains nothing else, so nothing was made beside
    // the program or anywhere above.
    QCOMPARE(namesIn(QFileInfo(folder).path()), QStringList{QFileInfo(folder).fileName()});
    if (!made)
        return;
    // The catalogue made on first start has the table but no rows.
    QCOMPARE(OpenCatalogue(path).number("select count(*) from dvd"), qint64(0));
    // A catalogue missing from an existing folder stays missing.
    QVERIFY(QFile::remove(path));
    // An existing folder counts as set up: makeUserFolder returns false and does not recreate the
    // removed catalogue.
    QVERIFY(!Schema::makeUserFolder());
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
