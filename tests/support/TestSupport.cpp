#include "support/TestSupport.h"

#include "app/ErrorTrap.h"
#include "app/Form1.h"
#include "app/MainModule.h"
#include "app/Program.h"
#include "editor/Form2.h"
#include "platform/ListView.h"
#include "platform/Shell.h"
#include "platform/core/Adodb.h"
#include "platform/core/Paths.h"
#include "store/Globals.h"
#include "store/db/Schema.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTest>

#include <sqlite3.h>

namespace {

// Outside an Answers, a box nobody expected must not wait for a click that
// never comes: it is logged, answered with its default, and the test's own
// checks see what followed.
MsgBox::Result unexpectedBox(const MsgBox::Box& box)
{
    qCritical("unexpected message box \"%s\": %s", qPrintable(box.title),
              qPrintable(MsgBox::displayText(box.text)));
    return box.buttons == MsgBox::vbYesNo ? MsgBox::vbYes : MsgBox::vbOK;
}

[[maybe_unused]] const bool unexpectedBoxesAnswered = [] {
    MsgBox::setAnswerer(&unexpectedBox);
    return true;
}();

} // namespace

bool stockShell(const QString& path, const QString& sql, QString* output)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        return false;
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {path, sql});
    if (!shell.waitForFinished(10000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(shell.readAllStandardOutput());
    return true;
}

Answers::Answers()
{
    MsgBox::setAnswerer([this](const MsgBox::Box& box) {
        boxes.append(box);
        MsgBox::Result result = box.buttons == MsgBox::vbYesNo ? MsgBox::vbYes : MsgBox::vbOK;
        if (!m_queue.empty()) {
            Answer a = std::move(m_queue.front());
            m_queue.pop_front();
            result = a.result;
            if (a.whileOpen)
                a.whileOpen();
        }
        return result;
    });
}

Answers::~Answers()
{
    MsgBox::setAnswerer(&unexpectedBox);
}

void Answers::next(MsgBox::Result answer, std::function<void()> whileOpen)
{
    m_queue.push_back({answer, std::move(whileOpen)});
}

QStringList Answers::texts() const
{
    QStringList out;
    for (const MsgBox::Box& b : boxes)
        out.append(b.text);
    return out;
}

Catalogue::Catalogue(bool createDatabase)
{
    Paths::setProgramFolder(m_dir.path());
    Program::reset();
    // No start-up in a test visits the home page (one start in a hundred
    // would) unless the test asks for it after this.
    Main::setRandomSource([] { return 0.5; });
    Shell::setOpener([](const QString&) {});
    if (createDatabase) {
        QString error;
        if (!Schema::createEmptyDatabase(databasePath(), &error))
            qFatal("cannot create the test catalogue: %s", qPrintable(error));
    }
}

Catalogue::~Catalogue()
{
    Paths::setProgramFolder(QString());
}

QString Catalogue::databasePath() const
{
    return m_dir.filePath(QStringLiteral("dbDVD.mdb"));
}

namespace {
sqlite3* openRaw(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    Adodb::installTitleCollation(db);
    sqlite3_busy_timeout(db, 5000);
    return db;
}
} // namespace

qint64 Catalogue::add(const QStringList& fields)
{
    sqlite3* db = openRaw(databasePath());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into dvd (title, year, genre, \"cast\", director, runtime, rating, studio) "
                       "values (?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (int i = 0; i < 8; ++i) {
        const QString v = fields.value(i, QStringLiteral(""));
        if (v.isNull()) {
            sqlite3_bind_null(st, i + 1);
        } else {
            const QByteArray u = v.toUtf8();
            sqlite3_bind_text(st, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
    }
    if (sqlite3_step(st) != SQLITE_DONE)
        qFatal("insert failed: %s", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    const qint64 id = sqlite3_last_insert_rowid(db);
    sqlite3_close(db);
    return id;
}

QList<QStringList> Catalogue::rows() const
{
    QList<QStringList> out;
    sqlite3* db = openRaw(databasePath());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "select id, title, year, genre, \"cast\", director, runtime, rating, studio from dvd order by id",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < 9; ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            row.append(t ? QString::fromUtf8(t, sqlite3_column_bytes(st, i)) : QStringLiteral("<null>"));
        }
        out.append(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

int Catalogue::rowCount() const
{
    return int(rows().size());
}

void Catalogue::exec(const QString& sql)
{
    sqlite3* db = openRaw(databasePath());
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), error);
    sqlite3_close(db);
}

QString reportText(const QString& description, const char* location, int label)
{
    return description + QStringLiteral("\r\n") + QString::fromLatin1(location) + QStringLiteral("at line ")
        + QString::number(label) + QStringLiteral("\r\rPlease email screenshot of this message to ")
        + ErrorReport::supportAddress();
}

Form1* loadMainWindow()
{
    if (Form1::loaded())
        delete Form1::instance();
    auto* form = new Form1;
    form->Form_Load();
    return form;
}

void closeMainWindow()
{
    if (Form1::loaded()) {
        Form1* f = Form1::instance();
        if (!Program::ended())
            f->close();
        delete f;
    }
    cnDVD.reset();
    Program::reset();
}

bool withEditor(const std::function<void()>& open, const std::function<void(Form2*)>& user)
{
    bool shown = false;
    QTimer timer; // goes with this call: it never fires after it
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        Form2* f = Form2::loaded();
        shown = f && f->isVisible();
        if (shown) {
            // The editor's own window, not only the one it belongs to.
            if (!QTest::qWaitFor([f] { return QApplication::activeWindow() == f; }))
                qWarning("the editor did not become the active window");
            user(f);
        }
        if (Form2* left = Form2::loaded())
            left->Unload();
    });
    timer.start(0);
    open();
    return shown;
}

int listRowOf(ListView* view, qint64 id)
{
    for (int i = 1; i <= view->listItems().Count(); ++i) {
        if (view->listItems()(i).Text() == QString::number(id))
            return i;
    }
    return 0;
}
