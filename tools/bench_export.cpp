// Measures the two exports: Copy Movies To Clipboard with 100,000 ticked
// movies, and Copy Database To Excel with 10,000 ticked movies into an
// office that is already running (headless, with a profile of its own,
// unless --user-office is given).
//
//   cinedex-bench-export [--rows-clipboard N] [--rows-calc N] [--no-calc] [--user-office]

#include "app/Form1.h"
#include "spreadsheet/CalcOffice.h"
#include "support/Inspect.h"
#include "services/Clipboard.h"
#include "list/ListView.h"
#include "controls/MsgBox.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

// The nine headers are added only if the list has none. Rows 1 to rows are added with every row
// ticked; row 75 gets year 1950 + 75 % 70 = 1955, runtime 80 + 75 % 90 = 155 and "Studio 35".
void fill(ListView* list, int rows)
{
    const char* headers[] = {"ID", "Title", " Year", "Genre", "Cast", "Director", "Runtime", "MPAA Rating", "Studio"};
    if (list->columnHeaders().Count() == 0)
        for (const char* h : headers)
            list->columnHeaders().Add(QString::fromLatin1(h));
    list->listItems().Clear();
    for (int r = 1; r <= rows; ++r) {
        ListItem item = list->listItems().Add(QString::number(r));
        item.setSubItem(1, QStringLiteral("Movie number %1 of the collection").arg(r));
        item.setSubItem(2, QStringLiteral("%1").arg(1950 + r % 70));
        item.setSubItem(3, QStringLiteral("Drama"));
        item.setSubItem(4, QStringLiteral("First Actor, Second Actor, Third Actor"));
        item.setSubItem(5, QStringLiteral("Some Director"));
        item.setSubItem(6, QString::number(80 + r % 90));
        item.setSubItem(7, QStringLiteral("PG-13"));
        item.setSubItem(8, QStringLiteral("Studio %1").arg(r % 40));
        item.setChecked(true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int clipboardRows = 100000, calcRows = 10000;
    bool calc = true, userOffice = false;
    const QStringList args = app.arguments();
    // Unknown arguments are ignored; a count option followed by no value is skipped.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--rows-clipboard" && i + 1 < args.size())
            clipboardRows = args[++i].toInt();
        else if (args[i] == "--rows-calc" && i + 1 < args.size())
            calcRows = args[++i].toInt();
        else if (args[i] == "--no-calc")
            calc = false;
        else if (args[i] == "--user-office")
            userOffice = true;
    }

    QElapsedTimer clock;
    qint64 boxAt = -1;
    // Records when the first box appeared; a box during a calc run marks that run as failed.
    MsgBox::setAnswerer([&](const MsgBox::Box& box) {
        if (boxAt < 0)
            boxAt = clock.elapsed();
        std::printf("  box: %s\n", qPrintable(box.text.left(60).replace('\r', ' ')));
        return MsgBox::vbOK;
    });
    // The moment the text is on the system clipboard.
    qint64 setAt = -1;
    // The setter records the moment the text reaches the clipboard, measured from the click.
    Clipboard::setBackend({[] { QGuiApplication::clipboard()->clear(); },
                           [&](const QString& text) {
                               QGuiApplication::clipboard()->setText(text);
                               setAt = clock.elapsed();
                               std::printf("  clipboard: %lld characters\n", qlonglong(text.size()));
                           },
                           {}});

    Form1 form;
    fill(form.ListView1, clipboardRows);
    // setAt stays -1 and is printed as such if the clipboard is never set during a run.
    for (int run = 1; run <= 3; ++run) {
        setAt = boxAt = -1;
        clock.start();
        form.PushButton2_Click();
        std::printf("clipboard, %d ticked movies, run %d: %lld ms click to clipboard set\n", clipboardRows, run,
                    setAt);
    }
    // An empty backend is set back before the office part runs.
    Clipboard::setBackend({});

    if (!calc)
        return 0;
    QTemporaryDir profile;
    // Unless --user-office is given, the office runs headless with a profile in a temporary
    // folder.
    if (!userOffice) {
        CalcOffice::Settings s;
        s.headless = true;
        s.userInstallation = QUrl::fromLocalFile(profile.path()).toString();
        CalcOffice::setSettings(s);
    }
    clock.start();
    if (!CalcOffice::createApplication()) {
        std::printf("calc: the office could not be reached\n");
        return 1;
    }
    std::printf("calc: office up in %lld ms\n", clock.elapsed());
    fill(form.ListView1, calcRows);
    for (int run = 1; run <= 2; ++run) {
        boxAt = -1;
        clock.start();
        form.PushButton3_Click();
        const qint64 ms = clock.elapsed();
        std::printf("calc, %d ticked movies, run %d: %lld ms click to end%s\n", calcRows, run, ms,
                    boxAt >= 0 ? " (failed)" : "");
    }
    // Reads cell (calcRows + 1, 2), which the output reports as the last row.
    const CalcOffice::CellContent last = CalcOffice::readCell(calcRows + 1, 2);
    std::printf("calc: last row reads \"%s\"\n", qPrintable(last.text));
    // Only the office this program started with its own profile is terminated.
    if (!userOffice)
        CalcOffice::terminate();
    return 0;
}
