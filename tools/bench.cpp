// cinedex-bench [N ...]: fills catalogues of N movies and times the list
// refill on the real main window against the floor (stepping the same
// statement through SQLite without keeping anything), the memory it takes,
// and the repaint after ticking one check box.
//
// Run with QT_QPA_PLATFORM=offscreen (or on a display).

#include "app/Form1.h"
#include "list/ListView.h"
#include "controls/MsgBox.h"
#include "store/db/Adodb.h"
#include "store/base/Paths.h"
#include "app/Globals.h"
#include "store/db/Schema.h"
#include "editor/modDVD.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdio>
#include <random>

namespace {

// Builds a random lowercase word and capitalises its first letter; length must be at least 1, and
// phrase passes 3 to 9.
QByteArray word(std::mt19937& rng, int length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    QByteArray w;
    for (int i = 0; i < length; ++i)
        w.append(letters[rng() % 26]);
    // In ASCII, each capital letter sits 32 below its lowercase letter.
    w[0] = char(w[0] - 32);
    return w;
}

// Joins words with single spaces until the text reaches total, so it can run over by most of a
// word; for total 20, words of 7, 9 and 5 letters give 7+1+9+1+5 = 23.
QByteArray phrase(std::mt19937& rng, int total)
{
    QByteArray out;
    while (out.size() < total) {
        if (!out.isEmpty())
            out.append(' ');
        out.append(word(rng, 3 + int(rng() % 7)));
    }
    return out;
}

// Inserts n random movies into the dvd table within a single transaction, so the file is committed
// once rather than once per row.
void fill(const QString& path, int n)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    TitleOrder::installCollation(db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) "
                       "values (?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    // A fixed seed gives the same catalogue on every run, so the timings can be compared.
    std::mt19937 rng(42);
    static const char* genres[] = {"Drama", "Comedy", "Horror", "Thriller", "Family", "Western"};
    static const char* ratings[] = {"G", "PG", "PG-13", "R", "NC-17"};
    for (int i = 0; i < n; ++i) {
        // A braced list is evaluated from left to right, so the random draws always land in the
        // same fields.
        const QByteArray cells[8] = {phrase(rng, 20),
                                     QByteArray::number(1930 + int(rng() % 95)),
                                     genres[rng() % 6],
                                     phrase(rng, 60),
                                     phrase(rng, 15),
                                     QByteArray::number(80 + int(rng() % 100)) + " min",
                                     ratings[rng() % 5],
                                     phrase(rng, 14)};
        for (int c = 0; c < 8; ++c)
            sqlite3_bind_text(st, c + 1, cells[c].constData(), int(cells[c].size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        // Resetting lets the same prepared statement be bound and stepped again for the next row.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The floor: the same statement stepped through SQLite. With readColumns, every
// value of every row is also fetched (as text, its length taken) and dropped.
double floorMs(const QString& path, bool readColumns = false)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    TitleOrder::installCollation(db);
    sqlite3_stmt* st = nullptr;
    QElapsedTimer t;
    t.start();
    // Preparing inside the timed span counts the parse and plan, which a refill also pays.
    sqlite3_prepare_v2(db, "select * from dvd order by title", -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    size_t sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (readColumns) {
            for (int i = 0; i < n; ++i) {
                // Adding the pointers and lengths into sink gives each fetch a result that is used
                // later, so the compiler cannot drop the calls.
                sink += reinterpret_cast<quintptr>(sqlite3_column_text(st, i));
                sink += size_t(sqlite3_column_bytes(st, i));
            }
        }
    }
    // Testing sink keeps the sum live; the check almost never holds, so nothing is printed.
    if (sink == 1)
        std::fprintf(stderr, " ");
    const double ms = t.nsecsElapsed() / 1e6;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ms;
}

// Returns the number after key in /proc/self/status, in kB: "VmRSS:   123456 kB" gives 123456. It
// returns -1 if the file cannot be opened or the key is missing.
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Waits for the list's next paint and returns when it has been done.
class PaintWatch : public QObject
{
public:
    // Set by the filter and cleared by waitForPaint before each wait.
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        // Returning false lets the paint event still reach the viewport.
        return false;
    }
};

// Clears the flag, then runs the event loop in slices of at most 5 ms until a paint arrives. It
// blocks for as long as none comes.
void waitForPaint(QWidget*, PaintWatch& watch)
{
    watch.painted = false;
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// Each argument is a catalogue size; an argument that is not a number gives 0.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000, 1000000};
    // Any message box is printed and answered OK, so no dialog stops the run.
    MsgBox::setAnswerer([](const MsgBox::Box& box) {
        std::fprintf(stderr, "message: %s\n", box.text.toLocal8Bit().constData());
        return MsgBox::vbOK;
    });

    std::printf("| movies | floor: step only (ms) | floor: step and read (ms) | refill to first paint (ms) | "
                "ratio to step only | ratio to step and read | resident (MB) | tick repaint (ms) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int n : sizes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dbDVD.mdb"));
        QString error;
        Schema::createEmptyDatabase(path, &error);
        fill(path, n);
        // The folder holding the new dbDVD.mdb is set as the program folder before the form is
        // created and loaded.
        Paths::setProgramFolder(dir.path());

        auto* form = new Form1;
        form->Form_Load();
        form->show();
        PaintWatch watch;
        form->ListView1->viewport()->installEventFilter(&watch);
        // The first paint after show is awaited, so the initial load is kept out of the timings.
        waitForPaint(form->ListView1->viewport(), watch);

        // CINEDEX_BENCH_REPEAT adds untimed refills before the rounds; when it is unset its value
        // is 0 and none run.
        for (int extra = qEnvironmentVariableIntValue("CINEDEX_BENCH_REPEAT"); extra > 0; --extra)
            listDVD(form->ListView1, cnDVD.get());
        double best = 1e18, bestFloor = 1e18, bestReadFloor = 1e18;
        // Each figure is the best of three rounds, and the floors are measured inside the same
        // rounds as the refill.
        for (int round = 0; round < 3; ++round) {
            bestFloor = std::min(bestFloor, floorMs(path));
            bestReadFloor = std::min(bestReadFloor, floorMs(path, true));
            QElapsedTimer t;
            t.start();
            listDVD(form->ListView1, cnDVD.get());
            // Requesting an update makes sure a paint follows the refill for the watch to catch.
            form->ListView1->viewport()->update();
            waitForPaint(form->ListView1->viewport(), watch);
            best = std::min(best, t.nsecsElapsed() / 1e6);
        }
        // Resident memory is read after all the refills.
        const long rssKb = statusKb("VmRSS:");

        QElapsedTimer t;
        t.start();
        ListModel* model = form->ListView1->listModel();
        // Ticks the check box of row 0, then times until the list repaints.
        model->setData(model->index(0, model->checkColumn()), Qt::Checked, Qt::CheckStateRole);
        waitForPaint(form->ListView1->viewport(), watch);
        const double tickMs = t.nsecsElapsed() / 1e6;

        std::printf("| %d | %.0f | %.0f | %.0f | %.2f | %.2f | %.0f | %.1f |\n", n, bestFloor, bestReadFloor, best,
                    best / bestFloor, best / bestReadFloor, rssKb / 1024.0, tickMs);
        std::fflush(stdout);
        // The form is closed and deleted before the next size; the temporary folder is removed
        // when dir goes out of scope.
        form->close();
        delete form;
    }
    return 0;
}
