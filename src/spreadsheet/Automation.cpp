/*
 * Makes the top-level application object by id: a test factory takes every request when set;
 * otherwise only one id, matched without regard to case, yields an office application.
 */
#include "spreadsheet/Automation.h"

#include "spreadsheet/CalcOffice.h"

namespace Automation {

namespace {
Factory& factory()
{
    static Factory f;
    return f;
}
} // namespace

void setFactory(Factory f)
{
    factory() = std::move(f);
}

std::shared_ptr<Application> CreateObject(const QString& progId)
{
    if (factory())
        return factory()(progId);
    if (progId.compare(QLatin1String("Excel.Application"), Qt::CaseInsensitive) == 0)
        return CalcOffice::createApplication();
    return nullptr;
}

} // namespace Automation
