/*
 * Gathers cell texts and turns them into rectangular blocks for writing: add appends each text
 * with a rising serial, and take sorts, keeps only the last text per cell, and groups the rest
 * into blocks, leaving the collector empty.
 */
#include "spreadsheet/CellBlocks.h"

#include <algorithm>

namespace CalcOffice {

void CellBlocks::add(int row, int column, std::u16string text)
{
    m_cells.push_back({row, column, m_serial++, std::move(text)});
}

std::vector<CellBlocks::Block> CellBlocks::take()
{
    // Moved out and cleared, so adds after take start from an empty list.
    std::vector<Entry> cells = std::move(m_cells);
    m_cells.clear();
    std::sort(cells.begin(), cells.end(), [](const Entry& a, const Entry& b) {
        if (a.row != b.row)
            return a.row < b.row;
        if (a.column != b.column)
            return a.column < b.column;
        // Equal cells stay in the order given, so of (1,1,"a") then (1,1,"b") the second is kept.
        return a.serial < b.serial;
    });
    // The last value given to a cell is the one that stays.
    std::vector<Entry> unique;
    unique.reserve(cells.size());
    for (Entry& e : cells) {
        if (!unique.empty() && unique.back().row == e.row && unique.back().column == e.column)
            unique.back() = std::move(e);
        else
            unique.push_back(std::move(e));
    }

    std::vector<Block> blocks;
    const auto addBlock = [&](size_t from, size_t to) { // [from, to)
        int left = unique[from].column, right = left;
        for (size_t i = from; i < to; ++i) {
            left = std::min(left, unique[i].column);
            right = std::max(right, unique[i].column);
        }
        Block b{unique[from].row, left, unique[to - 1].row - unique[from].row + 1, right - left + 1, {}};
        // Cells in the rectangle that were never given keep set false.
        b.cells.resize(size_t(b.rows) * size_t(b.columns));
        for (size_t i = from; i < to; ++i) {
            auto& cell = b.cells[size_t(unique[i].row - b.row) * size_t(b.columns) + size_t(unique[i].column - left)];
            cell.text = std::move(unique[i].text);
            cell.set = true;
        }
        blocks.push_back(std::move(b));
    };
    size_t start = 0;
    while (start < unique.size()) {
        // A run of rows that follow one another.
        size_t end = start + 1;
        while (end < unique.size()
               && (unique[end].row == unique[end - 1].row || unique[end].row == unique[end - 1].row + 1))
            ++end;
        int left = unique[start].column, right = left;
        for (size_t i = start; i < end; ++i) {
            left = std::min(left, unique[i].column);
            right = std::max(right, unique[i].column);
        }
        const size_t area = size_t(unique[end - 1].row - unique[start].row + 1) * size_t(right - left + 1);
        // Dense enough for one rectangle: 12 cells filling rows 1–3, columns 1–4 give area 12 ≤
        // 2·12+16 = 40; cells (1,1) and (2,100) give area 200 > 20 and split.
        if (area <= 2 * (end - start) + 16) {
            addBlock(start, end);
        } else {
            // Sparse: a block per row, and within a row per stretch of
            // neighbouring cells.
            size_t i = start;
            while (i < end) {
                size_t j = i + 1;
                // A stretch ends at a new row or at a gap between columns.
                while (j < end && unique[j].row == unique[i].row && unique[j].column == unique[j - 1].column + 1)
                    ++j;
                addBlock(i, j);
                i = j;
            }
        }
        start = end;
    }
    return blocks;
}

} // namespace CalcOffice
