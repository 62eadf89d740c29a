// The list's rows: what is written is what is read, whichever way it was
// written, with blocks small enough to fill.
#include "list/ListRows.h"

#include <QTest>

#include <utility>
#include <vector>

namespace {

// "x*300" is 300 x's; "#" is a NUL byte.
QByteArray text(const QString& spelled)
{
    // A star past the first character switches to the repeat form: the character before the star,
    // repeated by the number after it. For example, "a*12" gives twelve a's, and "ab*3" gives
    // "aaa" because only character 0 is used. A star at index 0, or no star at all, falls through
    // to the literal form.
    const qsizetype star = spelled.indexOf('*');
    if (star > 0)
        return QByteArray(spelled.mid(star + 1).toInt(), spelled.at(0).toLatin1());
    // The text is encoded as UTF-8, so "é" or an emoji becomes several bytes, and then every '#'
    // becomes a NUL. Cells can therefore hold zero bytes and multibyte characters that a C string
    // could not.
    return spelled.toUtf8().replace('#', '\0');
}

} // namespace

// One data-driven test replays each script of steps against a ListRows and against a plain
// vector-of-vectors mirror. After every step it checks that the two agree.
class TestListRows : public QObject
{
    Q_OBJECT
private slots:
    void keepsWhatIsWritten_data();
    void keepsWhatIsWritten();
};

void TestListRows::keepsWhatIsWritten_data()
{
    // Steps: "add TEXT", "set ROW,COLUMN=TEXT", "columns N", "clear".
    QTest::addColumn<int>("columns");
    // This is passed to the ListRows constructor as its block size, so small values force records
    // to cross or outgrow blocks.
    QTest::addColumn<int>("blockBytes");
    QTest::addColumn<QStringList>("steps");
    // This is compared with ListRows::bytesHeld() only after the last step of the script.
    QTest::addColumn<int>("bytesHeld"); // at the end; -1: not checked

    // Three rows of three columns are filled strictly left to right. The test expects them all to
    // fit in one 32-byte block.
    QTest::newRow("rows filled in order leave nothing behind")
        << 3 << 32
        << QStringList{"add 1", "set 0,1=Alien", "set 0,2=1979", "add 2", "set 1,1=Heat", "set 1,2=1995", "add 3",
                       "set 2,1=", "set 2,2=x"}
        << 32;
    // "add " leaves an empty argument, so the second row's first cell is empty. Together with the
    // 14 x's, everything stays within 16 bytes.
    QTest::newRow("a record that just fills its block")
        << 1 << 16 << QStringList{"add x*14", "add "} << 16;
    // The only difference from the previous row is a one-byte first cell "y". That single byte
    // raises the expected total from 16 to 32.
    QTest::newRow("a byte more starts a block")
        << 1 << 16 << QStringList{"add x*14", "add y"} << 32;
    QTest::newRow("a new row's empty cells a byte past the block")
        << 2 << 16 << QStringList{"add a*12", "set 0,1=x", "add z"} << 32;
    // The expected total is 32 + 33 + 32 = 97 bytes after row 0's three 10-byte cells and a second
    // row.
    QTest::newRow("a row outgrowing its block while filled")
        << 3 << 32 << QStringList{"add a*10", "set 0,1=b*10", "set 0,2=c*10", "add d"} << 32 + 33 + 32;
    // Both 40-byte cells exceed the 16-byte block. The expected total of 16 + 42 + 82 + 16 = 156
    // bytes is written as four terms.
    QTest::newRow("a cell too long for any block")
        << 2 << 16 << QStringList{"add x*40", "set 0,1=y*40", "add z", "set 1,1=w"} << 16 + 42 + 82 + 16;
    // The cell lengths straddle 128 (127, 128, 129) and 16384 (16383, 16384). A 64 KiB block lets
    // them all be written. The byte total is not checked.
    QTest::newRow("lengths at the edges of a length byte")
        << 4 << 65536
        << QStringList{"add a*127", "set 0,1=b*128", "set 0,2=c*16383", "set 0,3=d*16384", "add e*129"} << -1;
    // This covers a cell that is only a NUL, a NUL between letters, and two-, three- and four-byte
    // UTF-8 sequences.
    QTest::newRow("NUL bytes and any UTF-8")
        << 3 << 64 << QStringList{"add #", "set 0,1=a#b", "set 0,2=Amélie ☃ 🎬"} << -1;
    // Column 3 is written before columns 1 and 2, and row 1 leaves columns 1 and 3 empty. Cells
    // that were never set must read back empty.
    QTest::newRow("cells skipped, then written out of order")
        << 4 << 64
        << QStringList{"add 1", "set 0,3=last", "set 0,1=first", "set 0,2=middle", "add 2", "set 1,2=x"} << -1;
    // The same cell is made longer and then emptied, and only then is a later cell of the row set.
    QTest::newRow("a cell written again")
        << 3 << 64 << QStringList{"add 1", "set 0,1=short", "set 0,1=a longer one", "set 0,1=", "set 0,2=z"} << -1;
    QTest::newRow("an earlier row rewritten, then the newest filled on")
        << 3 << 64
        << QStringList{"add 1", "set 0,1=a", "add 2", "set 1,1=b", "set 0,1=changed", "set 1,2=c", "set 0,2=d"} << -1;
    QTest::newRow("a full earlier row rewritten while the newest is filled")
        << 3 << 64 << QStringList{"add 1", "set 0,1=a", "set 0,2=b", "add 2", "set 0,1=changed", "set 1,1=c", "set 1,2=d"}
        << -1;
    // With 16-byte blocks, row 0 is rewritten after row 1 exists. It first grows to 9 bytes, and
    // then its column 0 is replaced.
    QTest::newRow("an earlier row rewritten across blocks")
        << 2 << 16 << QStringList{"add a*6", "add b*6", "set 0,1=c*9", "set 1,1=d", "set 0,0=e"} << -1;
    // After "columns 4", rows 0 and 1 gain two empty cells each, and row 2 is added at the new
    // width.
    QTest::newRow("columns added after rows")
        << 2 << 64
        << QStringList{"add 1", "set 0,1=a", "add 2", "columns 4", "set 1,3=z", "set 1,1=y", "add 3", "set 2,2=q"}
        << -1;
    // Once the rows are cleared, the test expects a single 16-byte block, even though a 20-byte
    // cell needed more before the clear.
    QTest::newRow("cleared and filled again")
        << 2 << 16 << QStringList{"add a*20", "set 0,1=b", "clear", "add c", "set 0,1=d"} << 16;
}

