/*
 * Builds the single main window, whose address is kept in g_instance, with a movie list and six
 * buttons. The buttons are wired to click and hover handlers defined elsewhere. Form_Load then
 * sets the title, icon and skin and checks that the catalogue exists. It loads the hand cursor,
 * adds the list columns, and opens the shared connection cnDVD before filling the list, so
 * commands that use cnDVD depend on it having run. Closing runs Form_QueryUnload, which releases
 * the connection, and then Form_Unload, which ends the program.
 */
#include "app/Form1.h"

#include "controls/AppIcon.h"
#include "controls/ErrorTrap.h"
#include "controls/Layout.h"
#include "app/MainModule.h"
#include "app/Program.h"
#include "list/ListView.h"
#include "controls/MsgBox.h"
#include "controls/Pointer.h"
#include "controls/PushButton.h"
#include "controls/SkinFramework.h"
#include "controls/WindowSize.h"
#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "store/base/FileSystem.h"
#include "store/base/Paths.h"
#include "splash/Splash.h"
#include "app/Globals.h"
#include "editor/modDVD.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>

namespace {
// Set by the constructor and cleared by the destructor, so instance() and loaded() always reflect
// the live window.
Form1* g_instance = nullptr;

// A screen reader sees the main window as a window (a plain widget would be
// a "filler").
QAccessibleInterface* accessibleWindow(const QString& className, QObject* object)
{
    // Qt asks this factory for every object. Returning nullptr for anything else leaves those
    // objects to Qt's own interfaces.
    if (className == QLatin1String("Form1") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}
} // namespace

Form1* Form1::instance()
{
    // The window has no parent and no owner here; it lives until discard() deletes it.
    if (!g_instance)
        new Form1; // the constructor registers it
    return g_instance;
}

bool Form1::loaded()
{
    return g_instance != nullptr;
}

void Form1::discard()
{
    // Deleting a null pointer does nothing, so discard() without a window is harmless.
    delete g_instance; // the destructor unregisters it
}

Form1::Form1() : QWidget(nullptr), m_skin(std::make_unique<SkinFramework>())
{
    g_instance = this;
    // The static local installs the factory once, even when a window is created again after
    // discard().
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(&accessibleWindow);
        return true;
    }();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    WindowSize::fix(this, QSize(Layout::px(12000), Layout::px(6135)));
    setFont(Layout::arial(9));
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    setMouseTracking(true);

    ListView1 = new ListView(this);
    ListView1->setGeometry(Layout::rect(120, 120, 11760, 4920));
    ListView1->setFont(Layout::arial(9));
    ListView1->setAccessibleName(QStringLiteral("Movies"));

    // Each entry names the member to fill, the caption and the position; all six buttons share the
    // size 3840 by 405 in Layout's units.
    struct Design
    {
        PushButton** button;
        const char* caption;
        int left, top;
    };
    // In tab order.
    const Design designs[] = {
        {&PushButton4, "Add New Movie", 120, 5120},
        {&PushButton1, "Delete Selected Movie", 4080, 5120},
        {&PushButton5, "Edit Selected Movie", 8040, 5120},
        {&PushButton2, "Copy Movies To Clipboard", 120, 5630},
        {&PushButton3, "Copy Database To Excel", 4080, 5630},
        {&PushButton6, "Clear Database", 8040, 5630},
    };
    // Tab order follows the array, from the list through each button, not the member numbering.
    QWidget* previous = ListView1;
    for (const Design& d : designs) {
        auto* b = new PushButton(QString::fromLatin1(d.caption), this);
        b->setGeometry(Layout::rect(d.left, d.top, 3840, 405));
        b->setFont(Layout::arial(11.25));
        *d.button = b;
        QWidget::setTabOrder(previous, b);
        previous = b;
    }

    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton1, &PushButton::mouseMoved, this, &Form1::PushButton1_MouseMove);
    connect(PushButton2, &PushButton::mouseMoved, this, &Form1::PushButton2_MouseMove);
    connect(PushButton3, &PushButton::mouseMoved, this, &Form1::PushButton3_MouseMove);
    connect(PushButton4, &PushButton::mouseMoved, this, &Form1::PushButton4_MouseMove);
    connect(PushButton5, &PushButton::mouseMoved, this, &Form1::PushButton5_MouseMove);
    connect(PushButton6, &PushButton::mouseMoved, this, &Form1::PushButton6_MouseMove);
    connect(ListView1, &ListView::mouseMoved, this, &Form1::ListView1_MouseMove);

    // The list has the focus when the window is first shown.
    ListView1->setFocus();
}

