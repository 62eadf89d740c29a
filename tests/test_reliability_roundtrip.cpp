// Any text the user can put in a box comes back byte for byte: random hostile
// texts go through the real editor's Save (add, then edit) into the table,
// back through loadDVD into the editor, into the list, and out through Copy
// Movies To Clipboard. Every Save runs exactly its one statement and changes
// exactly its one row.
//
// CINEDEX_ROUNDTRIPS sets the number of movies (default 150); CINEDEX_SEED
// repeats a run.
#include "services/Clipboard.h"
#include "store/base/Utf8.h"
#include "reliability/Driving.h"

using namespace Reliability;

namespace {

// A title the editor accepts: something besides spaces.
QString acceptedTitle(QString t)
{
    if (QString(t).remove(QLatin1Char(' ')).isEmpty())
        t.insert(t.size() / 2, QLatin1Char('t'));
    return t;
}

// The clipboard line of one ticked row, as the copy's algorithm makes it.
QString clipboardLine(const QStringList& cells, const QList<qsizetype>& widths)
{
    QString line;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        line += cells[c];
        if (widths[c] >= cells[c].size())
            line += QString(widths[c] - cells[c].size(), QLatin1Char(' '));
        line += QLatin1Char('\t');
    }
    line.chop(1);
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line + QStringLiteral("\r\n");
}

} // namespace

class TestReliabilityRoundTrip : public EditorFixture
{
    Q_OBJECT
private slots:
    void cleanup();
    void randomTextsRoundTrip();
    void leadingByteOrderMarkIsKept_data();
    void leadingByteOrderMarkIsKept();
};

void TestReliabilityRoundTrip::cleanup()
{
    Clipboard::setBackend({});
    EditorFixture::cleanup();
}

void TestReliabilityRoundTrip::randomTextsRoundTrip()
{
    const quint64 seed = seedFromEnvironment();
    const int movies = envInt("CINEDEX_ROUNDTRIPS", 150);
    std::mt19937_64 rng(seed);
    const QByteArray seedText = "seed " + QByteArray::number(seed);

    // Movies that are already there and must never change.
    m_cat->add({"Keep Me", "2000", "g", "c", "d", "r", "PG", "s"});
    m_cat->add({"O'Keep", "", "", "", "", "", "", ""});
    openCatalogue();
    QString clipboard = QStringLiteral("held before");
    Clipboard::setBackend({[&] { clipboard.clear(); }, [&](const QString& t) { clipboard = t; },
                           [&] { return clipboard; }});

    int texts = 0, longOnes = 0, copies = 0, overflows = 0;
    for (int m = 0; m < movies; ++m) {
        const QByteArray where = seedText + ", movie " + QByteArray::number(m) + ": ";
        const bool longMovie = m % 25 == 7;
        auto randomMovie = [&] {
            Fields f;
            for (QString& v : f)
                v = hostileText(rng, 12);
            if (longMovie)
                f[size_t(rng() % 8)] = longText(rng, 100000);
            f[0] = acceptedTitle(f[0]);
            return f;
        };
        const Fields added = randomMovie();
        const Fields edited = randomMovie();
        longOnes += longMovie;
        const QList<Row> before = RawDb(m_cat->databasePath()).rows();
        m_answers.reset();
        int saves = 0;
        QList<Row> rows;
        // Saves `values` through the editor `open` brings up, keeping what
        // it showed: each save says Done., runs exactly `expected` and
        // leaves the rows before as they were, with this movie last.
        auto save = [&](const std::function<void()>& open, const Fields& values, const QStringList& expected,
                        const char* what, Fields* shown) {
            m_statements.clear();
            QVERIFY(withEditor(open, [&](Form2* f) {
                *shown = boxFields(f);
                type(f, values);
                QTest::mouseClick(f->PushButton1, Qt::LeftButton);
            }));
            ++saves;
            QVERIFY2(m_answers.texts() == QStringList(saves, QStringLiteral("Done.")),
                     where + m_answers.texts().join('|').left(300).toUtf8());
            QVERIFY2(m_statements == expected, where + what + ": not its one statement");
            rows = RawDb(m_cat->databasePath()).rows();
            QVERIFY2(rows.size() == before.size() + 1, where + what + ": the row count changed by more than the movie");
            QVERIFY2(rows.mid(0, before.size()) == before, where + what + ": another row changed");
            QVERIFY2(rows.last().fields == utf8(values), where + what + ": stored text differs from the typed text");
        };

        // Add New Movie.
        Fields shown;
        CHECKED(save([&] { m_main->PushButton4_Click(); }, added, {Statements::insert(added), listStatement}, "add",
                     &shown));
        const Row saved = rows.last();

        // In the list.
        int r = listRowOf(m_main->ListView1, saved.id);
        QVERIFY2(r > 0, where + "not in the list");
        for (int k = 1; k <= 8; ++k)
            QVERIFY2(m_main->ListView1->listItems()(r).SubItems(k) == added[size_t(k - 1)],
                     where + "list cell " + QByteArray::number(k) + " differs: "
                         + m_main->ListView1->listItems()(r).SubItems(k).toUtf8().toHex(' ') + " for "
                         + added[size_t(k - 1)].toUtf8().toHex(' '));

        // Edit Selected Movie: loadDVD shows it as stored; saving changes
        // this row only.
        m_main->ListView1->selectRow(r);
        CHECKED(save([&] { m_main->PushButton5_Click(); }, edited,
                     {"select * from dvd where id=" + QString::number(saved.id),
                      Statements::update(edited, QString::number(saved.id)), listStatement},
                     "edit", &shown));
        QVERIFY2(shown == added, where + "the editor showed other text than stored");
        QVERIFY2(rows.last().id == saved.id, where + "the edit saved another row");
        texts += 16;

        // Copy Movies To Clipboard with this movie ticked: widths over every
        // row of the list, which are the table's rows.
        r = listRowOf(m_main->ListView1, saved.id);
        QVERIFY(r > 0);
        m_main->ListView1->listItems()(r).setChecked(true);
        QList<qsizetype> widths(9, 0);
        for (const Row& row : rows) {
            widths[0] = std::max(widths[0], QString::number(row.id).size());
            for (int k = 0; k < 8; ++k)
                widths[k + 1] = std::max(widths[k + 1], textFromUtf8(row.fields[size_t(k)]).size());
        }
        const QStringList cells = QStringList{QString::number(saved.id)} + QStringList(edited.begin(), edited.end());
        clipboard = QStringLiteral("held before");
        m_main->PushButton2_Click();
        if (*std::max_element(widths.begin(), widths.end()) > 32767) {
            QVERIFY2(m_answers.texts().mid(2) == QStringList({reportText("Overflow", copyLocation, 106), copiedToClipboard}),
                     where + "an overlong cell was not reported");
            QCOMPARE(clipboard, QStringLiteral("held before"));
            ++overflows;
        } else {
            QVERIFY2(m_answers.texts().mid(2) == QStringList{copiedToClipboard}, where + "the copy failed");
            const QString expectedLine = clipboardLine(cells, widths);
            qsizetype at = 0;
            while (at < clipboard.size() && at < expectedLine.size() && clipboard[at] == expectedLine[at])
                ++at;
            QVERIFY2(clipboard == expectedLine,
                     where + "clipboard text differs from character " + QByteArray::number(at) + ": "
                         + clipboard.mid(at, 12).toUtf8().toHex(' ') + " for "
                         + expectedLine.mid(at, 12).toUtf8().toHex(' '));
            ++copies;
        }

        // A 100,000-character movie goes again through Delete Selected Movie,
        // so that the copies after it can run.
        if (longMovie) {
            m_main->ListView1->selectRow(listRowOf(m_main->ListView1, saved.id));
            m_main->PushButton1_Click();
            QVERIFY2(RawDb(m_cat->databasePath()).rows() == before, where + "delete removed other than its row");
        }
    }
    QCOMPARE(RawDb(m_cat->databasePath()).integrity(), QStringLiteral("ok"));
    qInfo("%d movies, %d texts round-tripped byte for byte (%d of them with a 100,000-character value); "
          "%d clipboard copies matched, %d overlong cells reported",
          movies, texts, longOnes, copies, overflows);
}

