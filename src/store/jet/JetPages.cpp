/*
 * Checks a Jet file's page structure against the bytes libmdb loads, refusing anything
 * inconsistent with an Unreadable built by damaged. Pages reads numbered pages into libmdb's
 * alternate page buffer, splits a page into row slots, follows a table's definition chain to its
 * usage map, lists the data pages the map marks and counts their live rows. checkRows then cracks
 * each live row into field places with crackRow and follows every non-null Memo or OLE value
 * through its long-value rows. Page numbers are checked against the file's page count and chains
 * against loops.
 */
#include "store/jet/JetPages.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <set>

namespace Jet {

namespace {

// The low 13 bits of a slot word give the row's start on the page; the top two bits are the flags
// below.
constexpr int offsetMask = 0x1fff;
constexpr quint16 deletedFlag = 0x4000;
constexpr quint16 elsewhereFlag = 0x8000;

constexpr unsigned char dataPage = 0x01;
constexpr unsigned char definitionPage = 0x02;
constexpr unsigned char usageBitmapPage = 0x05;

// Jet numbers are little-endian whatever the machine.
quint16 u16(const unsigned char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const unsigned char* p)
{
    return qFromLittleEndian<quint32>(p);
}

constexpr int longValueHeader = 12; // length and flags, then where the value is

} // namespace

Unreadable damaged(const QString& what)
{
    return Unreadable(QStringLiteral("the Jet file is damaged: %1").arg(what));
}

Pages::Pages(MdbHandle* mdb, quint32 count)
    : m_mdb(mdb), m_count(count), m_pageSize(int(mdb->fmt->pg_size)),
      m_rowCountOffset(mdb->fmt->row_count_offset)
{
}

// Returns libmdb's shared alternate page buffer, so the pointer is valid only until the next read;
// callers that read again while still using a page copy it first.
const unsigned char* Pages::read(quint32 number, const QString& what)
{
    if (number >= m_count)
        throw damaged(QStringLiteral("%1 points beyond the end of the file").arg(what));
    // A short read counts as damage, not as the end of the file.
    if (mdb_read_alt_pg(m_mdb, number) != m_pageSize)
        throw damaged(QStringLiteral("%1 cannot be read").arg(what));
    return m_mdb->alt_pg_buf;
}

std::vector<Slot> Pages::rowSlots(const unsigned char* page, const QString& what) const
{
    // Slots follow the row count, two bytes each; rows fill the page from its end downwards, so
    // each row ends where the one before it starts. E.g. with 4096-byte pages and slots 4000 then
    // 3900, the rows are [4000, 4096) and [3900, 4000).
    const int rows = u16(page + m_rowCountOffset);
    const int slotsEnd = m_rowCountOffset + 2 + 2 * rows;
    if (slotsEnd > m_pageSize)
        throw damaged(QStringLiteral("%1 says it holds more rows than fit on it").arg(what));
    std::vector<Slot> out(static_cast<size_t>(rows));
    int end = m_pageSize;
    for (int i = 0; i < rows; ++i) {
        const quint16 word = u16(page + m_rowCountOffset + 2 + 2 * i);
        Slot& s = out[size_t(i)];
        s.start = word & offsetMask;
        s.end = end;
        s.deleted = word & deletedFlag;
        s.elsewhere = word & elsewhereFlag;
        // A row may not overlap the slot table nor start after the previous row's start, which
        // keeps every slice inside the page.
        if (s.start < slotsEnd || s.start > s.end)
            throw damaged(QStringLiteral("%1 has a row out of place").arg(what));
        end = s.start;
    }
    return out;
}

// Follows the definition chain only to make sure it ends and holds definition pages; the page list
// and row count come from the first page's usage map.
TablePages Pages::checkTable(quint32 definition, const QString& what)
{
    // The definition, continued on further pages.
    const QString definitionWords = QStringLiteral("the definition of %1").arg(what);
    std::set<quint32> seen;
    TablePages table;
    for (quint32 pg = definition; pg != 0;) {
        if (!seen.insert(pg).second)
            throw damaged(QStringLiteral("%1 goes round in a loop").arg(definitionWords));
        const unsigned char* page = read(pg, definitionWords);
        if (page[0] != definitionPage)
            throw damaged(QStringLiteral("%1 is not where it should be").arg(definitionWords));
        // The next link is taken before checkPagesOf, whose reads overwrite the buffer page points
        // into.
        const quint32 next = u32(page + 4);
        if (pg == definition)
            table = checkPagesOf(definition, u32(page + m_mdb->fmt->tab_usage_map_offset), what);
        pg = next;
    }
    return table;
}

TablePages Pages::checkPagesOf(quint32 definition, quint32 mapPgRow, const QString& what)
{
    // The list of the table's pages, kept as a row of a data page.
    const QString mapWords = QStringLiteral("the list of pages of %1").arg(what);
    // mapPgRow holds a page number above its low byte and a row index in it; e.g. 0x1203 is row 3
    // of page 0x12.
    const unsigned char* mapPage = read(mapPgRow >> 8, mapWords);
    if (mapPage[0] != dataPage)
        throw damaged(QStringLiteral("%1 is not where it should be").arg(mapWords));
    const std::vector<Slot> mapRows = rowSlots(mapPage, mapWords);
    const size_t row = mapPgRow & 0xff;
    if (row >= mapRows.size() || mapRows[row].deleted || mapRows[row].elsewhere)
        throw damaged(QStringLiteral("%1 is not where it should be").arg(mapWords));
    // Copied because mappedPages may read bitmap pages into the same buffer.
    const QByteArray map(reinterpret_cast<const char*>(mapPage) + mapRows[row].start,
                         mapRows[row].end - mapRows[row].start);
    TablePages table;
    table.pages = mappedPages(map, mapWords);
    const QString pageWords = QStringLiteral("a page of %1").arg(what);
    for (const quint32 data : table.pages) {
        const unsigned char* bytes = read(data, pageWords);
        // Each data page must name this table's definition page at byte 4 as its owner.
        if (bytes[0] != dataPage || u32(bytes + 4) != definition)
            throw damaged(QStringLiteral("%1 holds something else").arg(pageWords));
        for (const Slot& s : rowSlots(bytes, pageWords))
            table.rows += s.deleted ? 0 : 1;
    }
    return table;
}

void Pages::checkRows(const TablePages& table, const std::vector<ColumnPlace>& columns, unsigned varColumns,
                      bool jet3, const QString& what)
{
    const QString pageWords = QStringLiteral("a page of %1").arg(what);
    std::vector<unsigned char> page(size_t(m_pageSize), 0);
    for (const quint32 data : table.pages) {
        // Kept apart: long values are read into the page buffer.
        std::memcpy(page.data(), read(data, pageWords), page.size());
        for (const Slot& slot : rowSlots(page.data(), pageWords)) {
            if (slot.deleted || slot.elsewhere)
                continue;
            const std::vector<Field> fields = crackRow(page.data(), slot, jet3, columns, varColumns, what);
            for (size_t c = 0; c < columns.size(); ++c) {
                // Only long values are followed; their header in the row points to further pages,
                // which the buffer copy keeps from overwriting this row.
                if (columns[c].longValue && !fields[c].null)
                    longValue(page.data() + fields[c].start, fields[c].size);
            }
        }
    }
}

std::vector<quint32> Pages::mappedPages(const QByteArray& map, const QString& what)
{
    // The way libmdb walks it: type 0, a first page and a bitmap of the pages
    // from there; type 1, the pages of bitmaps that each cover a stretch of
    // the file. Page 0 is never a table's.
    if (map.size() < 5)
        throw damaged(QStringLiteral("%1 is cut short").arg(what));
    const auto* bytes = reinterpret_cast<const unsigned char*>(map.constData());
    std::vector<quint32> out;
    // Page 0 is skipped silently; any other page past the file's end is damage.
    auto mark = [&](quint64 pg) {
        if (pg == 0)
            return;
        if (pg >= m_count)
            throw damaged(QStringLiteral("%1 points beyond the end of the file").arg(what));
        out.push_back(quint32(pg));
    };
    if (bytes[0] == 0) {
        const quint64 first = u32(bytes + 1);
        // Type 0: bit i of the bytes after the first five marks page first + i; e.g. first 100 and
        // byte 0x05 at offset 5 mark pages 100 and 102.
        for (qsizetype i = 0; i < (map.size() - 5) * 8; ++i) {
            if (bytes[5 + i / 8] & (1 << (i % 8)))
                mark(first + quint64(i));
        }
    } else if (bytes[0] == 1) {
        // Type 1: entry b names a bitmap page whose bits after its 4-byte header cover pages from
        // b times this count; with 4096-byte pages that is 32736 pages each.
        const quint64 perBitmap = quint64(m_pageSize - 4) * 8;
        const qsizetype bitmaps = (map.size() - 1) / 4;
        for (qsizetype b = 0; b < bitmaps; ++b) {
            const quint32 bitmapPage = u32(bytes + 1 + 4 * b);
            // A zero entry means no bitmap for that stretch.
            if (bitmapPage == 0)
                continue;
            const unsigned char* page = read(bitmapPage, what);
            if (page[0] != usageBitmapPage)
                throw damaged(QStringLiteral("%1 is not where it should be").arg(what));
            const unsigned char* bitmap = page + 4;
            for (quint64 i = 0; i < perBitmap; ++i) {
                if (bitmap[i / 8] & (1 << (i % 8)))
                    mark(quint64(b) * perBitmap + i);
            }
        }
    } else {
        throw damaged(QStringLiteral("%1 is of an unknown kind").arg(what));
    }
    return out;
}

// Returns a copy of one row of a long-value page, which must be a data page tagged LVAL at byte 4;
// pgRow is split like the usage map's pointer.
QByteArray Pages::longValueRow(quint32 pgRow)
{
    const QString what = QStringLiteral("a Memo value");
    const unsigned char* page = read(pgRow >> 8, what);
    if (page[0] != dataPage || std::memcmp(page + 4, "LVAL", 4) != 0)
        throw damaged(QStringLiteral("a Memo value points to a page that holds something else"));
    const std::vector<Slot> rows = rowSlots(page, QStringLiteral("a page of Memo values"));
    const size_t row = pgRow & 0xff;
    if (row >= rows.size() || rows[row].deleted || rows[row].elsewhere)
        throw damaged(QStringLiteral("a Memo value points to a part that is not there"));
    return QByteArray(reinterpret_cast<const char*>(page) + rows[row].start, rows[row].end - rows[row].start);
}

// The first word holds the length in its low 30 bits: with the top bit set the value follows the
// 12-byte header in the row itself; with the next bit it fills one row elsewhere; with neither it
// is a chain of rows, each starting with the 4-byte pointer to the next.
QByteArray Pages::longValue(const unsigned char* value, int size)
{
    if (size < longValueHeader)
        throw damaged(QStringLiteral("a Memo value is too short"));
    const quint32 word = qFromLittleEndian<quint32>(value);
    const quint32 length = word & 0x3fffffff;
    quint32 pgRow = qFromLittleEndian<quint32>(value + 4);
    if (word & 0x80000000u) {
        if (quint32(size - longValueHeader) != length)
            throw damaged(QStringLiteral("a Memo value kept in its row does not fit there"));
        return QByteArray(reinterpret_cast<const char*>(value + longValueHeader), size - longValueHeader);
    }
    const bool onePage = word & 0x40000000u;
    // Any other high bits mark a form this code does not read.
    if (!onePage && (word & 0xff000000u))
        throw damaged(QStringLiteral("a Memo value of an unknown kind"));
    if (onePage) {
        const QByteArray bytes = longValueRow(pgRow);
        if (quint32(bytes.size()) != length)
            throw damaged(QStringLiteral("a Memo value is not the length it says"));
        return bytes;
    }
    QByteArray bytes;
    std::set<quint32> visited;
    do {
        // A chain that comes back to a page it has been on never ends.
        if (!visited.insert(pgRow).second)
            throw damaged(QStringLiteral("a Memo value's pages form a loop"));
        const QByteArray part = longValueRow(pgRow);
        if (part.size() < 4)
            throw damaged(QStringLiteral("a Memo value's page cannot be read"));
        bytes.append(part.constData() + 4, part.size() - 4);
        // Checked after each part so that an overlong chain is refused before all of it is read.
        if (quint32(bytes.size()) > length)
            throw damaged(QStringLiteral("a Memo value is longer than it says"));
        pgRow = qFromLittleEndian<quint32>(part.constData());
    } while (pgRow != 0);
    if (quint32(bytes.size()) != length)
        throw damaged(QStringLiteral("a Memo value is shorter than it says"));
    return bytes;
}

// Copies libmdb's column definitions into ColumnPlace, marking Memo and OLE columns as long
// values, after checking each variable column's number lies below the table's variable count.
std::vector<ColumnPlace> placesOf(MdbTableDef* table, const QString& what)
{
    std::vector<ColumnPlace> out(table->num_cols);
    for (unsigned i = 0; i < table->num_cols; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, i));
        if (col->col_num < 0 || (!col->is_fixed && col->var_col_num >= table->num_var_cols))
            throw damaged(QStringLiteral("the column %1 of %2 is out of place").arg(QString::fromUtf8(col->name), what));
        out[i] = {col->col_num, bool(col->is_fixed), col->fixed_offset, col->col_size, col->var_col_num,
                  col->col_type == MDB_MEMO || col->col_type == MDB_OLE};
    }
    return out;
}

