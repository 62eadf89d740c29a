// The catalogue as CSV: what an export writes, in which order, and what an
// import takes back or refuses as a whole.
#include "store/catalogue/Csv.h"
#include "store/db/Sqlite.h"
#include "support/CatalogueSupport.h"
#include "support/CoreSupport.h"

#include <QRegularExpression>
#include <QTest>

// Tests the catalogue's CSV form through the exportOf and importInto helpers, the tool, and direct
// SQLite reads. Export writes a header of nine names, CRLF line ends and titles in Cinedex's
// order, quoting a field only when it must. Import matches header names or captions in any case
// and order, and refuses a whole file with a list of numbered problems. Any failure part way
// through leaves the catalogue's bytes unchanged, as the before-and-after hashes show.
class TestCatalogueCsv : public QObject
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
};

// Each row gives a stored genre and the field an export writes. A field is quoted only for a
// comma, quote, CR, LF, or a leading or trailing space, and inner quotes are doubled. A null and
// an empty text both give an empty field.
void TestCatalogueCsv::exportQuotesOnlyWhatNeedsIt_data()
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

void TestCatalogueCsv::exportQuotesOnlyWhatNeedsIt()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, field);
    // The three values fill title, year and genre; the expected line has the other five fields
    // empty.
    Catalogue cat{{"T", "1979", value}};
    QCOMPARE(exportOf(cat.databasePath()),
             QByteArray("id,title,year,genre,cast,director,runtime,rating,studio\r\n1,T,1979,") + field + ",,,,,\r\n");
}

// An export imported into an empty catalogue gives the same texts back, and exporting that gives
// the same bytes apart from ids.
void TestCatalogueCsv::exportThenImportGivesBackEveryByte()
{
    const QString bom(QChar(0xFEFF));
    // The values cover a byte-order mark inside a title, quotes, commas, CR LF, a four-byte UTF-8
    // character, SQL-looking text, blanks and Hebrew.
    Catalogue cat{{bom + "Amélie", " lead", "trail ", "\"q\"", "a,b", "x\r\ny", "\n", QString::fromUcs4(U"\U0001F3AC")},
                  {"alien", "", QString(), "'; drop table dvd; --", "\t", "\\", "  ", "\u05E9\u05DC\u05D5\u05DD"},
                  {"Zulu \"\"", "1964"}};
    const QByteArray csv = exportOf(cat.databasePath());
    // The title's leading U+FEFF must not make the file look as if it begins with a UTF-8
    // byte-order mark.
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
    // Ids and row order may differ, so the id column is dropped and both lists are sorted.
    for (QList<QStringList>* rows : {&expected, &got}) {
        for (QStringList& row : *rows)
            row.removeFirst();
        std::sort(rows->begin(), rows->end());
    }
    QCOMPARE(got, expected);
    // The second export is the first, byte for byte but for the new ids.
    const auto withoutIds = [](const QByteArray& text) {
        // Strips digits and a comma at the start of the text and after each CRLF. The embedded
        // "x\r\ny" is followed by "y", so it is not touched.
        return QString::fromUtf8(text).replace(QRegularExpression(QStringLiteral("(^|\r\n)\\d+,")), QStringLiteral("\\1"));
    };
    QCOMPARE(withoutIds(exportOf(other.databasePath())), withoutIds(csv));
}

void TestCatalogueCsv::exportPutsATitleIndexFiledByAnotherProgramRight()
{
    // Export must list titles in Cinedex's order, apple, Echo, Étoile, Oak, even after the index
    // was rebuilt in the stock shell's order.
    Catalogue cat{{"Echo"}, {"Oak"}, {"Étoile"}, {"apple"}};
    // The stock shell files accented titles last.
    QVERIFY(stockShell(cat.databasePath(), QStringLiteral("reindex nocase")));
    QStringList titles;
    for (const QByteArray& line : exportOf(cat.databasePath()).split('\n').mid(1, 4))
        titles << QString::fromUtf8(line.split(',').value(1));
    QCOMPARE(titles, QStringList({"apple", "Echo", "Étoile", "Oak"}));
}

void TestCatalogueCsv::exportIsWholeBeforeItsFirstByte_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("to standard output") << false;
    QTest::newRow("another program holds the write lock") << true;
}

