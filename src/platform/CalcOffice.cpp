#include "platform/CalcOffice.h"

#include "platform/Pointer.h"
#include "platform/SpreadsheetPlugin.h"
#include "store/base/RuntimeError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include <unistd.h>

using SpreadsheetPlugin::Session;

namespace CalcOffice {

namespace {

// Why a call failed; the user only ever sees the one message.
Q_LOGGING_CATEGORY(lcSpreadsheet, "cinedex.spreadsheet", QtWarningMsg)

Settings& current()
{
    static Settings s;
    return s;
}

RuntimeError automationError(const std::string& detail)
{
    qCDebug(lcSpreadsheet, "%s", detail.c_str());
    return RuntimeError(QStringLiteral("Automation error: ") + QString::fromStdString(detail), 440);
}

SpreadsheetPlugin::EntryPoint loadPlugin()
{
    // The plugin installed beside the program first, then the one it was
    // built with.
    QStringList candidates;
    if (!current().plugin.isEmpty()) {
        candidates << current().plugin;
    } else {
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/cinedex-calc.so");
#ifdef CINEDEX_CALC_PLUGIN
        candidates << QStringLiteral(CINEDEX_CALC_PLUGIN);
#endif
    }
    for (const QString& path : candidates) {
        // Loaded for good: its threads and UNO's stay until the end.
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (auto entry = reinterpret_cast<SpreadsheetPlugin::EntryPoint>(library.resolve(SpreadsheetPlugin::kEntryPoint)))
            return entry;
    }
    return nullptr;
}

// One call into the plugin, run on the worker thread.
struct Job
{
    std::function<bool(Session&, std::string&)> work;
    bool done = false; // written on the window thread only
    bool ok = false;
    std::string error;
    QPointer<QEventLoop> waiter;
};

// A worker thread with its plugin session. Jobs run in the order given.
class Office : public QObject
{
public:
    Office(Session* session) : m_session(session)
    {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("spreadsheet"));
        m_worker = new QObject;
        m_worker->moveToThread(m_thread);
        m_thread->start();
    }

    bool stuck() const { return m_stuck; }
    int queued() const { return m_queued; }

    // Runs work and waits for it, taking events meanwhile. A call that
    // outlives the time-out leaves this office stuck for good.
    bool run(std::function<bool(Session&, std::string&)> work, int timeoutMs, std::string& error)
    {
        if (m_stuck) {
            error = "the spreadsheet application stopped answering";
            return false;
        }
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        QEventLoop loop;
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
        job->waiter = nullptr;
        if (!job->done) {
            if (!timer.isActive())
                m_stuck = true;
            error = m_stuck ? "the spreadsheet application stopped answering" : "interrupted";
            return false;
        }
        error = job->error;
        return job->ok;
    }

    // Runs work later; done is told the outcome on the window thread.
    void post(std::function<bool(Session&, std::string&)> work, std::function<void(bool, const std::string&)> done)
    {
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        enqueue(job, std::move(done));
    }

    // At the end of the program: let go of the office (one we started that
    // holds nothing ends), close the connection, stop the thread.
    void shutdown()
    {
        if (m_stuck)
            return; // its thread is lost in a call; leave it be
        Session* session = m_session;
        QMetaObject::invokeMethod(
            m_worker,
            [session] {
                session->releaseOffice();
                session->disconnect();
            },
            Qt::QueuedConnection);
        m_thread->quit();
        if (!m_thread->wait(5000))
            m_stuck = true;
    }

