#include "app/Program.h"

#include <QCoreApplication>
#include <QThread>

namespace Program {
namespace {
bool g_ended = false;
}

void End()
{
    g_ended = true;
    // Before the event loop runs, main() sees the mark; asking a loop that is
    // not running to quit would stop every later one from starting.
    if (QThread::currentThread()->loopLevel() > 0)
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
