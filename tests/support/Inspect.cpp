/*
 * Reads back what the spreadsheet office holds, through the plugin's inspection interface. Every
 * public call goes through inspect: it finds the running office, resolves the inspection entry
 * point from the plugin, takes the newest document, and runs the caller's lambda through the
 * office with a time-out. Each failure along the way becomes a RuntimeError with code 440 and an
 * "Automation error" prefix. No call here starts an office.
 */
#include "support/Inspect.h"

#include "spreadsheet/CalcOffice.h"
#include "spreadsheet/SpreadsheetInspection.h"
#include "spreadsheet/Office.h"
#include "spreadsheet/Plugin.h"
#include "store/base/RuntimeError.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

using SpreadsheetPlugin::Inspection;

namespace CalcOffice {

namespace {

RuntimeError failure(const std::string& detail)
{
    return RuntimeError(QStringLiteral("Automation error: ") + QString::fromStdString(detail), 440);
}

// Runs one read-back call on the newest document. The call fills a result
// of its own, shared, so that a call that outlives its time-out writes
// nothing into a frame that is gone.
template<class Result>
Result inspect(std::function<bool(Inspection&, int, Result&, std::string&)> f, int timeoutMs = settings().callTimeoutMs)
{
    // No running office is an error; none is started here.
    Office* o = existingOffice();
    if (!o)
        throw failure("no spreadsheet application");
    const auto entry = reinterpret_cast<SpreadsheetPlugin::InspectionEntryPoint>(
        pluginSymbol(settings().plugin, SpreadsheetPlugin::kInspectionEntryPoint));
    // A plugin without the entry point, or one that yields no inspection, is reported as not
    // inspectable.
    Inspection* inspection = entry ? entry(o->session()) : nullptr;
    if (!inspection)
        throw failure("the spreadsheet plugin cannot be inspected");
    const int document = newestDocument();
    auto result = std::make_shared<Result>();
    std::string error;
    // run returns false on failure or time-out and fills error, which becomes the exception's
    // text.
    if (!o->run([f, inspection, document, result](SpreadsheetPlugin::Session&,
                                                  std::string& e) { return f(*inspection, document, *result, e); },
                timeoutMs, error))
        throw failure(error);
    // The caller gets a copy, while the queued lambda may still hold the shared original.
    return *result;
}

// The plugin reports its kind as an int; readCell casts it straight to CellContent::Kind, so the
// values must follow Empty, Number, Text, Formula from 0.
struct RawCell
{
    std::u16string text;
    int kind = 0;
};

} // namespace

CellContent readCell(int row, int column)
{
    const RawCell raw = inspect<RawCell>([row, column](Inspection& s, int d, RawCell& r, std::string& e) {
        return s.readCell(d, row, column, r.text, r.kind, e);
    });
    return {QString::fromStdU16String(raw.text), CellContent::Kind(raw.kind)};
}

ColumnInfo columnInfo(int column)
{
    return inspect<ColumnInfo>([column](Inspection& s, int d, ColumnInfo& r, std::string& e) {
        return s.columnWidth(d, column, r.width, r.optimal, e);
    });
}

bool documentModified()
{
    return inspect<std::pair<bool, bool>>([](Inspection& s, int d, std::pair<bool, bool>& r, std::string& e) {
               return s.isVisible(d, r.first, r.second, e); // visible, modified
           }).second;
}

void closeDocument()
{
    // The int result is only a placeholder; closeDocument reports nothing back.
    inspect<int>([](Inspection& s, int d, int&, std::string& e) { return s.closeDocument(d, e); });
}

void terminate()
{
    // Without a running office there is nothing to end, and none is started.
    if (!existingOffice())
        return;
    try {
        // Waits 20000 ms instead of the configured call time-out, and ignores the document index.
        inspect<int>([](Inspection& s, int, int&, std::string& e) { return s.terminateOffice(e); }, 20000);
    } catch (const RuntimeError&) {
        // Gone already, or stuck: nothing more to end.
    }
}

} // namespace CalcOffice
