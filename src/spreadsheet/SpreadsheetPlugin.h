#pragma once

// The boundary between the program and the spreadsheet plugin
// (src/spreadsheet/calc), which talks to LibreOffice over UNO. The plugin is
// loaded at run time so that the program needs none of LibreOffice's
// libraries to start; it exports one C function that returns its session.
//
// Every call blocks until LibreOffice answers, which can be forever when it
// hangs: the program calls the session from a worker thread only (see
// CalcOffice.h), one call at a time. Calls return false and fill `error` on
// failure; they never throw. What tests read back goes through
// SpreadsheetInspection.h.

#include <string>
#include <vector>

namespace SpreadsheetPlugin {

constexpr int kVersion = 3;
constexpr const char* kEntryPoint = "cinedex_spreadsheet_session";

struct Options
{
    std::string soffice;           // the office program to start
    std::string pipeName;          // a pipe of our own for --accept
    std::string userInstallation;  // a file URL; empty: the user's own profile
    bool headless = false;         // no window at all (tests, benchmark)
    int startTimeoutMs = 30000;    // how long the office may take to answer
};

// One cell of a block: text, or nothing (leave the cell alone).
struct Cell
{
    std::u16string text;
    bool set = false;
};

// The rectangles of a block that hold every set cell and no unset one: the
// whole block when every cell is set, else each row's stretches of
// neighbouring set cells. f(row, column, rows, columns), 0-based in the block.
template<class F>
void forEachSetRectangle(int rows, int columns, const std::vector<Cell>& cells, F&& f)
{
    bool all = true;
    for (const Cell& cell : cells)
        all = all && cell.set;
    if (all)
        return f(0, 0, rows, columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0, end = 0; c < columns; c = end + 1) {
            for (end = c; end < columns && cells[size_t(r) * size_t(columns) + size_t(end)].set;)
                ++end;
            if (end > c)
                f(r, c, 1, end - c);
        }
    }
}

class Session
{
public:
    virtual int version() const { return kVersion; }

    // Starts the office, or joins one already running, and connects to it.
    // A connection that is still alive is kept.
    virtual bool connect(const Options& options, std::string& error) = 0;

    // A new, empty spreadsheet document; its number, or 0.
    virtual int newDocument(std::string& error) = 0;
    virtual bool show(int document, std::string& error) = 0;

    // Writes a block of rows x columns cells, row by row, whose top left
    // corner is (row, column), 1-based, into the document's active sheet.
    // Texts are stored as text cells, never read as numbers or formulas.
    virtual bool writeBlock(int document, int row, int column, int rows, int columns,
                            const std::vector<Cell>& cells, std::string& error) = 0;

    // Gives the used columns of the active sheet their optimal widths.
    virtual bool autofit(int document, std::string& error) = 0;

    // Drops the program's reference; the document stays open.
    virtual void release(int document) = 0;

    // Closes the connection (the office and its documents stay).
    virtual void disconnect() = 0;

    // The program lets go of the office. One this session started that
    // holds no document is ended; any other stays, connected.
    virtual void releaseOffice() = 0;

protected:
    ~Session() = default;
};

using EntryPoint = Session* (*)();

} // namespace SpreadsheetPlugin
