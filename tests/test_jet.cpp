// A Jet (Access) catalogue from Windows: read by cinedex-catalogue import,
// and converted at start-up when the user answers Yes. Every row of the test
// files comes over as their JSON says, with Null apart from empty text and
// characters beyond U+FFFF intact; a conversion that fails changes nothing.
#include "support/CatalogueSupport.h"
#include "support/TestSupport.h"

#include "app/Form1.h"
#include "app/JetConversion.h"
#include "controls/MsgBox.h"
#include "list/ListView.h"
#include "store/base/JetFile.h"
#include "store/jet/JetChild.h"
#include "store/jet/JetReader.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace {

// The folder of .mdb test files and the .json files that list their rows.
const QString data = QStringLiteral(JET_DATA);

// The rows of a test file's JSON as Catalogue::rows() gives them, in the
// order stored.
QList<QStringList> expectedRows(const QString& name)
{
    QList<QStringList> out;
    const QByteArray json = readFile(data + QLatin1Char('/') + name + QStringLiteral(".json"));
    for (const QJsonValue& r : QJsonDocument::fromJson(json).object().value(QStringLiteral("rows")).toArray()) {
        QStringList row;
        for (const QJsonValue& v : r.toArray())
            row << (v.isNull() ? QStringLiteral("<null>") : v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString());
        out << row;
    }
    return out;
}

// n bytes of the RC4 key stream for a 4-byte key, little-endian.
QByteArray rc4Stream(quint32 key, int n)
{
    // RC4 key schedule with the 4-byte key repeated, byte i % 4 taken little-endian. Key
    // 0x11223344 feeds the bytes 44, 33, 22, 11 in turn.
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + ((key >> (8 * (i % 4))) & 0xff)) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out(n, '\0');
    // The stream starts with its first byte; none are dropped.
    for (int k = 0, i = 0, j = 0; k < n; ++k) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[k] = char(s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

// XOR is its own inverse: applying the same stream twice restores the bytes. The caller keeps at +
// stream.size() within bytes.
void xorInto(QByteArray& bytes, qsizetype at, const QByteArray& stream)
{
    for (qsizetype i = 0; i < stream.size(); ++i)
        bytes[at + i] = char(bytes[at + i] ^ stream[i]);
}

// The Jet file with a database password: the password in the header (past
// 0x18, under a fixed key stream), Jet 4's as UTF-16 also XORed with the
// whole days of its creation date.
QByteArray withPassword(QByteArray jet, const QString& password)
{
    // A non-zero byte at 0x14 is taken as Jet 4. The same test picks 4096-byte pages in encoded().
    const bool jet4 = jet[0x14] != 0;
    const QByteArray stream = rc4Stream(0x6b39dac7, 128);
    // Decodes the 128 header bytes past 0x18, so the date and password field below are read and
    // written in plain form.
    xorInto(jet, 0x18, stream);
    QByteArray field = jet4 ? QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)
                            : password.toLatin1();
    field.resize(jet4 ? 40 : 20, '\0');
    if (jet4) {
        double date = 0;
        // The double at 0x72 is read in host byte order after decoding. Its whole days, as qint32,
        // are XORed over the field in repeating little-endian order.
        std::memcpy(&date, jet.constData() + 0x72, 8);
        const auto days = static_cast<qint32>(date);
        for (qsizetype i = 0; i < field.size(); ++i)
            field[i] = char(field[i] ^ ((days >> (8 * (i % 4))) & 0xff));
    }
    jet.replace(0x42, field.size(), field);
    // Encodes the header again with the same stream, leaving the password under both layers.
    xorInto(jet, 0x18, stream);
    return jet;
}

