// Copy Movies To Clipboard's text over any list: one line per ticked row,
// each ending in CR LF; every line has all the columns, each cell but the
// last padded with spaces to the widest cell of its column over all rows, so
// the columns line up; no line ends in a space; the clipboard is not touched
// when the list has no rows.
//
// Input: a byte for the number of columns (1 to 9), then rows separated by
// 0x1E, each a tick byte (odd: ticked) and its cells separated by 0x1F, UTF-8.
// The first column holds digits, as the main list's ID column does; TAB, CR
// and LF in the cells are turned into '~', as the text gives them no meaning
// of their own.
#include "Fail.h"
#include "export/Exports.h"
#include "list/ListView.h"
#include "services/Clipboard.h"
#include "store/base/RuntimeError.h"

#include <QApplication>

#include <cstdint>
#include <vector>

namespace {

QString clean(QString s)
{
    return s.replace(u'\t', u'~').replace(u'\r', u'~').replace(u'\n', u'~');
}

QString digits(const QString& s)
{
    QString out;
    for (const QChar c : s)
        out += QChar(char16_t('0' + c.unicode() % 10));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int columns = 1 + data[0] % 9;
    struct Row
    {
        bool ticked = false;
        QStringList cells;
    };
    std::vector<Row> rows;
    size_t i = 1;
    while (i < size && rows.size() < 200) {
        Row row;
        row.ticked = data[i++] & 1;
        size_t start = i;
        for (; i <= size; ++i) {
            if (i == size || data[i] == 0x1E || data[i] == 0x1F) {
                QString cell = clean(QString::fromUtf8(reinterpret_cast<const char*>(data) + start, qsizetype(i - start)));
                if (row.cells.isEmpty())
                    cell = digits(cell);
                if (row.cells.size() < columns)
                    row.cells << cell;
                start = i + 1;
                if (i == size || data[i] == 0x1E) {
                    ++i;
                    break;
                }
            }
        }
        row.cells.resize(columns);
        rows.push_back(row);
    }

    ListView list;
    for (int c = 0; c < columns; ++c)
        list.columnHeaders().Add(QStringLiteral("Column %1").arg(c + 1));
    for (const Row& row : rows) {
        ListItem item = list.listItems().Add(row.cells[0]);
        for (int c = 1; c < columns; ++c)
            item.setSubItem(c, row.cells[c]);
        item.setChecked(row.ticked);
    }

    bool touched = false;
    QString text = QStringLiteral("held before");
    Clipboard::setBackend({[&] { touched = true; text.clear(); }, [&](const QString& t) { touched = true; text = t; },
                           [&] { return text; }});
    try {
        Export::CopyCheckedToClipboard(&list);
    } catch (const RuntimeError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fail("the copy failed");
    }
    Clipboard::setBackend({});

    if (rows.empty()) {
        if (touched || text != QLatin1String("held before"))
            fail("an empty list touched the clipboard");
        return 0;
    }
    std::vector<qsizetype> widths(size_t(columns), 0);
    std::vector<const Row*> ticked;
    for (const Row& row : rows) {
        for (int c = 0; c < columns; ++c)
            widths[size_t(c)] = std::max(widths[size_t(c)], row.cells[c].size());
        if (row.ticked)
            ticked.push_back(&row);
    }
    if (!ticked.empty() && !text.endsWith(QLatin1String("\r\n")))
        fail("the text does not end with CR LF");
    if (ticked.empty() && !text.isEmpty())
        fail("nothing ticked, yet text");
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    if (size_t(lines.size()) != ticked.size())
        fail("not one line per ticked row");
    for (size_t l = 0; l < ticked.size(); ++l) {
        const QString& line = lines[qsizetype(l)];
        if (line.endsWith(QLatin1Char(' ')))
            fail("a line ends in a space");
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            fail("a line break inside a line");
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != columns)
            fail("a line does not have every column");
        for (int c = 0; c + 1 < columns; ++c) {
            const QString& cell = ticked[l]->cells[c];
            if (fields[c].size() != widths[size_t(c)])
                fail("a column is not aligned");
            if (!fields[c].startsWith(cell) || fields[c].mid(cell.size()).count(QLatin1Char(' ')) != fields[c].size() - cell.size())
                fail("a cell is not its text and spaces");
        }
        QString last = ticked[l]->cells[columns - 1];
        while (last.endsWith(QLatin1Char(' ')))
            last.chop(1);
        if (fields[columns - 1] != last)
            fail("the last cell is not its text without trailing spaces");
    }
    return 0;
}
