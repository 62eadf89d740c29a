// Cells gathered for the spreadsheet and cut into blocks.
#include "spreadsheet/CellBlocks.h"

#include <QTest>

using CalcOffice::CellBlocks;

namespace {

// "row,column rows x columns: texts", a cell nobody wrote as "-".
QStringList described(const std::vector<CellBlocks::Block>& blocks)
{
    // Cells are listed in the order of b.cells; the expected strings show them row by row, so a
    // 2x2 block holding a, b, c, d reads "1,1 2x2: a b c d".
    QStringList out;
    for (const CellBlocks::Block& b : blocks) {
        QStringList cells;
        for (const SpreadsheetPlugin::Cell& c : b.cells)
            cells << (c.set ? QString::fromStdU16String(c.text) : QStringLiteral("-"));
        out << QStringLiteral("%1,%2 %3x%4: %5").arg(b.row).arg(b.column).arg(b.rows).arg(b.columns).arg(cells.join(' '));
    }
    return out;
}

} // namespace

class TestCellBlocks : public QObject
{
    Q_OBJECT
private slots:
    void take_data();
    void take();
};

// Each row pairs the cells written with the blocks take() should give, in the order take() returns
// them.
void TestCellBlocks::take_data()
{
    // Cells as "row,column=text", in the order written.
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("blocks");
    QTest::newRow("rows that follow one another") << QStringList{"1,1=a", "1,2=b", "2,1=c", "2,2=d"}
                                                  << QStringList{"1,1 2x2: a b c d"};
    QTest::newRow("written out of order") << QStringList{"2,1=b", "1,1=a"} << QStringList{"1,1 2x1: a b"};
    // Cell 1,1 is written twice and keeps only "b". The row still counts three cells, because
    // take() checks cellCount against the number of add calls.
    QTest::newRow("the last value stays") << QStringList{"1,1=a", "2,1=x", "1,1=b"} << QStringList{"1,1 2x1: b x"};
    // Columns 1 and 3 of one row still make one 1x3 block; column 2 was never written, so it shows
    // as "-".
    QTest::newRow("a small hole stays unset") << QStringList{"1,1=a", "1,3=b"} << QStringList{"1,1 1x3: a - b"};
    QTest::newRow("a gap between rows") << QStringList{"1,1=a", "3,1=b"} << QStringList{"1,1 1x1: a", "3,1 1x1: b"};
    // Columns 1, 2 and 40 of row 1 split into two stretches. Row 2 holds only column 40, so it is
    // not merged with row 1's cell in that column.
    QTest::newRow("sparse: stretches of a row")
        << QStringList{"1,1=a", "1,2=b", "1,40=c", "2,40=d"}
        << QStringList{"1,1 1x2: a b", "1,40 1x1: c", "2,40 1x1: d"};
    QTest::newRow("nothing") << QStringList{} << QStringList{};
}

// Feeds every cell to add, then checks that take() hands out all blocks once and leaves the
// gatherer empty.
void TestCellBlocks::take()
{
    QFETCH(QStringList, cells);
    QFETCH(QStringList, blocks);
    CellBlocks gathered;
    for (const QString& cell : cells) {
        // The position is the text before the first '='. section('=', 1) with no end field keeps
        // everything after that '=', so a text may itself contain '='.
        const QStringList at = cell.section('=', 0, 0).split(',');
        gathered.add(at[0].toInt(), at[1].toInt(), cell.section('=', 1).toStdU16String());
    }
    QCOMPARE(gathered.cellCount(), size_t(cells.size()));
    // After take() the gatherer must be empty, and a second take() must give no blocks.
    QCOMPARE(described(gathered.take()), blocks);
    QVERIFY(gathered.empty());
    QCOMPARE(described(gathered.take()), QStringList());
}

QTEST_GUILESS_MAIN(TestCellBlocks)
#include "test_cellblocks.moc"