// Export gathers and orders all rows before writing anything. Misfiled titles near the end still
// come out in place, whether writing to standard output or while another connection holds the
// write lock.
void TestCatalogueCsv::exportIsWholeBeforeItsFirstByte()
{
    QFETCH(bool, locked);
    Catalogue cat;
    // More than a first block of output before the misfiled titles.
    cat.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 60000) "
             "insert into dvd (title) select 'Movie ' || i from n");
    QVERIFY(stockShell(cat.databasePath(), QString::fromUtf8("insert into dvd (title) values ('Étoile'), ('Ärger'), ('Zoë')")));
    QByteArray csv;
    if (locked) {
        const Sqlite::Database other = Sqlite::open(QFile::encodeName(cat.databasePath()), SQLITE_OPEN_READWRITE);
        // The other connection holds the write lock only; export is a read and must still
        // complete.
        Sqlite::exec(other.get(), "BEGIN IMMEDIATE");
        csv = exportOf(cat.databasePath());
    } else {
        const ToolRun r = runTool({"--catalogue", cat.databasePath(), "export"});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.exitCode, 0);
        csv = r.out;
    }
    const QList<QByteArray> lines = csv.split('\n');
    // Splitting on '\n' gives the header, 60003 movie lines, and one empty piece after the final
    // line end.
    QCOMPARE(lines.size(), 60003 + 2);
    QStringList titles;
    for (const QByteArray& line : lines.mid(1, 60003))
        titles << QString::fromUtf8(line.split(',').value(1));
    QVERIFY(std::is_sorted(titles.cbegin(), titles.cend(), [](const QString& a, const QString& b) {
        const QByteArray x = a.toUtf8(), y = b.toUtf8();
        return TitleOrder::compare(x.constData(), int(x.size()), y.constData(), int(y.size())) < 0;
    }));
    // Ärger sorts before every "Movie N", so the title order places Ä with A.
    QCOMPARE(titles.first(), QString::fromUtf8("Ärger"));
}

// Columns: the SQL expression stored as the title, the bytes the title has after export and
// import, and whether the export warns on standard error.
void TestCatalogueCsv::exportOfOddValuesImportsBack_data()
{
    QTest::addColumn<QString>("title");    // SQL for the stored title
    QTest::addColumn<QByteArray>("back");  // the title imported again
    QTest::addColumn<bool>("altered");     // named on standard error
    QTest::newRow("empty") << "''" << QByteArray() << false;
    QTest::newRow("Null") << "null" << QByteArray() << false;
    QTest::newRow("blanks") << "'   '" << QByteArray("   ") << false;
    // The invalid byte FF comes back as U+FFFD, whose UTF-8 form is EF BF BD.
    QTest::newRow("bytes that are not UTF-8") << "x'41FF42'" << QByteArray("A\xEF\xBF\xBD" "B") << true;
    QTest::newRow("NUL") << "cast(x'410042' as text)" << QByteArray("AB") << true;
    // hex(zeroblob(35000000)) is 70,000,000 '0' characters, all turned to 'x'. The title comes
    // back cut to maxRecordBytes - 2 bytes.
    QTest::newRow("over the reader's limit") << "replace(hex(zeroblob(35000000)), '0', 'x')"
                                             << QByteArray(qsizetype(Csv::maxRecordBytes - 2), 'x') << true;
}

void TestCatalogueCsv::exportOfOddValuesImportsBack()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, back);
    QFETCH(bool, altered);
    Catalogue cat;
    cat.exec("insert into dvd (title, year) values (" + title + ", '1')");
    const QString csv = cat.folder() + "/out.csv";
    const ToolRun r = runTool({"--catalogue", cat.databasePath(), "export", csv});
    QCOMPARE(r.exitCode, 0);
    // An altered value is only reported; the export still exits 0.
    QCOMPARE(r.err.contains(": movie 1 written differently from how it is stored: "), altered);
    const QString other = cat.folder() + "/other.mdb";
    QCOMPARE(runTool({"--catalogue", other, "import", csv}), (ToolRun{0, "imported 1 movies\n", {}}));
    const Sqlite::Database db = Sqlite::open(QFile::encodeName(other), SQLITE_OPEN_READWRITE);
    // Each case comes back stored as text, including the Null, which returns empty.
    QCOMPARE(Sqlite::number(db.get(), "select typeof(title) = 'text' from dvd"), qint64(1));
    const Sqlite::Statement st = Sqlite::prepare(db.get(), "select title from dvd");
    QCOMPARE(sqlite3_step(st.get()), SQLITE_ROW);
    // Read as a blob with its length, so every byte is compared, including any embedded ones.
    const QByteArray got(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)), sqlite3_column_bytes(st.get(), 0));
    QVERIFY(got == back);
}

