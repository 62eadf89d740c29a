// The spreadsheet plugin: LibreOffice Calc driven over UNO, through a pipe
// of our own. See spreadsheet/SpreadsheetPlugin.h.

#include "Launch.h"
#include "spreadsheet/SpreadsheetInspection.h"

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace com::sun::star;
using rtl::OUString;
using rtl::OUStringToOString;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

// Passes the explicit length, so the whole UTF-8 string is converted, including any NUL bytes.
OUString ouString(const std::string& s)
{
    return OUString(s.data(), sal_Int32(s.size()), RTL_TEXTENCODING_UTF8);
}

std::string toUtf8(const OUString& s)
{
    return OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr();
}

// The failure being handled, in words.
std::string describeCurrent()
{
    // Rethrows the exception currently being handled, so this must be called only from inside a
    // catch block. With no current exception, the rethrow calls std::terminate.
    try {
        throw;
    } catch (const uno::Exception& e) {
        return toUtf8(e.Message.isEmpty() ? OUString("UNO exception") : e.Message);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// Runs f; false with the failure's description when it throws.
template<class F>
bool guarded(std::string& error, F&& f)
{
    // Every session call goes through this, so a UNO or standard exception turns into false plus a
    // message and never reaches the program.
    try {
        f();
        return true;
    } catch (...) {
        error = describeCurrent();
        return false;
    }
}

// Our own UNO environment, made once per process. It reads LibreOffice's
// type libraries, which it needs to talk to the office.
Reference<uno::XComponentContext> localContext()
{
    // The context is shared by every session in the process, and sessions may run on different
    // worker threads. The lock keeps two of them from bootstrapping at once. If bootstrapping
    // throws, the context stays empty and the next call tries again.
    static std::mutex lock;
    static Reference<uno::XComponentContext> context;
    std::lock_guard<std::mutex> guard(lock);
    if (!context.is()) {
        // Points UNO at the fundamentalrc of the office program directory named by
        // CINEDEX_OFFICE_PROGRAM, fixed at build time.
        rtl::Bootstrap::set("URE_BOOTSTRAP", "vnd.sun.star.pathname:" CINEDEX_OFFICE_PROGRAM "/fundamentalrc");
        context = cppu::defaultBootstrap_InitialComponentContext();
    }
    return context;
}

bool haveDisplay()
{
    // A variable that is set but empty counts as no display.
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Implements both the program's Session and the Inspection read by tests, so one object serves
// both entry points. Calls come from one worker thread at a time, and there is no locking inside.
class CalcSession final : public SpreadsheetPlugin::Session, public SpreadsheetPlugin::Inspection
{
public:
    bool connect(const SpreadsheetPlugin::Options& options, std::string& error) override;
    int newDocument(std::string& error) override;
    bool show(int document, std::string& error) override;
    bool writeBlock(int document, int row, int column, int rows, int columns,
                    const std::vector<SpreadsheetPlugin::Cell>& cells, std::string& error) override;
    bool autofit(int document, std::string& error) override;
    void release(int document) override;
    void disconnect() override;
    bool readCell(int document, int row, int column, std::u16string& text, int& kind, std::string& error) override;
    bool columnWidth(int document, int column, int& width, bool& optimal, std::string& error) override;
    bool isVisible(int document, bool& visible, bool& modified, std::string& error) override;
    bool closeDocument(int document, std::string& error) override;
    bool terminateOffice(std::string& error) override;
    void releaseOffice() override;

private:
    bool alive();
    bool tryConnect(const std::string& pipe);
    Reference<frame::XModel> model(int document) const;
    Reference<sheet::XSpreadsheet> activeSheet(int document) const;

    // The bridge is held as an XComponent so disconnect can dispose it and close the pipe
    // connection.
    Reference<lang::XComponent> m_bridge;
    // The office's own context, used by alive to test the connection with one round trip.
    Reference<uno::XComponentContext> m_remote;
    Reference<frame::XDesktop2> m_desktop;
    // Document numbers handed out by newDocument, mapped to their models until release or
    // disconnect.
    std::map<int, Reference<frame::XModel>> m_documents;
    // Starts at 1, so newDocument's 0 can mean failure.
    int m_nextDocument = 1;
    bool m_headless = false;
    // Only the most recently released document. Releasing another replaces it, and the earlier one
    // can then no longer be reached by model.
    std::pair<int, Reference<frame::XModel>> m_released;
    // The office this session started, while it is the one connected.
    std::shared_ptr<Launch::Child> m_started;
};

bool CalcSession::alive()
{
    // When there is no desktop, the answer is false with no call made.
    if (!m_desktop.is())
        return false;
    try {
        // Any answer will do; a closed connection fails at once.
        (void)m_remote->getServiceManager();
        return true;
    } catch (...) {
        // A dead connection is dropped here, so connect goes on to reconnect or relaunch.
        disconnect();
        return false;
    }
}

// True once the pipe opens and the remote desktop is made. Members are assigned only after every
// step succeeds, so a failed try leaves the session as it was.
bool CalcSession::tryConnect(const std::string& pipe)
{
    try {
        const Reference<uno::XComponentContext> local = localContext();
        const Reference<connection::XConnector> connector = connection::Connector::create(local);
        const Reference<connection::XConnection> conn = connector->connect("pipe,name=" + ouString(pipe));
        const Reference<bridge::XBridgeFactory2> factory = bridge::BridgeFactory::create(local);
        const Reference<bridge::XBridge> bridge = factory->createBridge("", "urp", conn, nullptr);
        const Reference<uno::XComponentContext> remote(bridge->getInstance("StarOffice.ComponentContext"),
                                                       UNO_QUERY_THROW);
        m_desktop = frame::Desktop::create(remote);
        m_remote = remote;
        m_bridge.set(bridge, UNO_QUERY);
        return true;
    } catch (const connection::NoConnectException&) {
        return false;
    } catch (const uno::Exception&) {
        // The office is there but not ready yet (or going away).
        return false;
    }
}

bool CalcSession::connect(const SpreadsheetPlugin::Options& options, std::string& error)
{
    // A closed pipe must show up as a failed call, not end the program.
    // The signal is held back on this thread, and so on the threads UNO
    // starts from it: a write to a closed pipe there fails with EPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies to the calling worker thread, and threads created from it afterwards
    // inherit it.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Stored before the early return, so newDocument and show follow the latest option even when
    // an existing connection is reused.
    m_headless = options.headless;
    if (alive())
        return true;
    // Bootstrapping first gives its failure a distinct message, rather than the failure showing up
    // as a refused connection.
    try {
        (void)localContext();
    } catch (...) {
        error = "UNO bootstrap: " + describeCurrent();
        return false;
    }
    // An office of ours from an earlier click may still be listening.
    if (tryConnect(options.pipeName)) {
        // A reused pipe stays "ours" only while the office this session launched is still running.
        // Otherwise releaseOffice must not end whatever answers there.
        if (m_started && !m_started->running())
            m_started.reset();
        return true;
    }
    // Forgotten before a new launch, so a failure below leaves no started office recorded.
    m_started.reset();
    if (!options.headless && !haveDisplay()) {
        error = "no display to show the spreadsheet on";
        return false;
    }

    std::vector<std::string> args;
    // A private profile is used with --nolockcheck, which stops a stale profile lock from blocking
    // the start. With no profile given, LibreOffice's default user profile is used.
    if (!options.userInstallation.empty()) {
        args.push_back("-env:UserInstallation=" + options.userInstallation);
        args.push_back("--nolockcheck");
    }
    if (options.headless)
        args.push_back("--headless");
    args.push_back("--nologo");
    args.push_back("--norestore");
    args.push_back("--nodefault");
    // When the user's LibreOffice already runs, this start hands the
    // arguments over to it and ends, and that office opens our pipe.
    args.push_back("--accept=pipe,name=" + options.pipeName + ";urp;StarOffice.ComponentContext");
    // The launch failure message comes from Launch::detached through error.
    const std::shared_ptr<Launch::Child> office = Launch::detached(options.soffice, args, error);
    if (!office)
        return false;

    // The office takes a few seconds to come up. A start that fails ends the
    // program we ran; one handed over to a running office ends it at once,
    // successfully, and that office opens the pipe.
    const auto now = [] { return std::chrono::steady_clock::now(); };
    // Polled every 100 ms until the deadline.
    auto deadline = now() + std::chrono::milliseconds(options.startTimeoutMs);
    bool ended = false;
    while (now() < deadline) {
        if (tryConnect(options.pipeName)) {
            // Ours only when the office listening there is the one we ran.
            const std::string socket = "OSL_PIPE_" + std::to_string(getuid()) + "_" + options.pipeName;
            if (office->running() && Launch::listensThere(*office, socket))
                m_started = office;
            return true;
        }
        // Checked once. For example, if the child exits with status 0 after handing its arguments
        // to a running office, and 28 s of the 30 s are left, the deadline shrinks to five seconds
        // from now. Any status other than 0 or -1 fails at once.
        if (!ended && !office->running()) {
            ended = true;
            const int status = office->status();
            if (status != 0 && status != -1) {
                error = "the office ended at its start (status " + std::to_string(status) + ")";
                return false;
            }
            deadline = std::min(deadline, now() + std::chrono::seconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "the office did not answer on its pipe";
    return false;
}

// Open documents are searched first, then the one last released. Any other number throws, and
// guarded reports that as "no such document".
Reference<frame::XModel> CalcSession::model(int document) const
{
    const auto it = m_documents.find(document);
    if (it != m_documents.end() && it->second.is())
        return it->second;
    if (m_released.first == document && m_released.second.is())
        return m_released.second;
    throw uno::RuntimeException("no such document");
}

Reference<sheet::XSpreadsheet> CalcSession::activeSheet(int document) const
{
    const Reference<frame::XModel> m = model(document);
    // The sheet the user looks at, as it is now.
    const Reference<frame::XController> controller = m->getCurrentController();
    // With no controller, or one that is not a spreadsheet view, the query gives null and the
    // first sheet is used.
    const Reference<sheet::XSpreadsheetView> view(controller, UNO_QUERY);
    if (view.is())
        return view->getActiveSheet();
    const Reference<sheet::XSpreadsheetDocument> doc(m, UNO_QUERY_THROW);
    const Reference<container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
    return Reference<sheet::XSpreadsheet>(sheets->getByIndex(0), UNO_QUERY_THROW);
}

int CalcSession::newDocument(std::string& error)
{
    int number = 0;
    guarded(error, [&] {
        if (!m_desktop.is())
            throw uno::RuntimeException("not connected");
        const Reference<frame::XComponentLoader> loader(m_desktop, UNO_QUERY_THROW);
        // A headless office has nothing to show a document in (and the
        // 7.4 one crashes trying): there, documents are made hidden.
        uno::Sequence<beans::PropertyValue> args;
        // Only in headless mode is the document loaded with Hidden set to true.
        if (m_headless) {
            args.realloc(1);
            args.getArray()[0].Name = "Hidden";
            args.getArray()[0].Value <<= true;
        }
        const Reference<lang::XComponent> component =
            loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, args);
        const Reference<frame::XModel> m(component, UNO_QUERY_THROW);
        // The number is taken only after the load succeeds, so a failure returns 0 and uses up no
        // number. Numbers are never reused.
        number = m_nextDocument++;
        m_documents[number] = m;
    });
    return number;
}

bool CalcSession::show(int document, std::string& error)
{
    return guarded(error, [&] {
        const Reference<frame::XController> controller = model(document)->getCurrentController();
        // In headless mode, or without a controller, showing quietly succeeds and does nothing.
        if (!controller.is() || m_headless)
            return;
        const Reference<awt::XWindow> window = controller->getFrame()->getContainerWindow();
        window->setVisible(true);
        const Reference<awt::XTopWindow> top(window, UNO_QUERY);
        // toFront is called only when the window supports XTopWindow; otherwise setVisible alone
        // has to do.
        if (top.is())
            top->toFront();
    });
}

bool CalcSession::writeBlock(int document, int row, int column, int rows, int columns,
                             const std::vector<SpreadsheetPlugin::Cell>& cells, std::string& error)
{
    return guarded(error, [&] {
        // The block's cells must be laid out exactly rows by columns, row by row; for example, 2×3
        // needs 6 cells.
        if (rows <= 0 || columns <= 0 || cells.size() != size_t(rows) * size_t(columns))
            throw uno::RuntimeException("malformed block");
        const Reference<sheet::XSpreadsheet> sheet = activeSheet(document);
        // A string is stored as text as it stands: no number or formula is
        // read out of it.
        const auto write = [&](int r0, int c0, int lines, int n) {
            uno::Sequence<uno::Sequence<uno::Any>> data(lines);
            auto* out = data.getArray();
            for (int r = 0; r < lines; ++r) {
                uno::Sequence<uno::Any> line(n);
                auto* o = line.getArray();
                for (int c = 0; c < n; ++c) {
                    // Indexes the full block row by row. With 5 columns, r0 = 1 and c0 = 2, the
                    // first cell read is index 7.
                    const std::u16string& t = cells[size_t(r0 + r) * size_t(columns) + size_t(c0 + c)].text;
                    o[c] <<= OUString(reinterpret_cast<const sal_Unicode*>(t.data()), sal_Int32(t.size()));
                }
                out[r] = line;
            }
            // Converts 1-based block coordinates to the 0-based, inclusive range. For row 3,
            // column 2, r0 = 1, c0 = 0, lines = 1 and n = 4, that gives columns 1 to 4 on row 3,
            // which is B4:E4.
            const Reference<sheet::XCellRangeData> target(
                sheet->getCellRangeByPosition(column - 1 + c0, row - 1 + r0, column - 2 + c0 + n, row - 2 + r0 + lines),
                UNO_QUERY_THROW);
            target->setDataArray(data);
        };
        // For a 2×3 block whose cell (0,1) is unset, this writes (0,0,1,1), (0,2,1,1) and
        // (1,0,1,3), so the unset cell is never touched.
        SpreadsheetPlugin::forEachSetRectangle(rows, columns, cells, write);
    });
}

bool CalcSession::autofit(int document, std::string& error)
{
    return guarded(error, [&] {
        const Reference<sheet::XSpreadsheet> sheet = activeSheet(document);
        const Reference<sheet::XSheetCellCursor> cursor = sheet->createCursor();
        const Reference<sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
        used->gotoEndOfUsedArea(false);
        const Reference<sheet::XCellRangeAddressable> address(cursor, UNO_QUERY_THROW);
        // The last used column on the sheet. OptimalWidth is then set on columns 0 to that column,
        // taken from a one-row range that spans them.
        const sal_Int32 lastColumn = address->getRangeAddress().EndColumn;
        const Reference<table::XColumnRowRange> range(sheet->getCellRangeByPosition(0, 0, lastColumn, 0),
                                                      UNO_QUERY_THROW);
        const Reference<beans::XPropertySet> columns(range->getColumns(), UNO_QUERY_THROW);
        columns->setPropertyValue("OptimalWidth", uno::Any(true));
    });
}

void CalcSession::release(int document)
{
    // The newest one stays reachable for reading back.
    const auto it = m_documents.find(document);
    // Unknown numbers are ignored, which leaves m_released unchanged.
    if (it == m_documents.end())
        return;
    m_released = {document, it->second};
    m_documents.erase(it);
}

void CalcSession::disconnect()
{
    // References are dropped before the bridge is disposed. Errors while disposing are swallowed,
    // because the connection may already be gone.
    m_documents.clear();
    m_released = {};
    m_desktop.clear();
    m_remote.clear();
    if (m_bridge.is()) {
        try {
            m_bridge->dispose();
        } catch (...) {
        }
        m_bridge.clear();
    }
}

bool CalcSession::readCell(int document, int row, int column, std::u16string& text, int& kind, std::string& error)
{
    return guarded(error, [&] {
        // Row and column are 1-based, like writeBlock's corner.
        const Reference<table::XCell> cell = activeSheet(document)->getCellByPosition(column - 1, row - 1);
        switch (cell->getType()) {
        case table::CellContentType_VALUE: kind = 1; break;
        case table::CellContentType_TEXT: kind = 2; break;
        case table::CellContentType_FORMULA: kind = 3; break;
        // Kind 0 covers empty cells and any content type not listed.
        default: kind = 0; break;
        }
        const Reference<text::XTextRange> range(cell, UNO_QUERY_THROW);
        const OUString s = range->getString();
        // The cell's string as its XTextRange gives it, copied as UTF-16 code units.
        text.assign(reinterpret_cast<const char16_t*>(s.getStr()), size_t(s.getLength()));
    });
}

bool CalcSession::columnWidth(int document, int column, int& width, bool& optimal, std::string& error)
{
    return guarded(error, [&] {
        const Reference<table::XColumnRowRange> sheet(activeSheet(document), UNO_QUERY_THROW);
        const Reference<beans::XPropertySet> col(sheet->getColumns()->getByIndex(column - 1), UNO_QUERY_THROW);
        sal_Int32 w = 0;
        col->getPropertyValue("Width") >>= w;
        bool o = false;
        col->getPropertyValue("OptimalWidth") >>= o;
        // Outputs are written only after both properties are read, so on a failure width and
        // optimal keep their earlier values.
        width = int(w);
        optimal = o;
    });
}

bool CalcSession::isVisible(int document, bool& visible, bool& modified, std::string& error)
{
    return guarded(error, [&] {
        const Reference<frame::XModel> m = model(document);
        const Reference<frame::XController> controller = m->getCurrentController();
        // A document with no controller, or whose window lacks XWindow2, counts as not visible.
        visible = false;
        if (controller.is()) {
            const Reference<awt::XWindow2> window(controller->getFrame()->getContainerWindow(), UNO_QUERY);
            visible = window.is() && window->isVisible();
        }
        const Reference<util::XModifiable> mod(m, UNO_QUERY_THROW);
        modified = mod->isModified();
    });
}

bool CalcSession::closeDocument(int document, std::string& error)
{
    return guarded(error, [&] {
        const Reference<util::XCloseable> closeable(model(document), UNO_QUERY_THROW);
        // Only the office's document is closed; the number still resolves through model.
        closeable->close(true);
    });
}

bool CalcSession::terminateOffice(std::string& error)
{
    const bool ok = guarded(error, [&] {
        if (m_desktop.is())
            m_desktop->terminate();
    });
    // Runs whether or not terminate threw, so the session always ends up disconnected, with no
    // started office recorded.
    disconnect();
    m_started.reset();
    return ok;
}

void CalcSession::releaseOffice()
{
    // Acts only on an office this session launched that is still running and still answers. Any
    // other office is left untouched.
    if (!m_started || !m_started->running() || !alive())
        return;
    try {
        // Anything in its frames (a document, even one of ours, or its
        // start page) keeps it.
        const Reference<container::XEnumerationAccess> components = m_desktop->getComponents();
        if (components.is() && components->createEnumeration()->hasMoreElements())
            return;
        // A false result means the termination was vetoed. The method returns still connected and
        // still recording the office as started.
        if (!m_desktop->terminate())
            return;
    } catch (...) {
        // Gone already, or refused: either way nothing is left to do.
    }
    // Reached after a successful terminate, or after any exception from the office.
    disconnect();
    m_started.reset();
}

} // namespace

// The name matches kEntryPoint, which loadPlugin resolves. extern "C" keeps the name unmangled,
// and default visibility exports it from the library.
extern "C" __attribute__((visibility("default"))) SpreadsheetPlugin::Session* cinedex_spreadsheet_session()
{
    // One session per call: the program makes a new one when an old one is
    // stuck in a call that never returns.
    return new CalcSession;
}

extern "C" __attribute__((visibility("default"))) SpreadsheetPlugin::Inspection*
cinedex_spreadsheet_inspection(SpreadsheetPlugin::Session* session)
{
    // Assumes the session was made by cinedex_spreadsheet_session, so it is a CalcSession. The
    // return then converts it to the class's Inspection base.
    return static_cast<CalcSession*>(session);
}
