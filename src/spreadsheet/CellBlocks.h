#pragma once

// Cells written one at a time, gathered and cut into rectangular blocks, so
// that a spreadsheet takes many cells in one call.

#include "spreadsheet/SpreadsheetPlugin.h"

#include <string>
#include <vector>

namespace CalcOffice {

class CellBlocks
{
public:
    // A rectangle of cells, row by row, whose top left corner is (row,
    // column); a cell nobody wrote is left unset.
    struct Block
    {
        int row, column, rows, columns;
        std::vector<SpreadsheetPlugin::Cell> cells;
    };

    // A cell's text; the last one given to a cell is the one that stays.
    void add(int row, int column, std::u16string text);
    size_t cellCount() const { return m_cells.size(); }
    bool empty() const { return m_cells.empty(); }

    // What was gathered, in blocks of rows that follow one another; a run of
    // rows that would leave most of its rectangle unset goes a row at a time
    // instead, and within a row a stretch of neighbouring cells at a time, so
    // that no cell is written that was not given. Starts afresh.
    std::vector<Block> take();

private:
    struct Entry
    {
        int row, column, serial;
        std::u16string text;
    };
    std::vector<Entry> m_cells;
    int m_serial = 0;
};

} // namespace CalcOffice