// The Jet file with its pages encoded, without a password: the key in the
// header at 0x3e, each page after the first under RC4 with the key XOR its
// number.
QByteArray encoded(QByteArray jet, quint32 key)
{
    const qsizetype page = jet[0x14] != 0 ? 4096 : 2048;
    // Starts at the second page and covers whole pages only. Page n's key is key ^ n, so the
    // second page uses key ^ 1, and any trailing partial page is left as it was.
    for (qsizetype at = page; at + page <= jet.size(); at += page)
        xorInto(jet, at, rc4Stream(key ^ quint32(at / page), int(page)));
    // The key is stored at 0x3e under the same header stream, whose bytes there start 0x26 into
    // it. Only those 4 header bytes are XORed; the rest of the first page stays plain.
    const QByteArray stream = rc4Stream(0x6b39dac7, 128).mid(0x3e - 0x18, 4);
    for (int i = 0; i < 4; ++i)
        jet[0x3e + i] = char(stream[i] ^ ((key >> (8 * i)) & 0xff));
    return jet;
}

// Orders rows by the integer value of their first column, the id, ascending. Text that is not a
// number counts as 0.
QList<QStringList> byId(QList<QStringList> rows)
{
    std::sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
        return a[0].toLongLong() < b[0].toLongLong();
    });
    return rows;
}

} // namespace

class TestJet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void toolImport_data();
    void toolImport();
    void aReaderThatMakesNoProgressIsStopped();
    void startupConvertsOnYes_data();
    void startupConvertsOnYes();
    void failedConversionChangesNothing_data();
    void failedConversionChangesNothing();
};

// Every test sets the conversion's tool and time limit afresh.
void TestJet::init()
{
    // Restores the real tool and limit that failedConversionChangesNothing replaces with a script
    // and 300 ms for its hanging and crashing rows.
    JetConversion::setTool(QStringLiteral(CATALOGUE_TOOL));
    JetConversion::setTimeLimitMs(0);
}

void TestJet::cleanup()
{
    // Closes any main window a test opened, so the next test loads its own.
    closeMainWindow();
}