std::vector<Field> crackRow(const unsigned char* page, const Slot& row, bool jet3,
                            const std::vector<ColumnPlace>& columns, unsigned varColumns, const QString& what)
{
    const QString aRow = QStringLiteral("a row of %1 is out of place").arg(what);
    // Laid out as libmdb reads it: the number of columns first; at the end
    // the null mask, before it the number of variable-length values and
    // their offsets from the row's start (Jet 3: one byte each, with a table
    // of the places where they pass another 256), the last one where they end.
    const int countSize = jet3 ? 1 : 2;
    const int start = row.start, end = row.end;
    if (end - start < countSize + 1)
        throw damaged(aRow);
    // Jet 3 stores the column count in one byte, later versions in two.
    const int rowColumns = jet3 ? page[start] : u16(page + start);
    // The null mask has one bit per column, rounded up to whole bytes at the row's end; e.g. 10
    // columns take 2 bytes.
    const int maskSize = (rowColumns + 7) / 8;
    const int maskAt = end - maskSize;
    if (maskAt < start + countSize)
        throw damaged(aRow);
    int rowVar = 0;
    int dataEnd = maskAt; // where the values end and the row's tables begin
    std::vector<int> offsets;
    if (varColumns > 0) {
        if (jet3) {
            const int last = end - 1;
            if (maskAt - 1 < start + countSize)
                throw damaged(aRow);
            rowVar = page[maskAt - 1];
            // Jet 3 offsets are one byte, so a longer row keeps a table of jumps, one per 256-byte
            // boundary, just before the null mask; e.g. a 600-byte row starts at 2, dropped by one
            // when the data before the offsets ends short of the last boundary.
            int jumps = (end - start - 1) / 256;
            const int at = last - maskSize - jumps - 1;
            if (at - start - rowVar < countSize)
                throw damaged(aRow);
            if ((at - start - rowVar) / 256 < jumps)
                --jumps;
            offsets.resize(size_t(rowVar) + 1);
            for (int i = 0, used = 0; i <= rowVar; ++i) {
                // used rises each time i reaches the index a jump entry records, and each adds
                // 256; e.g. offset byte 0x10 after one jump gives 272.
                while (used < jumps && i == page[last - maskSize - used - 1])
                    ++used;
                offsets[size_t(i)] = page[at - i] + used * 256;
            }
            dataEnd = at - rowVar;
        } else {
            if (maskAt - 2 < start + countSize)
                throw damaged(aRow);
            rowVar = u16(page + maskAt - 2);
            // Jet 4 keeps the variable count in two bytes before the mask and rowVar + 1 two-byte
            // offsets before that, the last marking where the values end.
            dataEnd = maskAt - 2 - 2 * (rowVar + 1);
            if (dataEnd < start + countSize)
                throw damaged(aRow);
            offsets.resize(size_t(rowVar) + 1);
            for (int i = 0; i <= rowVar; ++i)
                offsets[size_t(i)] = u16(page + maskAt - 4 - 2 * i);
        }
        // Offsets count from the row's start, so none may fall inside the column count, nor may
        // they decrease or pass the row's tables.
        if (rowVar > rowColumns || offsets[0] < countSize)
            throw damaged(aRow);
        for (int i = 0; i < rowVar; ++i) {
            if (offsets[size_t(i)] > offsets[size_t(i) + 1])
                throw damaged(QStringLiteral("a row of %1 has its values out of order").arg(what));
        }
        if (start + offsets[size_t(rowVar)] > dataEnd)
            throw damaged(QStringLiteral("a value of %1 runs past the end of its row").arg(what));
    }
    // Fixed values end where the first variable value begins, or at the tables when the row has
    // none.
    const int fixedEnd = rowVar > 0 ? start + offsets[0] : dataEnd;
    // Only rowColumns - rowVar fixed columns have a place in this row; fixed columns beyond that
    // get none.
    int fixedLeft = rowColumns - rowVar;
    std::vector<Field> fields(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnPlace& c = columns[i];
        Field& f = fields[i];
        const bool inRow = c.number < rowColumns;
        // A clear bit in the null mask means Null, and a column beyond the row's count is always
        // Null.
        f.null = !inRow || !(page[maskAt + c.number / 8] & (1 << (c.number % 8)));
        if (c.fixed && fixedLeft > 0) {
            --fixedLeft;
            f.start = start + countSize + c.fixedOffset;
            f.size = c.size;
            if (c.fixedOffset < 0 || f.start + f.size > fixedEnd)
                throw damaged(QStringLiteral("a value of %1 runs past the end of its place").arg(what));
        } else if (!c.fixed && int(c.varNumber) < rowVar) {
            f.start = start + offsets[c.varNumber];
            f.size = offsets[c.varNumber + 1] - offsets[c.varNumber];
            // A Null takes no room.
            if (f.null && f.size != 0)
                throw damaged(QStringLiteral("a row of %1 marks a value Null that is there").arg(what));
        } else if (!f.null) {
            // A non-null column with neither a fixed nor a variable place cannot be read.
            throw damaged(QStringLiteral("a row of %1 has no place for a value it holds").arg(what));
        }
        if (f.null) {
            // A Null field is reported with start and size 0, whatever place it had.
            f.start = 0;
            f.size = 0;
        }
    }
    return fields;
}

} // namespace Jet
