#include "list/ListRows.h"
#include "store/base/RuntimeError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

inline size_t lengthSize(size_t length)
{
    size_t n = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++n;
    }
    return n;
}

inline char* putLength(char* p, size_t length)
{
    while (length >= 0x80) {
        *p++ = char((length & 0x7F) | 0x80);
        length >>= 7;
    }
    *p++ = char(length);
    return p;
}

inline const char* getLength(const char* p, size_t& length)
{
    length = 0;
    int shift = 0;
    for (;;) {
        const auto b = static_cast<unsigned char>(*p++);
        length |= size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return p;
        shift += 7;
    }
}

// Writes a cell at p; returns where the next one begins.
inline char* putCell(char* p, QByteArrayView text)
{
    p = putLength(p, size_t(text.size()));
    if (!text.isEmpty())
        std::memcpy(p, text.data(), size_t(text.size()));
    return p + text.size();
}

// Where the cell `cells` cells after the one at p begins.
inline const char* skipCells(const char* p, int cells)
{
    for (int i = 0; i < cells; ++i) {
        size_t length;
        p = getLength(p, length) + length;
    }
    return p;
}

} // namespace

ListRows::ListRows(int columns, size_t blockBytes) : m_columns(std::max(1, columns)), m_blockBytes(blockBytes) {}

const char* ListRows::recordStart(int row) const
{
    const uint64_t at = m_rows[size_t(row)];
    return m_blocks[size_t(at >> 32)].data.get() + (at & 0xFFFFFFFFu);
}

// Space for a record of `bytes` at the end of the last block, or of a new one
// when it does not fit there; the row is pointed at it.
char* ListRows::reserve(int row, size_t bytes)
{
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < bytes) {
        if (bytes > 0xFFFFFFFFu)
            throw Err::outOfMemory();
        Block block;
        block.size = std::max(m_blockBytes, bytes);
        // Zeros, which are empty cells; calloc leaves pages fresh from the
        // system untouched until a record takes them.
        block.data.reset(static_cast<char*>(std::calloc(block.size, 1)));
        if (!block.data)
            throw std::bad_alloc();
        m_blocks.push_back(std::move(block));
    }
    Block& last = m_blocks.back();
    m_rows[size_t(row)] = (uint64_t(m_blocks.size() - 1) << 32) | uint64_t(last.used);
    char* p = last.data.get() + last.used;
    last.used += bytes;
    return p;
}

int ListRows::append(QByteArrayView first)
{
    const int row = count();
    m_rows.push_back(0);
    try {
        // Every cell empty (the zeros of unused space), then the first one
        // written as any other.
        reserve(row, size_t(m_columns));
        m_tailRow = row;
        m_tailColumn = 0;
        m_tailOffset = m_blocks.back().used - size_t(m_columns);
        set(row, 0, first);
    } catch (...) {
        m_rows.pop_back();
        m_tailRow = -1;
        throw;
    }
    return row;
}

void ListRows::set(int row, int column, QByteArrayView text)
{
    const size_t cellBytes = lengthSize(size_t(text.size())) + size_t(text.size());
    if (row == m_tailRow && column >= m_tailColumn) {
        // In order: from the next cell on, every cell is empty, a zero byte
        // each, and so is the unused space after them. With room, the record
        // grows where it is, over those only.
        Block& last = m_blocks.back();
        const size_t begin = m_tailOffset + size_t(column - m_tailColumn);
        const size_t rest = size_t(m_columns - column - 1);
        if (last.size - begin >= cellBytes + rest) {
            putCell(last.data.get() + begin, text);
            last.used = begin + cellBytes + rest;
            m_tailColumn = column + 1;
            m_tailOffset = begin + cellBytes;
            return;
        }
    }
    copyToEnd(row, column, text, cellBytes);
}

// The row's record, with the new cell, copied to the end of the last block.
void ListRows::copyToEnd(int row, int column, QByteArrayView text, size_t cellBytes)
{
    const uint64_t at = m_rows[size_t(row)];
    const char* base = m_blocks[size_t(at >> 32)].data.get();
    const char* start = base + (at & 0xFFFFFFFFu);
    const char* cell = skipCells(start, column);
    const char* after = skipCells(cell, 1);
    const char* end = skipCells(after, m_columns - column - 1);
    const size_t head = size_t(cell - start);
    const size_t rest = size_t(end - after);
    char* out = reserve(row, head + cellBytes + rest); // never moves bytes already written
    std::memcpy(out, start, head);
    std::memcpy(putCell(out + head, text), after, rest);
    // The copy now ends the last block: it is the record to fill in order
    // if every cell after this one is empty.
    if (rest == size_t(m_columns - column - 1)) {
        m_tailRow = row;
        m_tailColumn = column + 1;
        m_tailOffset = size_t(out + head + cellBytes - m_blocks.back().data.get());
    } else {
        m_tailRow = -1;
    }
}

QByteArrayView ListRows::cell(int row, int column) const
{
    size_t length;
    const char* p = getLength(skipCells(recordStart(row), column), length);
    return QByteArrayView(p, qsizetype(length));
}

void ListRows::setColumns(int columns)
{
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    ListRows copy(columns, m_blockBytes);
    const int kept = std::min(columns, m_columns);
    for (int r = 0; r < count(); ++r) {
        copy.append(cell(r, 0));
        for (int c = 1; c < kept; ++c)
            copy.set(r, c, cell(r, c));
    }
    *this = std::move(copy);
}

void ListRows::clear()
{
    m_blocks.clear();
    m_rows = {};
    m_tailRow = -1;
}

size_t ListRows::bytesHeld() const
{
    size_t bytes = 0;
    for (const Block& b : m_blocks)
        bytes += b.size;
    return bytes;
}