    Session* session() const { return m_session; }

private:
    void enqueue(const std::shared_ptr<Job>& job, std::function<void(bool, const std::string&)> done = {})
    {
        ++m_queued;
        Session* session = m_session;
        QPointer<Office> self(this);
        QMetaObject::invokeMethod(
            m_worker,
            [job, session, self, done = std::move(done)]() mutable {
                std::string error;
                bool ok = false;
                try {
                    ok = job->work(*session, error);
                } catch (const std::exception& e) {
                    error = e.what();
                } catch (...) {
                    error = "unknown failure";
                }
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

    Session* m_session;
    QThread* m_thread;
    QObject* m_worker;
    bool m_stuck = false;
    int m_queued = 0;
};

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

// How many of the program's objects hold the office (applications,
// workbooks, a connection being made). When the last one lets go and the
// program is back in its event loop, an office we started that holds no
// document is ended.
int& holds()
{
    static int n = 0;
    return n;
}

class Hold
{
public:
    Hold() { ++holds(); }
    ~Hold()
    {
        if (--holds() == 0 && QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                Office* o = office();
                if (holds() == 0 && o && !o->stuck())
                    o->post(
                        [](Session& s, std::string&) {
                            s.releaseOffice();
                            return true;
                        },
                        {});
            });
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// The office to talk to: a new one when there is none yet or the last one
// got stuck. Offices are never deleted: a stuck one's thread still uses it.
Office* reachOffice()
{
    static QString madeWith;
    Office* o = office();
    if (o && !o->stuck() && madeWith == current().plugin)
        return o;
    if (o)
        o->shutdown();
    madeWith = current().plugin;
    office() = nullptr;
    const SpreadsheetPlugin::EntryPoint entry = loadPlugin();
    if (!entry)
        return nullptr;
    Session* session = entry();
    if (!session || session->version() != SpreadsheetPlugin::kVersion)
        return nullptr;
    static bool routine = false;
    if (!routine) {
        qAddPostRoutine(shutdownOffice);
        routine = true;
    }
    office() = new Office(session);
    return office();
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

SpreadsheetPlugin::Options options()
{
    const Settings& s = current();
    SpreadsheetPlugin::Options o;
    QString soffice = s.soffice;
    if (soffice.isEmpty())
        soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        soffice = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    o.soffice = utf8(soffice);
    o.pipeName = "cinedex-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
    o.userInstallation = utf8(s.userInstallation);
    o.headless = s.headless;
    o.startTimeoutMs = s.startTimeoutMs;
    return o;
}

int& newestDocument()
{
    static int d = 0;
    return d;
}

// One document made through Workbooks.Add, with the cells not yet sent.
class Book
{
public:
    Book(Office* office, int document) : m_office(office), m_document(document) { m_sinceFlush.start(); }

    ~Book()
    {
        // What the program wrote goes in, even when it stopped half way.
        if (!m_failed->load())
            sendPending();
        const int document = m_document;
        m_office->post(
            [document](Session& s, std::string&) {
                s.release(document);
                return true;
            },
            {});
    }

    void check() const
    {
        if (m_failed->load()) {
            std::lock_guard<std::mutex> guard(*m_errorLock);
            throw automationError(*m_error);
        }
    }

    void put(int row, int column, const QString& text)
    {
        check();
        if (row < 1 || column < 1)
            throw automationError("no such cell");
        m_pending.push_back({row, column, m_serial++, text.toStdU16String()});
        if (m_pending.size() >= 8192 || m_sinceFlush.hasExpired(current().flushIntervalMs))
            flush();
    }

    // Sends what was gathered; waits when LibreOffice falls behind.
    void flush()
    {
        sendPending();
        m_sinceFlush.start();
        if (m_office->queued() > 3)
            wait();
    }

    // Waits until everything sent so far is in.
    void wait()
    {
        std::string error;
        if (!m_office->run([](Session&, std::string&) { return true; }, current().callTimeoutMs, error))
            fail(error);
        check();
    }

    void call(const std::function<bool(Session&, int, std::string&)>& f)
    {
        check();
        sendPending();
        const int document = m_document;
        std::string error;
        if (!m_office->run([f, document](Session& s, std::string& e) { return f(s, document, e); },
                           current().callTimeoutMs, error))
            fail(error);
        check();
    }

private:
    struct Entry
    {
        int row, column, serial;
        std::u16string text;
    };

    void fail(const std::string& error)
    {
        {
            std::lock_guard<std::mutex> guard(*m_errorLock);
            if (!m_failed->load())
                *m_error = error;
        }
        m_failed->store(true);
        throw automationError(error);
    }

    // Cuts the gathered cells into rectangles of consecutive rows and posts
    // them as one job.
    void sendPending()
    {
        if (m_pending.empty())
            return;
        std::vector<Entry> cells = std::move(m_pending);
        m_pending.clear();
        std::sort(cells.begin(), cells.end(), [](const Entry& a, const Entry& b) {
            if (a.row != b.row)
                return a.row < b.row;
            if (a.column != b.column)
                return a.column < b.column;
            return a.serial < b.serial;
        });
        // The last value given to a cell is the one that stays.
        std::vector<Entry> unique;
        unique.reserve(cells.size());
        for (Entry& e : cells) {
            if (!unique.empty() && unique.back().row == e.row && unique.back().column == e.column)
                unique.back() = std::move(e);
            else
                unique.push_back(std::move(e));
        }

        struct Block
        {
            int row, column, rows, columns;
            std::vector<SpreadsheetPlugin::Cell> cells;
        };
        std::vector<Block> blocks;
        const auto addBlock = [&](size_t from, size_t to) { // [from, to)
            int left = unique[from].column, right = left;
            for (size_t i = from; i < to; ++i) {
                left = std::min(left, unique[i].column);
                right = std::max(right, unique[i].column);
            }
            Block b{unique[from].row, left, unique[to - 1].row - unique[from].row + 1, right - left + 1, {}};
            b.cells.resize(size_t(b.rows) * size_t(b.columns));
            for (size_t i = from; i < to; ++i) {
                auto& cell = b.cells[size_t(unique[i].row - b.row) * size_t(b.columns) + size_t(unique[i].column - left)];
                cell.text = std::move(unique[i].text);
                cell.set = true;
            }
            blocks.push_back(std::move(b));
        };
        size_t start = 0;
        while (start < unique.size()) {
            // A run of rows that follow one another.
            size_t end = start + 1;
            while (end < unique.size()
                   && (unique[end].row == unique[end - 1].row || unique[end].row == unique[end - 1].row + 1))
                ++end;
            int left = unique[start].column, right = left;
            for (size_t i = start; i < end; ++i) {
                left = std::min(left, unique[i].column);
                right = std::max(right, unique[i].column);
            }
            const size_t area = size_t(unique[end - 1].row - unique[start].row + 1) * size_t(right - left + 1);
            if (area <= 2 * (end - start) + 16) {
                addBlock(start, end);
            } else {
                // Sparse: a block per row, and within a row per stretch of
                // neighbouring cells, so that no cell is written that the
                // program did not write.
                size_t i = start;
                while (i < end) {
                    size_t j = i + 1;
                    while (j < end && unique[j].row == unique[i].row && unique[j].column == unique[j - 1].column + 1)
                        ++j;
                    addBlock(i, j);
                    i = j;
                }
            }
            start = end;
        }

        const int document = m_document;
        auto failed = m_failed;
        auto errorText = m_error;
        auto errorLock = m_errorLock;
        m_office->post(
            [document, blocks = std::move(blocks)](Session& s, std::string& error) {
                for (const Block& b : blocks)
                    if (!s.writeBlock(document, b.row, b.column, b.rows, b.columns, b.cells, error))
                        return false;
                return true;
            },
            [failed, errorText, errorLock](bool ok, const std::string& error) {
                if (ok)
                    return;
                std::lock_guard<std::mutex> guard(*errorLock);
                if (!failed->load())
                    *errorText = error;
                failed->store(true);
            });
    }

    Hold m_hold;
    Office* m_office;
    int m_document;
    std::vector<Entry> m_pending;
    int m_serial = 0;
    QElapsedTimer m_sinceFlush;
    std::shared_ptr<std::atomic<bool>> m_failed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::string> m_error = std::make_shared<std::string>();
    std::shared_ptr<std::mutex> m_errorLock = std::make_shared<std::mutex>();
};

class CellRange : public Automation::Range
{
public:
    CellRange(std::shared_ptr<Book> book, int row, int column) : m_book(std::move(book)), m_row(row), m_column(column) {}
    void setValue(const QString& text) override { m_book->put(m_row, m_column, text); }
    void Autofit() override { fit(*m_book); }

    static void fit(Book& book)
    {
        book.call([](Session& s, int document, std::string& error) { return s.autofit(document, error); });
    }

private:
    std::shared_ptr<Book> m_book;
    int m_row, m_column;
};

class ColumnsRange : public Automation::Range
{
public:
    explicit ColumnsRange(std::shared_ptr<Book> book) : m_book(std::move(book)) {}
    void setValue(const QString&) override { throw Err::typeMismatch(); }
    void Autofit() override { CellRange::fit(*m_book); }

private:
    std::shared_ptr<Book> m_book;
};

class Sheet : public Automation::Worksheet
{
public:
    explicit Sheet(std::shared_ptr<Book> book) : m_book(std::move(book)) {}
    // The plugin writes to whichever sheet is active when the cells arrive.
    std::shared_ptr<Automation::Range> Cells(int row, int column) override
    {
        return std::make_shared<CellRange>(m_book, row, column);
    }
    std::shared_ptr<Automation::Range> Columns() override { return std::make_shared<ColumnsRange>(m_book); }

private:
    std::shared_ptr<Book> m_book;
};

class Workbook : public Automation::Workbook
{
public:
    explicit Workbook(std::shared_ptr<Book> book) : m_book(std::move(book)) {}
    std::shared_ptr<Automation::Worksheet> ActiveSheet() override
    {
        m_book->check();
        return std::make_shared<Sheet>(m_book);
    }

private:
    std::shared_ptr<Book> m_book;
};

class Application : public Automation::Application, public Automation::WorkbookCollection
{
public:
    explicit Application(Office* office) : m_office(office) {}

    Automation::WorkbookCollection& Workbooks() override { return *this; }

    std::shared_ptr<Automation::Workbook> Add() override
    {
        // Results travel through shared state: after a time-out the worker
        // may still finish the call, long after this frame is gone.
        auto made = std::make_shared<std::atomic<int>>(0);
        std::string error;
        if (!m_office->run(
                [made](Session& s, std::string& e) {
                    *made = s.newDocument(e);
                    return *made != 0;
                },
                current().callTimeoutMs, error))
            throw automationError(error);
        const int document = *made;
        newestDocument() = document;
        auto book = std::make_shared<Book>(m_office, document);
        m_books.push_back(book);
        if (m_visible)
            show(*book);
        return std::make_shared<Workbook>(book);
    }

    void setVisible(bool visible) override
    {
        m_visible = visible;
        if (!visible)
            return;
        for (const std::weak_ptr<Book>& weak : m_books)
            if (auto book = weak.lock())
                show(*book);
    }

private:
    static void show(Book& book)
    {
        book.call([](Session& s, int document, std::string& error) { return s.show(document, error); });
    }

    Hold m_hold;
    Office* m_office;
    std::vector<std::weak_ptr<Book>> m_books;
    bool m_visible = false;
};

// Runs one read-back call on the newest document. The call fills a
// result of its own, shared, so that a call that outlives its time-out
// writes nothing into a frame that is gone.
template<class Result>
Result inspect(std::function<bool(Session&, int, Result&, std::string&)> f)
{
    Office* o = office();
    if (!o)
        throw automationError("no spreadsheet application");
    const int document = newestDocument();
    auto result = std::make_shared<Result>();
    std::string error;
    if (!o->run([f, document, result](Session& s, std::string& e) { return f(s, document, *result, e); },
                current().callTimeoutMs, error))
        throw automationError(error);
    return *result;
}

struct RawCell
{
    std::u16string text;
    int kind = 0;
};

struct DocumentState
{
    bool visible = false;
    bool modified = false;
};

} // namespace

Settings settings()
{
    return current();
}

void setSettings(const Settings& s)
{
    current() = s;
}

std::shared_ptr<Automation::Application> createApplication()
{
    const Hold connecting;
    Office* o = reachOffice();
    if (!o)
        return nullptr;
    const SpreadsheetPlugin::Options opts = options();
    std::string error;
    if (!o->run([opts](Session& s, std::string& e) { return s.connect(opts, e); }, opts.startTimeoutMs + 10000,
                error))
        return nullptr;
    return std::make_shared<Application>(o);
}

CellContent readCell(int row, int column)
{
    const RawCell raw = inspect<RawCell>([row, column](Session& s, int d, RawCell& r, std::string& e) {
        return s.readCell(d, row, column, r.text, r.kind, e);
    });
    return {QString::fromStdU16String(raw.text), CellContent::Kind(raw.kind)};
}

ColumnInfo columnInfo(int column)
{
    return inspect<ColumnInfo>([column](Session& s, int d, ColumnInfo& r, std::string& e) {
        return s.columnWidth(d, column, r.width, r.optimal, e);
    });
}

bool documentVisible()
{
    return inspect<DocumentState>([](Session& s, int d, DocumentState& r, std::string& e) {
               return s.isVisible(d, r.visible, r.modified, e);
           }).visible;
}

bool documentModified()
{
    return inspect<DocumentState>([](Session& s, int d, DocumentState& r, std::string& e) {
               return s.isVisible(d, r.visible, r.modified, e);
           }).modified;
}

void closeDocument()
{
    inspect<int>([](Session& s, int d, int&, std::string& e) { return s.closeDocument(d, e); });
}

void terminate()
{
    if (Office* o = office()) {
        std::string error;
        o->run([](Session& s, std::string& e) { return s.terminateOffice(e); }, 20000, error);
    }
}

} // namespace CalcOffice