void TestReliabilityRoundTrip::leadingByteOrderMarkIsKept_data()
{
    // U+FEFF at the start of a value is a character like any other here;
    // decoders that take it for a byte-order mark drop it.
    QTest::addColumn<QString>("value");
    QTest::newRow("before a title") << QStringLiteral("\uFEFFAlien");
    QTest::newRow("alone") << QStringLiteral("\uFEFF");
    QTest::newRow("two") << QStringLiteral("\uFEFF\uFEFFx");
}

void TestReliabilityRoundTrip::leadingByteOrderMarkIsKept()
{
    QFETCH(QString, value);
    openCatalogue();
    const Fields typed = {value, value, "", "", "", "", "", value};
    withEditor([&] { m_main->PushButton4_Click(); }, [&](Form2* f) {
        type(f, typed);
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    });
    const QList<Row> rows = RawDb(m_cat->databasePath()).rows();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0].fields == utf8(typed));
    QCOMPARE(m_main->ListView1->listItems()(1).SubItems(1), value);
    QCOMPARE(m_main->ListView1->listItems()(1).SubItems(8), value);
    m_main->ListView1->selectRow(1);
    Fields shown;
    withEditor([&] { m_main->PushButton5_Click(); }, [&](Form2* f) {
        shown = boxFields(f);
        QTest::mouseClick(f->PushButton1, Qt::LeftButton);
    });
    QVERIFY(shown == typed);
    QVERIFY(RawDb(m_cat->databasePath()).rows()[0].fields == utf8(typed)); // saved unchanged, stays unchanged
    QCOMPARE(m_answers.texts(), QStringList({"Done.", "Done."}));
}

QTEST_MAIN(TestReliabilityRoundTrip)
#include "test_reliability_roundtrip.moc"
