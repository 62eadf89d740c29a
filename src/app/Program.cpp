#include "app/Program.h"

#include <QCoreApplication>

namespace Program {
namespace {
bool g_ended = false;
}

void End()
{
    g_ended = true;
    QCoreApplication::exit(0);
}

bool ended()
{
    return g_ended;
}

void reset()
{
    g_ended = false;
}
} // namespace Program