// A step is a verb and an argument split at the first space. The mirror in expected is updated
// alongside each call on rows, and after every step the whole table is compared with it.
void TestListRows::keepsWhatIsWritten()
{
    QFETCH(int, columns);
    QFETCH(int, blockBytes);
    QFETCH(QStringList, steps);
    QFETCH(int, bytesHeld);

    // The column count is fixed at construction. Only a "columns" step changes it.
    ListRows rows(columns, size_t(blockBytes));
    // The mirror is indexed [row][column] and holds the bytes each cell should read back.
    std::vector<std::vector<QByteArray>> expected;
    // Every cell as read after some step, with what it held then: bytes once
    // written never change until the rows are cleared or change shape.
    std::vector<std::pair<QByteArrayView, QByteArray>> read;
    for (const QString& step : steps) {
        const QString verb = step.section(' ', 0, 0);
        const QString arg = step.section(' ', 1);
        if (verb == "add") {
            // The row index returned must equal the row count before the append. For example, the
            // first add must return 0 and the third must return 2.
            QCOMPARE(rows.append(text(arg)), int(expected.size()));
            // A new row has `columns` empty cells, and only column 0 takes the add's text.
            expected.emplace_back(size_t(columns));
            expected.back()[0] = text(arg);
        } else if (verb == "set") {
            // In "set 2,1=", the row is 2 and the column is 1. The text is everything after the
            // first '=', so a further '=' stays part of the cell.
            const int row = arg.section(',', 0, 0).toInt();
            const int column = arg.section(',', 1).section('=', 0, 0).toInt();
            rows.set(row, column, text(arg.section('=', 1)));
            expected[size_t(row)][size_t(column)] = text(arg.section('=', 1));
        } else if (verb == "columns") {
            // The local `columns` is updated so that later comparisons and new mirror rows use the
            // new width. Existing mirror rows are padded with empty cells.
            columns = arg.toInt();
            rows.setColumns(columns);
            for (auto& r : expected)
                r.resize(size_t(columns));
            // Views taken before the reshape are dropped, because they no longer have to stay
            // valid.
            read.clear();
        } else {
            // Any verb other than add, set or columns must be "clear", so a mistyped step fails
            // here instead of being skipped.
            QCOMPARE(verb, QStringLiteral("clear"));
            rows.clear();
            expected.clear();
            read.clear();
        }
        // Every view recorded so far is read again after each step. This catches writes that move
        // or overwrite bytes a caller is still holding.
        for (const auto& [view, bytes] : read)
            QCOMPARE(view.toByteArray(), bytes);
        QCOMPARE(rows.count(), int(expected.size()));
        QCOMPARE(rows.columns(), columns);
        // Each step compares every cell of every row, so a failure names the step and the first
        // mismatched cell.
        for (size_t r = 0; r < expected.size(); ++r) {
            for (size_t c = 0; c < size_t(columns); ++c) {
                const QByteArrayView cell = rows.cell(int(r), int(c));
                QVERIFY2(cell == expected[r][c], qPrintable(step + QStringLiteral(": row %1 column %2").arg(r).arg(c)));
                // Each cell is recorded after each step, so `read` grows by rows × columns per
                // step until a clear or reshape empties it.
                read.emplace_back(cell, cell.toByteArray());
            }
        }
    }
    // Rows given -1 skip the byte check and test contents only.
    if (bytesHeld >= 0)
        QCOMPARE(rows.bytesHeld(), size_t(bytesHeld));
}

// This runs the tests without a GUI application object, because ListRows needs no widgets.
QTEST_GUILESS_MAIN(TestListRows)
#include "test_listrows.moc"
