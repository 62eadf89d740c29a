/*
 * Implements the spreadsheet automation objects over an Office that runs plugin Session jobs: run
 * waits for a result within a time-out, post queues a job with an optional completion.
 * createApplication reaches the office and connects a session; each Workbooks().Add opens a
 * document wrapped in a shared Book, which the workbook, sheet and range objects all point at.
 * Cell values gather in the Book and go out as posted jobs when enough have built up or time has
 * passed, before any other call, and when the Book is destroyed. A failure from a call or a posted
 * block is stored once in the Book and rethrown by later checks.
 */
#include "spreadsheet/CalcOffice.h"

#include "spreadsheet/SpreadsheetPlugin.h"
#include "spreadsheet/CellBlocks.h"
#include "spreadsheet/Hold.h"
#include "spreadsheet/Office.h"
#include "store/base/RuntimeError.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStandardPaths>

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
    // One copy for the process; options() and the timeouts read it at each use, so setSettings
    // affects later calls.
    static Settings s;
    return s;
}

RuntimeError automationError(const std::string& detail)
{
    qCDebug(lcSpreadsheet, "%s", detail.c_str());
    // Every failure becomes this one error code, with the detail appended and also logged in the
    // debug category.
    return RuntimeError(QStringLiteral("Automation error: ") + QString::fromStdString(detail), 440);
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
    // Lookup order: the configured path, then soffice on PATH, then a fixed install location.
    if (soffice.isEmpty())
        soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        soffice = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    o.soffice = utf8(soffice);
    // The pipe name carries the user and process ids, so two running copies of the program each
    // get their own.
    o.pipeName = "cinedex-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
    o.userInstallation = utf8(s.userInstallation);
    o.headless = s.headless;
    o.startTimeoutMs = s.startTimeoutMs;
    return o;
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
        m_pending.add(row, column, text.toStdU16String());
        // With the default 150 ms interval, a cell added 200 ms after the last flush sends at
        // once, as does the 8192nd gathered cell.
        if (m_pending.cellCount() >= 8192 || m_sinceFlush.hasExpired(current().flushIntervalMs))
            flush();
    }

    // Sends what was gathered; waits when LibreOffice falls behind.
    void flush()
    {
        sendPending();
        m_sinceFlush.start();
        // More than three jobs still queued makes the writer wait, holding it to the office's
        // pace.
        if (m_office->queued() > 3)
            wait();
    }

    // Waits until everything sent so far is in.
    void wait()
    {
        std::string error;
        // A failure here, a time-out included, marks the book failed; check() then also raises any
        // error a posted block left behind.
        if (!m_office->run([](Session&, std::string&) { return true; }, current().callTimeoutMs, error))
            fail(error);
        check();
    }

    void call(const std::function<bool(Session&, int, std::string&)>& f)
    {
        check();
        // Pending cells go out first so the call, autofit for one, sees every value written before
        // it.
        sendPending();
        const int document = m_document;
        std::string error;
        if (!m_office->run([f, document](Session& s, std::string& e) { return f(s, document, e); },
                           current().callTimeoutMs, error))
            fail(error);
        check();
    }

private:
    void fail(const std::string& error)
    {
        {
            std::lock_guard<std::mutex> guard(*m_errorLock);
            // Only the first error is kept; later ones still throw but leave the stored text
            // alone.
            if (!m_failed->load())
                *m_error = error;
        }
        m_failed->store(true);
        throw automationError(error);
    }

    // Posts the gathered cells, in blocks, as one job.
    void sendPending()
    {
        if (m_pending.empty())
            return;
        std::vector<CellBlocks::Block> blocks = m_pending.take();
        const int document = m_document;
        // The completion gets its own references to the failure state, since it may run after the
        // Book is gone.
        auto failed = m_failed;
        auto errorText = m_error;
        auto errorLock = m_errorLock;
        m_office->post(
            [document, blocks = std::move(blocks)](Session& s, std::string& error) {
                // Stops at the first block that fails; blocks after it are not written.
                for (const CellBlocks::Block& b : blocks)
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
    CellBlocks m_pending;
    QElapsedTimer m_sinceFlush;
    // Failure flag, first error text and its lock, shared with the completions of posted jobs.
    std::shared_ptr<std::atomic<bool>> m_failed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::string> m_error = std::make_shared<std::string>();
    std::shared_ptr<std::mutex> m_errorLock = std::make_shared<std::mutex>();
};

class CellRange : public Automation::Range
{
public:
    CellRange(std::shared_ptr<Book> book, int row, int column) : m_book(std::move(book)), m_row(row), m_column(column) {}
    void setValue(const QString& text) override { m_book->put(m_row, m_column, text); }
    // Autofit works on the whole document, as ColumnsRange's does.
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
    // A column range takes no value; only Autofit applies.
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
        // Raises a stored failure before handing out a sheet.
        m_book->check();
        return std::make_shared<Sheet>(m_book);
    }

private:
    std::shared_ptr<Book> m_book;
};

// The application is its own workbook collection, so Workbooks() returns itself.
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
                    // newDocument reports failure by returning 0, which makes the run fail and Add
                    // throw.
                    return *made != 0;
                },
                current().callTimeoutMs, error))
            throw automationError(error);
        const int document = *made;
        newestDocument() = document;
        auto book = std::make_shared<Book>(m_office, document);
        // Weak references: the application does not keep a document's Book alive, and setVisible
        // skips books already released.
        m_books.push_back(book);
        // A book added after setVisible(true) is shown at once; setVisible(false) only stops that
        // and hides nothing.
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
    // No reachable office gives null, as does a failed connect; neither throws.
    Office* o = reachOffice(current().plugin);
    if (!o)
        return nullptr;
    const SpreadsheetPlugin::Options opts = options();
    std::string error;
    // The connect job gets ten seconds more than the start time-out: 30000 ms by default gives
    // 40000 ms.
    if (!o->run([opts](Session& s, std::string& e) { return s.connect(opts, e); }, opts.startTimeoutMs + 10000,
                error))
        return nullptr;
    return std::make_shared<Application>(o);
}

} // namespace CalcOffice
