#pragma once

// The error trap shared by every trapped procedure.
//
// A trapped procedure makes one Trap with its location text and runs each of
// its labelled lines through it. When a line fails, the trap shows the
// "Application Error" report naming the location and the line's label, and
// the procedure goes on with its next line:
//
//   Trap trap("in Reelkeep11/7/2013.modDVD.listDVD ");
//   trap.line(100, [&] { ... });                   // a plain line
//   if (trap.test(104, [&] { return ...; })) ...   // failed test: true branch
//   while (trap.loopTest(114, [&] { ... })) ...    // failed test: leaves loop
//   if (trap.confirm(102, [&] { return ...; }))    // failed: never destroys
//
// A failure inside a routine without a trap of its own propagates to the
// calling line, so it is reported with the caller's location and label.

#include "store/base/RuntimeError.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace ErrorReport {

// The support address named in the last line of every report.
QString supportAddress();

// The report's text, exactly.
QString text(const QString& description, const char* location, int label);

// Shows the report and waits for OK.
void show(const QString& description, const char* location, int label);

// The description of a caught failure.
QString describe(std::exception_ptr failure);

} // namespace ErrorReport

class Trap
{
public:
    explicit Trap(const char* location) : m_location(location) {}

    const char* location() const { return m_location; }

    // Runs one line; true when it completed, false after a report.
    template<class F>
    bool line(int label, F&& f)
    {
        try {
            std::forward<F>(f)();
            return true;
        } catch (...) {
            report(label, std::current_exception());
            return false;
        }
    }

    // The test of a conditional: its result, or true after a report, so that
    // the true branch runs as the next statement.
    template<class F>
    bool test(int label, F&& f)
    {
        return answer(label, std::forward<F>(f), true);
    }

    // The test of a loop: its result, or false after a report, so that a
    // failing test cannot repeat without end.
    template<class F>
    bool loopTest(int label, F&& f)
    {
        return answer(label, std::forward<F>(f), false);
    }

    // A confirmation in front of a destructive step: the answer, or false
    // after a report, so that nothing is destroyed without a Yes.
    template<class F>
    bool confirm(int label, F&& f)
    {
        return loopTest(label, std::forward<F>(f));
    }

private:
    // What f answers, or `afterReport` when it failed and was reported.
    template<class F>
    bool answer(int label, F&& f, bool afterReport)
    {
        try {
            return bool(std::forward<F>(f)());
        } catch (...) {
            report(label, std::current_exception());
            return afterReport;
        }
    }

    void report(int label, std::exception_ptr failure);

    const char* m_location;
};

// The object a variable holds; using a variable that holds nothing fails as
// "Object variable or With block variable not set" (error 91).
template<class T>
T& object(const std::unique_ptr<T>& variable)
{
    if (!variable)
        throw Err::objectNotSet();
    return *variable;
}

template<class T>
T& object(std::optional<T>& variable)
{
    if (!variable)
        throw Err::objectNotSet();
    return *variable;
}
