#pragma once

// Automation of a spreadsheet application, shaped like the late-bound calls
// the program makes on it:
//
//   auto app = Automation::CreateObject("Excel.Application");
//   auto book = app->Workbooks().Add();
//   app->setVisible(true);
//   book->ActiveSheet()->Cells(row, column)->setValue(text);
//   book->ActiveSheet()->Columns()->Autofit();
//
// Every member may fail with a RuntimeError. The objects are references:
// releasing the last one releases nothing in the spreadsheet itself, which
// stays with the user.
//
// The application behind "Excel.Application" is LibreOffice Calc, reached
// through a plugin loaded at run time (see CalcOffice.h). Tests install a
// factory of their own.

#include <QString>

#include <functional>
#include <memory>

namespace Automation {

class Range
{
public:
    virtual ~Range() = default;
    // The cell's value, given as text.
    virtual void setValue(const QString& text) = 0;
    // Fits the widths of the range's columns to their contents.
    virtual void Autofit() = 0;
};

class Worksheet
{
public:
    virtual ~Worksheet() = default;
    virtual std::shared_ptr<Range> Cells(int row, int column) = 0; // 1-based
    virtual std::shared_ptr<Range> Columns() = 0;
};

class Workbook
{
public:
    virtual ~Workbook() = default;
    virtual std::shared_ptr<Worksheet> ActiveSheet() = 0;
};

class WorkbookCollection
{
public:
    virtual ~WorkbookCollection() = default;
    virtual std::shared_ptr<Workbook> Add() = 0;
};

class Application
{
public:
    virtual ~Application() = default;
    virtual WorkbookCollection& Workbooks() = 0;
    virtual void setVisible(bool visible) = 0;
};

// Creates the automation object registered under progId; null when there is
// none (the application is not installed, or cannot start).
std::shared_ptr<Application> CreateObject(const QString& progId);

// Replaces what CreateObject makes (tests). An empty function restores it.
using Factory = std::function<std::shared_ptr<Application>(const QString& progId)>;
void setFactory(Factory factory);

} // namespace Automation
