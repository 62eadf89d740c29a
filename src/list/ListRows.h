#pragma once

// The list's text, kept compactly: one record per row, each cell as its
// length (7 bits a byte, low bits first, the top bit saying more follow) and
// its UTF-8 bytes, records end to end in large blocks. A list of a million
// movies costs about what their text costs. 0-based throughout.
//
// A row is added with its first cell, and the list writes its other cells in
// order. Blocks start zeroed, and a zero byte is an empty cell: so a new row
// is its place at the end of the last block, and each write in order lands
// there, over empty cells and unused space only. Any other write (an earlier
// row, a cell already written, a record grown past the end of its block)
// copies the whole record, with the new cell, to the end of the last block
// and points the row at the copy.
//
// What happens to a rewritten row's old bytes: they stay where they were,
// unused, until clear() or setColumns(), and are not reclaimed. Filling rows
// in order, as the list is always filled, leaves nothing behind (at most the
// end of a block too short for the next record); and because bytes once
// written never move or change, a cell read (a view) stays valid whatever is
// written after it, until clear() or setColumns().

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class ListRows
{
public:
    explicit ListRows(int columns = 1, size_t blockBytes = size_t(4) << 20);

    int count() const { return int(m_rows.size()); }
    int columns() const { return m_columns; }
    // A new last row whose first cell holds `first` and the others nothing;
    // returns its index.
    int append(QByteArrayView first);
    void set(int row, int column, QByteArrayView text);
    QByteArrayView cell(int row, int column) const;
    // Every row keeps its cells up to the new number; new cells are empty.
    void setColumns(int columns);
    void clear();
    // What the blocks take, used or not.
    size_t bytesHeld() const;

private:
    struct Free
    {
        void operator()(char* p) const { std::free(p); }
    };
    struct Block
    {
        std::unique_ptr<char[], Free> data;
        size_t size = 0;
        size_t used = 0;
    };
    const char* recordStart(int row) const;
    char* reserve(int row, size_t bytes);
    // Out of line, so that a write in order stays short.
    Q_NEVER_INLINE void copyToEnd(int row, int column, QByteArrayView text, size_t cellBytes);

    int m_columns;
    size_t m_blockBytes;
    std::vector<Block> m_blocks;
    std::vector<uint64_t> m_rows; // block index << 32 | offset within it
    // The row whose record ends the last block while it is filled in order:
    // its next cell to write and where that cell begins in the last block;
    // from there to the record's end only empty cells.
    int m_tailRow = -1;
    int m_tailColumn = 0;
    size_t m_tailOffset = 0;
};