void TestJet::toolImport_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("change"); // made to a copy of the file; "OFFSET=HEX" writes the bytes there
    QTest::addColumn<int>("intoMovies"); // 0: no catalogue, 1: one with a movie, 2: one whose movies were deleted
    QTest::addColumn<QString>("failure"); // empty: imported
    const QString password = QStringLiteral(
        "the Jet file is protected by a password (remove the password in Access first); nothing imported");
    QTest::newRow("Jet 4, hostile rows") << "dvd-jet4" << "" << 0 << "";
    QTest::newRow("Jet 4, 3,000 movies") << "dvd-jet4-3000" << "" << 0 << "";
    QTest::newRow("Jet 3, Windows-1252") << "dvd-jet3" << "" << 0 << "";
    QTest::newRow("into a catalogue with movies: new ids") << "dvd-jet4" << "" << 1 << "";
    QTest::newRow("into a catalogue whose movies were deleted: new ids") << "dvd-jet4" << "" << 2 << "";
    QTest::newRow("Jet 4, pages encoded without a password") << "dvd-jet4" << "encoded" << 0 << "";
    // Movie 1 without a place for its last value, Null: its studio is Null.
    QTest::newRow("a row with fewer variable-length values") << "dvd-jet4" << "45052=07;45055=00" << 0 << "";
    QTest::newRow("no table dvd, no catalogue yet") << "no-dvd-jet4" << "" << 0
                                                    << "there is no table dvd in it; nothing imported";
    // Cut to 40960 bytes, with a catalogue that has a movie. Only this prefix is required, because
    // the stderr check uses contains.
    QTest::newRow("damaged") << "dvd-jet4" << "truncated" << 1 << "the Jet file is damaged";
    // This failure is reported against the catalogue's path, not the Jet file's, and stderr must
    // end with "; nothing imported from" and the source.
    QTest::newRow("the catalogue refuses the last row") << "dvd-jet4" << "refused" << 1
                                                        << "UNIQUE constraint failed: dvd.title (adding row ";
    QTest::newRow("Jet 4, password") << "dvd-jet4" << "password" << 1 << password;
    QTest::newRow("Jet 3, one-letter password") << "dvd-jet3" << "password" << 1 << password;
    // Damaged copies, each once taken whole, taken wrong or a crash.
    const auto damaged = [](const char* tag, const char* file, const char* change, int intoMovies, const char* what) {
        QTest::newRow(tag) << file << change << intoMovies
                           << QStringLiteral("the Jet file is damaged: %1; nothing imported").arg(QLatin1String(what));
    };
    const char* cutShort = "it ends part way through a page (it may have been cut short)";
    damaged("a byte short of its last page", "dvd-jet4", "short", 0, cutShort);
    damaged("Jet 3 cut inside a page", "dvd-jet3", "short", 1, cutShort);
    damaged("a table's list of pages moved to another row", "dvd-jet4", "12343=15", 0,
            "the list of pages of the table dvd is not where it should be");
    damaged("a list of pages of an unknown kind", "dvd-jet4", "19307=11", 0,
            "the list of pages of the table dvd is of an unknown kind");
    damaged("a value's offset one byte off", "dvd-jet4", "45048=13", 0,
            "a text of the table dvd is cut in the middle of a character");
    damaged("a Memo said to be in its row that is longer", "dvd-jet4", "44917=01", 0,
            "a Memo value kept in its row does not fit there");
    damaged("a one-page Memo pointing at its neighbour", "dvd-jet4", "48156=02", 0,
            "a Memo value is not the length it says");
    damaged("a Memo's pages in a loop of empty parts", "dvd-jet4", "24590=fc0f;28668=00060000", 0,
            "a Memo value's pages form a loop");
    damaged("a variable-length column past the table's count", "dvd-jet4", "12558=08", 0,
            "the column studio of the table dvd is out of place");
    damaged("a title marked Null that is there", "dvd-jet4", "45054=fd", 0,
            "a row of the table dvd marks a value Null that is there");
    damaged("a row whose values lost their places", "dvd-jet4", "44112=00", 0,
            "a row of the table dvd has no place for a value it holds");
    damaged("an AutoNumber turned Integer", "dvd-jet3", "6187=03", 0,
            "the AutoNumber id of the table dvd is not a Long Integer");
    damaged("a movie without its AutoNumber", "dvd-jet4", "45054=fe", 0,
            "a movie has lost its id (its AutoNumber id is empty)");
    damaged("a damaged first page", "dvd-jet4", "13=4b", 0, "its first page is not that of a Jet database");
    // Sixteen zero bytes at offset 4.
    QTest::newRow("binary bytes") << "dvd-jet4" << "4=00000000000000000000000000000000" << 0
                                  << "the file holds binary data: it is neither CSV text nor a Jet (Access) "
                                     "database; nothing imported";
}