// Each row is a CSV, the title-through-studio values expected in the new row, and the header names
// reported as skipped.
void TestCatalogueCsv::importMatchesHeaderNamesAndCaptions_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("row"); // the fields not named here are empty
    QTest::addColumn<QStringList>("skipped");
    QTest::newRow("field names, id ignored")
        << QByteArray("id,title,year,genre,cast,director,runtime,rating,studio\n77,Alien,1979,SF,Weaver,Scott,117,R,Fox\n")
        << QStringList{"Alien", "1979", "SF", "Weaver", "Scott", "117", "R", "Fox"} << QStringList();
    // Captions like "MPAA RATING" match regardless of case, and spaces around header names are
    // ignored.
    QTest::newRow("captions in any case and order, spaces around")
        << QByteArray(" studio , MPAA RATING,TITLE\r\nFox,R,Alien\r\n")
        << QStringList{"Alien", "", "", "", "", "", "R", "Fox"} << QStringList();
    // Columns that match nothing, including the empty name after the final comma, are reported as
    // skipped in header order.
    QTest::newRow("other columns skipped")
        << QByteArray("Title,Owner,Year,\nAlien,me,1979,\n") << QStringList{"Alien", "1979"} << QStringList{"Owner", ""};
    QTest::newRow("field names in another case")
        << QByteArray("Title,Rating,Studio\nAlien,R,Fox\n") << QStringList{"Alien", "", "", "", "", "", "R", "Fox"}
        << QStringList();
    QTest::newRow("byte-order mark before a quoted name")
        << QByteArray("\xEF\xBB\xBF\"title\",\"year\"\n\"Alien\",\"1979\"\n") << QStringList{"Alien", "1979"} << QStringList();
    QTest::newRow("a title of blanks, as an export writes it")
        << QByteArray("title,year\n\"   \",1\n") << QStringList{"   ", "1"} << QStringList();
    // The byte-order mark is taken off the header only; spaces inside the data values are kept.
    QTest::newRow("byte-order mark, values kept as they stand")
        << QByteArray("\xEF\xBB\xBFtitle,year\n  Alien ,\" 1979\"\n") << QStringList{"  Alien ", " 1979"} << QStringList();
    // What mdb-export writes by default: names, commas, quoted text with
    // inner quotes doubled, numbers bare, LF.
    QTest::newRow("mdb-export form")
        << QByteArray("id,title,year,genre,cast,director,runtime,rating,studio\n"
                      "3,\"The \"\"Thing\"\"\",\"1982\",\"Horror\",\"Russell,\nWilford\",\"Carpenter\",109,\"R\",\n")
        << QStringList{"The \"Thing\"", "1982", "Horror", "Russell,\nWilford", "Carpenter", "109", "R", ""}
        << QStringList();
}

void TestCatalogueCsv::importMatchesHeaderNamesAndCaptions()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, row);
    QFETCH(QStringList, skipped);
    Catalogue cat{{"Kept"}};
    qint64 imported = 0;
    QStringList skippedColumns;
    QCOMPARE(importInto(cat.databasePath(), csv, &imported, &skippedColumns), QStringList());
    QCOMPARE(imported, 1);
    QCOMPARE(skippedColumns, skipped);
    QCOMPARE(cat.rowCount(), 2);
    // Pads the expected values to the eight columns after id.
    row.resize(8, QStringLiteral(""));
    // The row already in the catalogue took id 1, so the imported row gets 2.
    QCOMPARE(cat.rows()[1], QStringList{"2"} + row); // a new id from the database
}

void TestCatalogueCsv::importRefusesTheWholeFile_data()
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
    QStringList first20;
    for (int i = 2; i <= 21; ++i)
        first20 << QStringLiteral("line %1: 1 field where the header has 2").arg(i);
    QTest::newRow("only the first 20") << "title,year\n" + QByteArray("x\n").repeated(39) << first20;
}

void TestCatalogueCsv::importRefusesTheWholeFile()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, problems);
    Catalogue cat{{"Kept"}};
    const QByteArray before = hashOf(cat.databasePath());
    // Starting at -1 shows that importInto really sets the count to 0 on refusal.
    qint64 imported = -1;
    QCOMPARE(importInto(cat.databasePath(), csv, &imported), problems);
    QCOMPARE(imported, 0);
    QCOMPARE(cat.rowCount(), 1);
    QCOMPARE(hashOf(cat.databasePath()), before);
}

// Two ways to fail after rows have been read: an injected read error, or the unique index
// rejecting a third title equal to the existing "Kept".
void TestCatalogueCsv::importThatFailsPartWayKeepsNothing_data()
{
    QTest::addColumn<bool>("readError");
    QTest::newRow("a read error after two movies") << true;
    QTest::newRow("the catalogue refuses the third") << false;
}

void TestCatalogueCsv::importThatFailsPartWayKeepsNothing()
{
    QFETCH(bool, readError);
    Catalogue cat{{"Kept"}};
    // A unique index on title makes a second "Kept" a constraint failure.
    cat.exec("create unique index one_each on dvd (title)");
    const QByteArray before = hashOf(cat.databasePath());
    // Far past the beginning the import looks at first.
    const QByteArray csv = (readError ? "title\nA\nB\n" : "title\nA\nB\nKept\n") + QByteArray(100000, '\n');
    try {
        // The fifth argument sets where the injected read error happens, here csv.size() - 7,
        // among the trailing newlines and well after A and B; -1 injects none.
        importInto(cat.databasePath(), csv, nullptr, nullptr, readError ? csv.size() - 7 : -1);
        QFAIL("imported");
    } catch (const FileError& e) {
        QVERIFY(readError);
        QCOMPARE(e.systemError(), EIO);
    } catch (const RuntimeError& e) {
        QVERIFY(!readError);
        QVERIFY2(e.description().contains("line 4"), qPrintable(e.description()));
    }
    // Rows A and B read before the failure were not kept, and the file is unchanged.
    QCOMPARE(cat.rowCount(), 1);
    QCOMPARE(hashOf(cat.databasePath()), before);
}


QTEST_GUILESS_MAIN(TestCatalogueCsv)
#include "test_catalogue_csv.moc"
