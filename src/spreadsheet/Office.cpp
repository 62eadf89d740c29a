/*
 * Runs plugin session calls on a dedicated QThread. Each job is queued to a worker QObject that
 * lives on that thread and runs there. Its outcome is then queued back to the application thread,
 * which records it, calls any completion callback and wakes a waiting local loop. run blocks in
 * such a loop with a time-out, while post returns at once. Once a time-out marks the office stuck,
 * run refuses at once and shutdown leaves the thread alone. A single static Office pointer is
 * kept, and reachOffice replaces it without deleting the old one.
 */
#include "spreadsheet/Office.h"

#include "controls/Pointer.h"
#include "spreadsheet/Plugin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

using SpreadsheetPlugin::Session;

namespace CalcOffice {

// One call into the plugin, run on the worker thread.
struct Office::Job
{
    Work work;
    bool done = false; // written on the window thread only
    bool ok = false;
    std::string error;
    // Set only while run waits; the reply quits this loop so run returns. It is a QPointer, so it
    // reads null once that loop is gone.
    QPointer<QEventLoop> waiter;
};

Office::Office(Session* session) : m_session(session)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("spreadsheet"));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

bool Office::run(Work work, int timeoutMs, std::string& error)
{
    if (m_stuck) {
        error = "the spreadsheet application stopped answering";
        return false;
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    QEventLoop loop;
    // The waiter is set before the job is queued, so the reply always finds it while run is still
    // waiting.
    job->waiter = &loop;
    enqueue(job);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // Ends when the job is done, at the time-out, or when the program
    // quits its loops.
    if (!job->done) {
        const Pointer::Wait hourglass;
        loop.exec(QEventLoop::AllEvents);
    }
    // A reply arriving after a time-out still marks the job done, but it finds no loop to quit.
    job->waiter = nullptr;
    if (!job->done) {
        // A timer that is still active means the loop ended for another reason, such as the
        // program quitting its loops. That gives "interrupted", and only a real time-out marks the
        // office stuck.
        if (!timer.isActive())
            m_stuck = true;
        error = m_stuck ? "the spreadsheet application stopped answering" : "interrupted";
        return false;
    }
    error = job->error;
    return job->ok;
}

void Office::post(Work work, std::function<void(bool, const std::string&)> done)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    enqueue(job, std::move(done));
}

void Office::shutdown()
{
    if (m_stuck)
        return; // its thread is lost in a call; leave it be
    // The session is copied into the lambda so the release runs on the worker thread, queued
    // behind any jobs still waiting there.
    Session* session = m_session;
    QMetaObject::invokeMethod(
        m_worker,
        [session] {
            session->releaseOffice();
            session->disconnect();
        },
        Qt::QueuedConnection);
    m_thread->quit();
    // If the release has not finished within five seconds, the office is marked stuck, so a later
    // reachOffice makes a new office instead of reusing it.
    if (!m_thread->wait(5000))
        m_stuck = true;
}

void Office::enqueue(const std::shared_ptr<Job>& job, std::function<void(bool, const std::string&)> done)
{
    // Counts jobs not yet answered; it is decremented in the reply on the application thread, and
    // queued() reads it.
    ++m_queued;
    Session* session = m_session;
    // The reply touches m_queued only while this office still exists.
    QPointer<Office> self(this);
    QMetaObject::invokeMethod(
        m_worker,
        [job, session, self, done = std::move(done)]() mutable {
            std::string error;
            bool ok = false;
            // An exception from the work becomes its error text, so it never escapes into the
            // worker thread's event loop.
            try {
                ok = job->work(*session, error);
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "unknown failure";
            }
            // The reply is queued to the application object, so done, the job's fields and the
            // waiter are handled on that thread only.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [job, ok, error, self, done = std::move(done)] {
                    job->done = true;
                    job->ok = ok;
                    job->error = error;
                    if (self)
                        --self->m_queued;
                    if (done)
                        done(ok, error);
                    if (job->waiter)
                        job->waiter->quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

namespace {

// One process-wide pointer, shared by existingOffice, reachOffice and shutdownOffice.
Office*& office()
{
    static Office* o = nullptr;
    return o;
}

void shutdownOffice()
{
    if (Office* o = office())
        o->shutdown();
}

} // namespace

Office* existingOffice()
{
    return office();
}

Office* reachOffice(const QString& plugin)
{
    // The plugin path the current office was made with. A different path forces a new office even
    // when the current one works.
    static QString madeWith;
    Office* o = office();
    if (o && !o->stuck() && madeWith == plugin)
        return o;
    if (o)
        o->shutdown();
    madeWith = plugin;
    // Cleared before loading, so a failed load or a version mismatch leaves existingOffice
    // returning null. The old office is shut down but kept in memory.
    office() = nullptr;
    const SpreadsheetPlugin::EntryPoint entry = loadPlugin(plugin);
    if (!entry)
        return nullptr;
    Session* session = entry();
    if (!session || session->version() != SpreadsheetPlugin::kVersion)
        return nullptr;
    static bool routine = false;
    if (!routine) {
        // shutdownOffice runs when the QCoreApplication is destroyed. The flag registers it once,
        // however many offices are made.
        qAddPostRoutine(shutdownOffice);
        routine = true;
    }
    office() = new Office(session);
    return office();
}

// A static counter, 0 until callers store a document number in it.
int& newestDocument()
{
    static int d = 0;
    return d;
}

} // namespace CalcOffice
