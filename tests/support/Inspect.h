#pragma once

// What the office holds, read back through the office, for tests and the
// benchmark only (built into a library of its own, which the program does
// not link). Every call reads the newest document made through
// CalcOffice::createApplication().

#include <QString>

namespace CalcOffice {

struct CellContent
{
    QString text;
    enum Kind { Empty, Number, Text, Formula } kind = Empty;
};
CellContent readCell(int row, int column);
struct ColumnInfo
{
    int width = 0; // 1/100 mm
    bool optimal = false;
};
ColumnInfo columnInfo(int column);
bool documentModified();
void closeDocument();
// Ends the office (tests): only for an office the caller started.
void terminate();

} // namespace CalcOffice
