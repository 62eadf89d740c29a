#include "export/Exports.h"
#include "export/ListWatch.h"
#include "export/Yield.h"
#include "services/Clipboard.h"
#include "list/ListView.h"
#include "store/base/RuntimeError.h"
#include "store/base/Utf8.h"

#include <cstdint>
#include <vector>

namespace {

// Length in UTF-16 code units of valid UTF-8 text, without converting it.
int utf16Length(QByteArrayView utf8)
{
    int n = 0;
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        n += (b & 0xC0) != 0x80; // one per character...
        n += b >= 0xF0;          // ...and a second for a surrogate pair
    }
    return n;
}

// The cells of one list, read through row handles taken when the copy
// began, so a copy never mixes the texts of two fillings.
class Cells
{
public:
    explicit Cells(ListView* view) : m_list(view)
    {
        const int rows = view->listItems().Count();
        m_rows.reserve(size_t(rows));
        for (int r = 1; r <= rows; ++r)
            m_rows.push_back(view->listItems()(r));
    }

    int rowCount() const { return int(m_rows.size()); }
    int columnCount() const { return m_list().columnHeaders().Count(); }
    bool checked(int r) const { return m_rows[size_t(r - 1)].Checked(); }

    // The UTF-8 text of cell (r, c), as the list holds it.
    QByteArrayView cell(int r, int c)
    {
        const ListItem& item = m_rows[size_t(r - 1)];
        return c == 1 ? item.textUtf8() : item.subItemUtf8(c - 1);
    }

    // After the window system ran.
    void check() const { (void)m_list(); }

private:
    ListWatch m_list;
    std::vector<ListItem> m_rows;
};

} // namespace

void Export::CopyCheckedToClipboard(ListView* listView)
{
    if (!listView)
        throw Err::objectNotSet();
    if (!(listView->listItems().Count() > 0))
        return;

    Cells cells(listView);
    Yielder yield;
    const auto pump = [&] {
        if (yield())
            cells.check();
    };

    // Widths over every row, ticked or not, as 16-bit counts.
    std::vector<int16_t> widths;
    const int columns = cells.columnCount();
    for (int c = 1; c <= columns; ++c) {
        int16_t widest = 0;
        const int rows = cells.rowCount();
        for (int r = 1; r <= rows; ++r) {
            pump();
            const int length = utf16Length(cells.cell(r, c));
            if (length > widest) {
                if (length > INT16_MAX)
                    throw Err::overflow();
                widest = int16_t(length);
            }
        }
        widths.push_back(widest);
    }

    // The text, built as UTF-8 and turned into text once at the end.
    QByteArray text;
    const int rows = cells.rowCount();
    for (int r = 1; r <= rows; ++r) {
        pump();
        if (!cells.checked(r))
            continue;
        const int n = cells.columnCount();
        for (int c = 1; c <= n; ++c) {
            pump();
            const QByteArrayView t = cells.cell(r, c);
            // A column added since the widths were taken has no width.
            const int w = c <= int(widths.size()) ? widths[size_t(c - 1)] : 0;
            const int length = utf16Length(t);
            text.append(t.data(), t.size());
            if (w >= length)
                text.append(w - length, ' ');
            text.append('\t');
        }
        // The TAB after the last cell; a row without columns has none, and
        // the line before it keeps its line end.
        if (n > 0)
            text.chop(1);
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == ' ')
            --end;
        text.truncate(end);
        text.append("\r\n");
    }

    Clipboard::Clear();
    Clipboard::SetText(textFromUtf8(text));
}
