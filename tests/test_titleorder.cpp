// Statements that sort text, rewritten to sort in title order.
#include "store/db/TitleOrder.h"

#include <QTest>

// Data-driven test: each row of sortTextWithoutCase_data is run once through sortTextWithoutCase
// against the same four-column table.
class TestTitleOrder : public QObject
{
    Q_OBJECT
private slots:
    void sortTextWithoutCase_data();
    void sortTextWithoutCase();
};

// Each row gives a statement, the text expected back (empty when it must stay unchanged), the
// index into the column list of the first sort term when that term gets the collation (-1
// otherwise), and whether that first term sorts descending.
void TestTitleOrder::sortTextWithoutCase_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QByteArray>("rewritten"); // empty: left as it is
    QTest::addColumn<int>("orderColumn");
    QTest::addColumn<bool>("descending");
    const QByteArray from = "select * from dvd ";
    // Only a bare text column gains COLLATE NOCASE, and title is index 1 of the column list, so
    // orderColumn is 1.
    QTest::newRow("text column") << from + "order by title" << from + "order by title COLLATE NOCASE" << 1 << false;
    QTest::newRow("descending, any case") << from + "ORDER BY Title DESC" << from + "ORDER BY Title COLLATE NOCASE DESC"
                                          << 1 << true;
    // A sort by position counts from 1: position 3 is index 2, year, which is text, so it gains
    // the collation and orderColumn is 2.
    QTest::newRow("by number") << from + "order by 3" << from + "order by 3 COLLATE NOCASE" << 2 << false;
    // There are four columns, so position 5 names none and the statement stays as it is.
    QTest::newRow("number past the columns") << from + "order by 5" << QByteArray() << -1 << false;
    QTest::newRow("whole numbers") << from + "order by id" << QByteArray() << -1 << false;
    QTest::newRow("quoted") << from + "order by \"title\", [year]"
                            << from + "order by \"title\" COLLATE NOCASE, [year] COLLATE NOCASE" << 1 << false;
    QTest::newRow("qualified") << from + "order by dvd.title" << from + "order by dvd.title COLLATE NOCASE" << 1
                               << false;
    // orderColumn and descending describe the first term only: id is not text, so they are -1 and
    // false, even though year sorts descending. Each later text term still gains the collation,
    // placed before any DESC or NULLS clause.
    QTest::newRow("first term not text") << from + "order by id, year desc nulls last, title"
                                         << from + "order by id, year COLLATE NOCASE desc nulls last, title COLLATE NOCASE"
                                         << -1 << false;
    QTest::newRow("limit and semicolon") << from + "order by title limit 5;"
                                         << from + "order by title COLLATE NOCASE limit 5;" << 1 << false;
    QTest::newRow("expression") << from + "order by title || year" << QByteArray() << -1 << false;
    QTest::newRow("own collation") << from + "order by title collate binary" << QByteArray() << -1 << false;
    // Only the outermost ORDER BY is considered; it sorts by id, so nothing changes, even though
    // the inner query sorts by title.
    QTest::newRow("inner order only") << "select * from (" + from + "order by title) order by id" << QByteArray() << -1
                                      << false;
    // The doubled quote keeps "order by title" inside the string literal, so there is no real
    // ORDER BY to rewrite.
    QTest::newRow("in a string") << from + "where title = 'x'' order by title'" << QByteArray() << -1 << false;
    QTest::newRow("in a comment") << from + "-- order by title\n" << QByteArray() << -1 << false;
    QTest::newRow("unknown column") << from + "order by notes" << QByteArray() << -1 << false;
}

void TestTitleOrder::sortTextWithoutCase()
{
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, rewritten);
    QFETCH(int, orderColumn);
    QFETCH(bool, descending);
    // title and year are marked with true and are the only columns that take the collation in the
    // rows above; id and runtime are marked false.
    const std::vector<TitleOrder::Column> columns{{"id", false}, {"title", true}, {"year", true}, {"runtime", false}};
    const TitleOrder::Rewritten got = TitleOrder::sortTextWithoutCase(sql, columns);
    QCOMPARE(got.sql, rewritten);
    QCOMPARE(got.orderColumn, orderColumn);
    QCOMPARE(got.descending, descending);
}

QTEST_GUILESS_MAIN(TestTitleOrder)
#include "test_titleorder.moc"
