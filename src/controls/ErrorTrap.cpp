/*
 * Builds and shows the "Application Error" report. describe() rethrows a captured failure to turn
 * its type into text, and Trap::report joins the two, with the trap's location and the line's
 * label.
 */
#include "controls/ErrorTrap.h"

#include "controls/MsgBox.h"
#include "store/base/RuntimeError.h"

#include <new>

namespace ErrorReport {

QString supportAddress()
{
    return QStringLiteral(CINEDEX_SUPPORT_ADDRESS);
}

QString text(const QString& description, const char* location, int label)
{
    return description + QLatin1String("\r\n") + QString::fromLatin1(location) + QLatin1String("at line ")
        + QString::number(label) + QLatin1String("\r\r") + QLatin1String("Please email screenshot of this message to ")
        + supportAddress();
}

void show(const QString& description, const char* location, int label)
{
    MsgBox::Show(text(description, location, label), MsgBox::vbOKOnly, MsgBox::vbExclamation,
                 QStringLiteral("Application Error"));
}

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RuntimeError& e) {
        return e.description();
    } catch (const std::bad_alloc&) {
        return Err::outOfMemory().description();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Anything that is neither a RuntimeError nor a standard exception gets this fixed text.
        return QStringLiteral("Unexpected error");
    }
}

} // namespace ErrorReport

void Trap::report(int label, std::exception_ptr failure)
{
    ErrorReport::show(ErrorReport::describe(failure), m_location, label);
}