void TestJet::toolImport()
{
    QFETCH(QString, file);
    QFETCH(QString, change);
    QFETCH(int, intoMovies);
    QFETCH(QString, failure);
    // With intoMovies 0, no catalogue file exists yet; a failed import must leave none behind.
    Catalogue cat(intoMovies != 0);
    if (intoMovies)
        cat.add({QStringLiteral("Alien")});
    if (intoMovies == 2)
        cat.exec(QStringLiteral("delete from dvd"));
    // The unique title index makes the catalogue refuse a row. This change leaves the source file
    // untouched, so the original .mdb is imported.
    if (change == QLatin1String("refused")) {
        cat.add({QStringLiteral("Largest Long Integer id")});
        cat.exec(QStringLiteral("create unique index one_each on dvd (title)"));
    }
    const QList<QStringList> before = intoMovies ? cat.rows() : QList<QStringList>();
    QString source = data + QLatin1Char('/') + file + QStringLiteral(".mdb");
    // Any other change works on a copy written as old.mdb in the catalogue's folder.
    if (!change.isEmpty() && change != QLatin1String("refused")) {
        QByteArray jet = readFile(source);
        source = cat.folder() + QStringLiteral("/old.mdb");
        // "truncated" keeps 40960 bytes; "short" drops 700 bytes from the Jet 3 file or 1 byte
        // from the Jet 4 one.
        if (change == QLatin1String("truncated"))
            jet.truncate(40960);
        else if (change == QLatin1String("short"))
            jet.chop(file == QLatin1String("dvd-jet3") ? 700 : 1);
        else if (change == QLatin1String("encoded"))
            jet = encoded(jet, 0x5ee0c0de);
        else if (change == QLatin1String("password"))
            jet = withPassword(jet, file == "dvd-jet3" ? QStringLiteral("\u00e9") : QStringLiteral("Kino-2001"));
        // Runs for every change. A named change such as "encoded" splits into one part without
        // '=', so it writes nothing. Each patch replaces as many bytes as it writes, so the file
        // keeps its size.
        for (const QString& patch : change.split(QLatin1Char(';'))) {
            const QStringList at = patch.split(QLatin1Char('='));
            if (at.size() == 2)
                jet.replace(at[0].toInt(), at[1].size() / 2, QByteArray::fromHex(at[1].toLatin1()));
        }
        QVERIFY(writeFile(source, jet));
    }

    // The catalogue tool imports the file into the catalogue at databasePath().
    const ToolRun tool = runTool({QStringLiteral("--catalogue"), cat.databasePath(), QStringLiteral("import"), source});
    const QString out = QString::fromUtf8(tool.out), err = QString::fromUtf8(tool.err);
    if (!failure.isEmpty()) {
        QCOMPARE(tool.exitCode, 1);
        const QString atFault = change == QLatin1String("refused") ? cat.databasePath() : source;
        QVERIFY2(err.contains("cinedex-catalogue: " + atFault + ": " + failure), qPrintable(err));
        if (change == QLatin1String("refused"))
            QVERIFY2(err.endsWith(QStringLiteral("; nothing imported from ") + source + QLatin1Char('\n')), qPrintable(err));
        else
            QCOMPARE(err.count(QLatin1Char('\n')), 1); // the tool's own line only
        // A refused import leaves no new catalogue behind.
        if (!intoMovies)
            QVERIFY(!QFileInfo::exists(cat.databasePath()));
        else
            QCOMPARE(cat.rows(), before);
        // The reader itself, in this process, finds the same.
        if (Jet::isJetFile(source) && change != QLatin1String("refused")) {
            // The in-process reader's message must start with the tool's failure minus "; nothing
            // imported", after source and ": ". It runs only on files still recognised as Jet.
            const QString expected = source + QStringLiteral(": ") + QString(failure).remove(QStringLiteral("; nothing imported"));
            const QString read = failureOf<FileError>(
                [&] { Jet::readDvd(source, [](const std::vector<Jet::Column>&) {}, [](const Jet::Row&) {}); });
            QVERIFY2(read.startsWith(expected), qPrintable(read));
        }
        return;
    }
    QCOMPARE(tool.exitCode, 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QList<QStringList> expected = expectedRows(file);
    // The patched row loses its last variable-length value, so its studio, the ninth column, reads
    // Null.
    if (change.startsWith(QLatin1String("45052=07")))
        expected[0][8] = QStringLiteral("<null>");
    // " with their ids" is added only when there was no catalogue before.
    QCOMPARE(out, QStringLiteral("imported %1 movies%2\n").arg(expected.size()).arg(intoMovies ? "" : " with their ids"));
    if (!intoMovies) {
        // Ids kept, so the catalogue lists the file's rows in id order.
        QCOMPARE(cat.rows(), byId(expected));
        return;
    }
    // New ids after the catalogue's own, in the order stored; the texts as
    // they are.
    for (qsizetype i = 0; i < expected.size(); ++i)
        expected[i][0] = QString::number(i + 2);
    QCOMPARE(cat.rows().mid(intoMovies == 1 ? 1 : 0), expected);
}

void TestJet::aReaderThatMakesNoProgressIsStopped()
{
    // The reader waits for a writer to a FIFO that has none.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("old.mdb"));
    // Opening a FIFO for reading waits for a writer, so the reader gets no bytes. The 200 ms limit
    // shows up in the message as 0.2 seconds.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(failureOf<FileError>(
                 [&] { Jet::readDvdApart(fifo, [](const std::vector<Jet::Column>&) {}, [](const Jet::Row&) {}, 200); }),
             fifo + QStringLiteral(": the Jet file is damaged: reading it made no progress for 0.2 seconds"));
    // The wait must be cut short, well before five seconds.
    QVERIFY(timer.elapsed() < 5000);
}

