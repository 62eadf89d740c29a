#pragma once

// What tests and the benchmark read back from the spreadsheet plugin
// (src/spreadsheet/calc): a second entry point, taking a session the plugin made
// and returning its inspection, called on the session's worker thread like
// every other call. The program itself never reads a document back.

#include "spreadsheet/SpreadsheetPlugin.h"

#include <string>

namespace SpreadsheetPlugin {

constexpr const char* kInspectionEntryPoint = "cinedex_spreadsheet_inspection";

class Inspection
{
public:
    // kind: 0 empty, 1 number, 2 text, 3 formula.
    virtual bool readCell(int document, int row, int column, std::u16string& text, int& kind,
                          std::string& error) = 0;
    virtual bool columnWidth(int document, int column, int& width, bool& optimal, std::string& error) = 0;
    virtual bool isVisible(int document, bool& visible, bool& modified, std::string& error) = 0;
    virtual bool closeDocument(int document, std::string& error) = 0;
    virtual bool terminateOffice(std::string& error) = 0;

protected:
    ~Inspection() = default;
};

using InspectionEntryPoint = Inspection* (*)(Session*);

} // namespace SpreadsheetPlugin
