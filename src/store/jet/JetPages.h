#pragma once

// The structure of a Jet file, checked before it is believed: every page a
// table, a row or a Memo value points to lies inside the file and is of the
// kind expected, and every row's values lie inside the row in order. A file
// that fails a check is refused with what is damaged, in words a user reads.

#include "store/base/RuntimeError.h"

#include <mdbtools.h>

#include <QByteArray>
#include <QString>

#include <vector>

namespace Jet {

// What keeps a Jet file from being read, told apart from what the reader's
// callers throw; the reader names the file in it.
class Unreadable : public RuntimeError
{
public:
    using RuntimeError::RuntimeError;
};

// "the Jet file is damaged: <what>"
Unreadable damaged(const QString& what);

// Where a row is on its page: bytes [start, end), and the flags of its slot.
struct Slot
{
    int start = 0;
    int end = 0;
    bool deleted = false;
    bool elsewhere = false; // the row moved to another page (an overflow row)
};

// What a row needs to know of one of its table's columns.
struct ColumnPlace
{
    int number = 0;        // its bit in the null mask
    bool fixed = false;    // kept in the fixed part of the row
    int fixedOffset = 0;   // where in the fixed part
    int size = 0;          // its size in the fixed part
    unsigned varNumber = 0; // its place among the variable-length values
    bool longValue = false; // a Memo or an OLE object: a header that points to the value
};

// The places of the columns of a table libmdb has read the definition of
// (`what` names it); throws when a column lies outside its table.
std::vector<ColumnPlace> placesOf(MdbTableDef* table, const QString& what);

// The data pages of a table, and how many rows they hold.
struct TablePages
{
    std::vector<quint32> pages;
    quint64 rows = 0;
};

// Where one column's value lies on the page; a Null has no bytes.
struct Field
{
    bool null = true;
    int start = 0;
    int size = 0;
};

// The pages of a Jet file open in libmdb (which decodes encoded pages), each
// checked before use. The file holds `count` whole pages.
class Pages
{
public:
    Pages(MdbHandle* mdb, quint32 count);

    quint32 count() const { return m_count; }

    // The bytes of page `number`, valid until the next read; `what` names
    // what pointed there when the page lies beyond the end of the file.
    const unsigned char* read(quint32 number, const QString& what);

    // The row slots of a data page, each inside the page after the slot
    // table, each ending where the one before it begins.
    std::vector<Slot> rowSlots(const unsigned char* page, const QString& what) const;

    // Checks the table defined on page `definition` (`what` names it in the
    // user's words) before libmdb walks it: its definition's pages, its list
    // of pages, and that every page on the list is a data page of this table
    // with sound row slots.
    TablePages checkTable(quint32 definition, const QString& what);

    // Checks every row on the pages (crackRow) and every Memo value and OLE
    // object in them (longValue) before libmdb reads them.
    void checkRows(const TablePages& table, const std::vector<ColumnPlace>& columns, unsigned varColumns, bool jet3,
                   const QString& what);

    // The stored bytes of a Memo value or an OLE object whose 12-byte header
    // is at `value`: kept in the row after the header, on one long-value
    // page, or on a chain of them, each part led by where the next one is.
    // Its length is what the header says.
    QByteArray longValue(const unsigned char* value, int size);

    // The bytes of the long-value row at pgRow (page << 8 | row), as a Memo
    // value points to it: on a long-value page, a row of that page.
    QByteArray longValueRow(quint32 pgRow);

private:
    TablePages checkPagesOf(quint32 definition, quint32 mapPgRow, const QString& what);
    std::vector<quint32> mappedPages(const QByteArray& map, const QString& what);

    MdbHandle* m_mdb;
    quint32 m_count;
    int m_pageSize;
    int m_rowCountOffset;
};

// Where each column's value lies in the row at `row` of `page`, checked: the
// row holds its null mask and its table of variable-length values, those
// values lie inside the row and do not go backwards, the fixed values lie
// before them. A column the row is older than is Null. `what` names the
// table.
std::vector<Field> crackRow(const unsigned char* page, const Slot& row, bool jet3,
                            const std::vector<ColumnPlace>& columns, unsigned varColumns, const QString& what);

} // namespace Jet