// Clears the registration only when it points to this window, so destroying some other Form1
// leaves it intact.
Form1::~Form1()
{
    if (g_instance == this)
        g_instance = nullptr;
}

int Form1::MousePointer() const
{
    return Pointer::get(this);
}

void Form1::setMousePointer(int value)
{
    Pointer::set(this, value);
}

void Form1::Form_Load()
{
    Trap trap("in Reelkeep11/7/2013.Form1.Form_Load ");
    // Each step runs inside the trap under its own number.
    trap.line(100, [&] { Main::CenterForm(this); });
    trap.line(102, [&] {
        setWindowTitle(QStringLiteral("Cinedex"));
        setWindowIcon(programIcon());
    });
    trap.line(104, [&] { Main::ApplySkin(this); });
    // When the catalogue is missing, the load stops after Program::End. No columns are added and
    // cnDVD stays empty.
    if (trap.test(106, [&] { return !FileSystem::normalFileExists(Paths::catalogue()); })) {
        trap.line(108, [&] {
            MsgBox::Show(Paths::catalogue() + QStringLiteral(" not found."), MsgBox::vbOKOnly,
                         MsgBox::vbExclamation, QStringLiteral("Database Not Found"));
        });
        trap.line(110, [&] { Program::End(); });
        return;
    }
    Main::OfferJetConversion();
    // The hand cursor used for vbCustom hover is loaded only when HAND-M.CUR exists beside the
    // program.
    if (trap.test(112, [&] { return Main::FileExists(Paths::beside(QStringLiteral("\\HAND-M.CUR"))); })) {
        trap.line(114, [&] {
            Pointer::setMouseIcon(
                this, Pointer::loadCursorFile(Paths::beside(QStringLiteral("\\HAND-M.CUR")), devicePixelRatioF()));
        });
    }
    trap.line(116, [&] { Main::VisitHomePageAtRandom(); });
    trap.line(116, [&] { Splash::instance()->SplashShow(); });

    ColumnHeaders& headers = ListView1->columnHeaders();
    trap.line(136, [&] { headers.Add(QStringLiteral("ID")); });
    // Headings are ID followed by one per entry in Columns::fields, numbered 138, 140 and so on.
    for (size_t i = 0; i < Columns::fields.size(); ++i)
        trap.line(138 + 2 * int(i), [&] { headers.Add(QLatin1String(Columns::fields[i].heading)); });
    // Widths go to columns 1 to 9, and column 1 gets width 0.
    trap.line(154, [&] { headers.setWidth(1, 0); });
    trap.line(156, [&] { headers.setWidth(2, 3000); });
    trap.line(158, [&] { headers.setWidth(3, 800); });
    trap.line(160, [&] { headers.setWidth(4, 1300); });
    trap.line(162, [&] { headers.setWidth(5, 1300); });
    trap.line(164, [&] { headers.setWidth(6, 1300); });
    trap.line(166, [&] { headers.setWidth(7, 1300); });
    trap.line(168, [&] { headers.setWidth(8, 1300); });
    trap.line(170, [&] { headers.setWidth(9, 1300); });

    // The connection is created and opened only here, at the end of a successful load.
    trap.line(174, [&] { cnDVD = std::make_unique<Adodb::Connection>(); });
    trap.line(176, [&] { object(cnDVD).Open(connectionText()); });
    trap.line(178, [&] { listDVD(ListView1, cnDVD.get()); });
}

void Form1::Form_QueryUnload()
{
    // No trap: whatever happens here, the window still closes.
    try {
        // The connection is closed only when its state is non-zero, and any exception is swallowed
        // so that the reset below always runs.
        if (cnDVD) {
            if (cnDVD->state() != 0)
                cnDVD->Close();
        }
    } catch (...) {
    }
    cnDVD.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void Form1::Form_Unload()
{
    Program::End();
}

// The connection is released first; the event is accepted, and then Form_Unload ends the program.
void Form1::closeEvent(QCloseEvent* event)
{
    Form_QueryUnload();
    event->accept();
    Form_Unload();
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    // The hover handler sets the arrow unless the hourglass is showing, and then the base class
    // handles the event.
    Form_MouseMove();
    QWidget::mouseMoveEvent(event);
}
