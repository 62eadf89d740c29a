#pragma once

// The spreadsheet plugin's session on a worker thread of its own, with the
// queue of calls into it. The plugin's calls block until the office
// answers, so the window thread waits for them in a local event loop.

#include "spreadsheet/SpreadsheetPlugin.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QThread;

namespace CalcOffice {

using Work = std::function<bool(SpreadsheetPlugin::Session&, std::string&)>;

// A worker thread with its plugin session. Jobs run in the order given.
class Office : public QObject
{
public:
    explicit Office(SpreadsheetPlugin::Session* session);

    bool stuck() const { return m_stuck; }
    int queued() const { return m_queued; }
    SpreadsheetPlugin::Session* session() const { return m_session; }

    // Runs work and waits for it, taking events meanwhile. A call that
    // outlives the time-out leaves this office stuck for good.
    bool run(Work work, int timeoutMs, std::string& error);

    // Runs work later; done is told the outcome on the window thread.
    void post(Work work, std::function<void(bool, const std::string&)> done);

    // At the end of the program: let go of the office (one we started that
    // holds nothing ends), close the connection, stop the thread.
    void shutdown();

private:
    struct Job;
    void enqueue(const std::shared_ptr<Job>& job, std::function<void(bool, const std::string&)> done = {});

    SpreadsheetPlugin::Session* m_session;
    QThread* m_thread;
    QObject* m_worker;
    bool m_stuck = false;
    int m_queued = 0;
};

// The office the program talks to, or null.
Office* existingOffice();

// The office to talk to: a new one, with a session of the plugin (see
// Plugin.h), when there is none yet, the last one got stuck or another
// plugin was chosen. Offices are never deleted: a stuck one's thread still
// uses it. Null when the plugin cannot be loaded.
Office* reachOffice(const QString& plugin);

// The newest document made through the office.
int& newestDocument();

} // namespace CalcOffice