void TestJet::startupConvertsOnYes_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("Jet 4, hostile rows") << "dvd-jet4";
    QTest::newRow("Jet 4, 3,000 movies") << "dvd-jet4-3000";
    QTest::newRow("Jet 3, Windows-1252") << "dvd-jet3";
}

void TestJet::startupConvertsOnYes()
{
    QFETCH(QString, file);
    Catalogue cat(false);
    const QByteArray jet = readFile(data + QLatin1Char('/') + file + QStringLiteral(".mdb"));
    // The Jet file is written at the catalogue's own path, so start-up finds a Windows catalogue
    // there.
    QVERIFY(writeFile(cat.databasePath(), jet));
    // What killed conversions left: removed once an hour old, not before.
    QVERIFY(writeFile(cat.folder() + QStringLiteral("/.dbDVD-convert-a1b2c3.mdb"), "x", {},
                      QDateTime::currentDateTime().addSecs(-3700)));
    QVERIFY(writeFile(cat.folder() + QStringLiteral("/.dbDVD-convert-d4e5f6.mdb"), "x"));

    // No answer is queued here; the conversion that follows shows the question went Yes.
    Answers answers;
    Form1* form = loadMainWindow();
    // One question, then nothing but the converted catalogue.
    QCOMPARE(answers.count(), 1);
    const MsgBox::Box& box = answers.boxes[0];
    QCOMPARE(box.buttons, MsgBox::vbYesNo);
    QCOMPARE(box.icon, MsgBox::vbQuestion);
    QVERIFY(box.text.startsWith(cat.databasePath() + QStringLiteral(" is a catalogue from Windows")));

    const QList<QStringList> expected = byId(expectedRows(file));
    QCOMPARE(cat.rows(), expected);
    QCOMPARE(form->ListView1->listItems().Count(), expected.size());
    const QStringList names = namesIn(cat.folder());
    const QString kept = names.value(1);
    // kept.mid(10, 15) takes the 15 characters after "dbDVD-jet-". Rebuilding the name from them
    // checks its prefix, suffix and total length of 29.
    QCOMPARE(names, QStringList({".dbDVD-convert-d4e5f6.mdb", "dbDVD-jet-" + kept.mid(10, 15) + ".mdb", "dbDVD.mdb"}));
    QVERIFY2(box.text.endsWith("The Jet file is kept unchanged in the same folder, as " + kept + '.'), qPrintable(box.text));
    // The kept copy is byte for byte the file that was converted.
    QVERIFY(readFile(cat.folder() + QLatin1Char('/') + kept) == jet);
}

void TestJet::failedConversionChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("answered No") << "no" << "";
    QTest::newRow("no table dvd") << "nodvd" << "there is no table dvd in it";
    QTest::newRow("password") << "password"
                              << "the Jet file is protected by a password (remove the password in Access first)";
    QTest::newRow("damaged") << "truncated"
                             << "the Jet file is damaged: the list of pages of the table dvd points beyond the end of "
                                "the file";
    QTest::newRow("a byte short") << "short"
                                  << "the Jet file is damaged: it ends part way through a page (it may have been cut "
                                     "short)";
    QTest::newRow("folder cannot be written") << "unwritable" << "the folder %1 cannot be written: Permission denied";
    QTest::newRow("reader hangs") << "hangs" << "reading it took longer than 0.3 seconds";
    QTest::newRow("reader crashes") << "crashes" << "the Jet file could not be read (the catalogue tool stopped)";
}

