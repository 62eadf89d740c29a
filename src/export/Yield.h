#pragma once

// Letting the window system process waiting messages during a long export.
//
// The exports yield at every cell; doing a full processEvents() each time
// would cost more than the export itself. A Yielder is called at every such
// point and only processes events when about 20 ms have passed since its last
// pass, so the window still repaints and takes clicks while the loop runs.

#include <QCoreApplication>
#include <QElapsedTimer>

class Yielder
{
public:
    Yielder() : m_interval(interval()) { m_clock.start(); }

    // How long the exports run between two passes, in ms (tests shorten it).
    static int& interval()
    {
        static int ms = 20;
        return ms;
    }

    // True when events were processed: whatever the loop holds on to may
    // have changed meanwhile.
    bool operator()()
    {
        // Reading the clock costs more than the rest of a cell; look at it
        // every few calls only.
        if (++m_calls % 16 != 0)
            return false;
        if (m_interval > 0 && !m_clock.hasExpired(m_interval))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_clock.start();
        return true;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_interval;
    unsigned m_calls = 0;
};
