#include "support/TestSupport.h"

#include "controls/ErrorTrap.h"
#include "app/MainModule.h"
#include "app/Program.h"
#include "editor/Form2.h"
#include "services/Shell.h"
#include "app/Globals.h"

#include <QApplication>
#include <QTimer>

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

// Every test's catalogue starts the program afresh. No start-up in a test
// visits the home page (one start in a hundred would) unless the test asks
// for it after this.
[[maybe_unused]] const bool programResetWithEveryCatalogue = [] {
    Catalogue::setOnEveryNew([] {
        Program::reset();
        Main::setRandomSource([] { return 0.5; });
        Shell::setOpener([](const QString&) {});
    });
    return true;
}();

} // namespace

Answers::Answers()
{
    reset();
}

void Answers::reset()
{
    boxes.clear();
    m_queue.clear();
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

void compareBox(const MsgBox::Box& box, const QString& text, const QString& title, MsgBox::Buttons buttons,
                MsgBox::Icon icon)
{
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, title);
    QCOMPARE(box.buttons, buttons);
    QCOMPARE(box.icon, icon);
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

void closeEverything()
{
    if (Form2* f = Form2::loaded())
        f->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    closeMainWindow();
    Shell::setOpener({});
    Main::setRandomSource({});
    Main::setHomePageAddress(QString());
}

bool withEditor(const std::function<void()>& open, const std::function<void(Form2*)>& user)
{
    bool shown = false;
    QObject context; // goes with this call: its timer never fires after it
    QTimer::singleShot(0, &context, [&] {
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
    open();
    return shown;
}

void WindowTest::init()
{
    m_cat = std::make_unique<Catalogue>(); // also keeps the home page quiet
    m_answers.reset();
}

void WindowTest::cleanup()
{
    closeEverything();
    m_cat.reset();
}

int listRowOf(ListView* view, qint64 id)
{
    for (int i = 1; i <= view->listItems().Count(); ++i) {
        if (view->listItems()(i).Text() == QString::number(id))
            return i;
    }
    return 0;
}