void TestJet::failedConversionChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Catalogue cat(false);
    // "nodvd" uses the file without a dvd table; every other row starts from the Jet 4 file.
    QByteArray jet = readFile(data + (kind == QLatin1String("nodvd") ? "/no-dvd-jet4.mdb" : "/dvd-jet4.mdb"));
    if (kind == QLatin1String("truncated") || kind == QLatin1String("short"))
        jet.truncate(kind == QLatin1String("short") ? jet.size() - 1 : 40960);
    if (kind == QLatin1String("password"))
        jet = withPassword(jet, QStringLiteral("x"));
    QVERIFY(writeFile(cat.databasePath(), jet));
    QTemporaryDir tools;
    // The tool is replaced by a script. Its 300 ms limit matches the "0.3 seconds" in the expected
    // reason.
    if (kind == QLatin1String("hangs") || kind == QLatin1String("crashes")) {
        const QString script = tools.filePath(QStringLiteral("tool"));
        QVERIFY(writeFile(script,
                          kind == QLatin1String("hangs") ? "#!/bin/sh\nexec sleep 30\n" : "#!/bin/sh\nkill -SEGV $$\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        JetConversion::setTool(script);
        JetConversion::setTimeLimitMs(300);
    }
    const QStringList namesBefore = namesIn(cat.folder());
    std::unique_ptr<WithoutOverride> unprivileged;
    if (kind == QLatin1String("unwritable")) {
        // The folder is left readable and enterable but not writable for its owner.
        QVERIFY(QFile::setPermissions(cat.folder(), QFile::ReadOwner | QFile::ExeOwner));
        unprivileged = std::make_unique<WithoutOverride>();
    }

    Answers answers;
    if (kind == QLatin1String("no"))
        answers.next(MsgBox::vbNo);
    QElapsedTimer timer;
    timer.start();
    loadMainWindow();
    const qint64 took = timer.elapsed();
    unprivileged.reset();
    // Write permission is restored before the checks, so the temporary folder can still be removed
    // if one of them fails.
    QFile::setPermissions(cat.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // After the question (and the report of the failure), start-up goes on as
    // on any Jet file: its report, and an empty list.
    QStringList texts = answers.texts();
    // At least the question and start-up's Jet report, with a failure report between them when
    // reason is set.
    QVERIFY(texts.size() >= 2);
    if (!reason.isEmpty()) {
        QCOMPARE(answers.boxes[1].icon, MsgBox::vbExclamation);
        // The reason's "%1" is filled with the catalogue folder, and the text ends with
        // "\r\n\r\nNothing was changed.".
        QCOMPARE(texts[1], cat.databasePath() + QStringLiteral(" was not converted: ") + QString(reason).replace(QStringLiteral("%1"), cat.folder())
                               + QStringLiteral(".\r\n\r\nNothing was changed."));
        // With the failure report removed, texts[1] is start-up's Jet report in every row.
        texts.removeAt(1);
    }
    QVERIFY2(texts[1].contains(QStringLiteral("This file is a Jet (Access) database from Windows, which Cinedex "
                                              "cannot open. See \"Moving a Windows catalogue over\" in the README.")),
             qPrintable(texts[1]));
    QCOMPARE(Form1::instance()->ListView1->listItems().Count(), 0);
    // Neither the folder's names nor the Jet file itself have changed.
    QCOMPARE(namesIn(cat.folder()), namesBefore);
    QVERIFY(readFile(cat.databasePath()) == jet);
    // Well under the hanging script's 30-second sleep, so it passes only if that tool was stopped.
    QVERIFY2(took < 20000, "a hanging reader was not stopped");
}

QTEST_MAIN(TestJet)
#include "test_jet.moc"
