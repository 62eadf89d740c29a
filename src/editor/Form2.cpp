/*
 * Runs the movie editor dialog, one instance at a time, held in a file-wide pointer that
 * instance() fills and that Unload and the destructor clear. The constructor lays out eight
 * captioned text boxes plus Save and Cancel, and Form_Load then adds the hand pointer, the colours
 * and the icon. Save checks the title, then runs an insert when mDVDID is empty or an update
 * otherwise on the connection it was handed. It then unloads the editor and refills the list it
 * was handed. Mouse moves over chosen controls switch the window pointer, and leaving the second
 * box checks that it holds a number.
 */
#include "editor/Form2.h"

#include "controls/AppIcon.h"
#include "controls/ErrorTrap.h"
#include "controls/Layout.h"
#include "controls/WindowRoutines.h"
#include "editor/Statements.h"
#include "controls/MsgBox.h"
#include "controls/Pointer.h"
#include "controls/PushButton.h"
#include "controls/WindowSize.h"
#include "store/base/Paths.h"
#include "list/ListView.h"
#include "store/db/Adodb.h"
#include "store/db/Columns.h"
#include "editor/modDVD.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>

#include <limits>

namespace {

// The open editor, or null when none is loaded; while one is open, instance() hands back that same
// window whatever Editing it is given.
Form2* g_instance = nullptr;

// Leading and trailing spaces only; other blanks count as text.
QString trimSpaces(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Example: "  Jaws \t" gives "Jaws \t", because the tab stops the trailing loop, so a title of
    // tabs alone counts as given.
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

bool isBlank(QChar c)
{
    // Only space and tab may pad a number in isNumeric.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

Form2* Form2::instance(const Editing& editing)
{
    if (!g_instance) {
        g_instance = new Form2(editing);
        // Form_Load runs once, straight after construction, and not on later calls while the
        // editor stays loaded.
        g_instance->Form_Load();
    }
    return g_instance;
}

Form2* Form2::loaded()
{
    return g_instance;
}

// The editor belongs to the window that opened it, so that every desktop
// keeps it in front of that window while it is open.
Form2::Form2(const Editing& editing)
    : QDialog(editing.owner), m_connection(editing.connection), m_list(editing.list)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Add New Record"));
    // 6135 by 4995 twips is 409 by 333 pixels.
    WindowSize::fix(this, QSize(Layout::px(6135), Layout::px(4995)));
    setSizeGripEnabled(false);
    setFont(Layout::arial(9));
    // Designed white; the load switches to button face.
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    setMouseTracking(true);

    TextBox** boxes[8] = {&Text1, &Text2, &Text3, &Text4, &Text5, &Text6, &Text7, &Text8};
    QWidget* previous = nullptr;
    for (int i = 0; i < 8; ++i) {
        // Rows are 540 twips apart from 135 down; the second box, whose entry is checked as a
        // number, is 1185 twips wide where the others are 4560.
        const int top = 135 + 540 * i;
        auto* box = new TextBox(this);
        box->setGeometry(Layout::rect(1440, top, i == 1 ? 1185 : 4560, 375));
        // QLineEdit otherwise limits its text to 32767 characters.
        box->setMaxLength(std::numeric_limits<int>::max());
        // Each control has its own mouse-move handler or none: nothing reaches
        // the form's handler from a control.
        box->setAttribute(Qt::WA_NoMousePropagation);
        *boxes[i] = box;
        if (previous)
            QWidget::setTabOrder(previous, box);
        previous = box;

        // Caption i comes from entry i of Columns::fields and labels box i, the same order in
        // which the box texts reach the statements.
        auto* label = new QLabel(QLatin1String(Columns::fields[size_t(i)].caption) + QLatin1Char(':'), this);
        label->setGeometry(Layout::rect(0, top + 90, 1320, 225));
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setMouseTracking(true);
        label->setAttribute(Qt::WA_NoMousePropagation);
        // The form's filter turns mouse moves over a label into Label1_MouseMove with that label's
        // index.
        label->installEventFilter(this);
        // The caption names its box for a screen reader.
        label->setBuddy(box);
        Label1[size_t(i)] = label;
    }
    // The second box is watched for losing focus, and boxes 7 and 8 for mouse moves.
    Text2->installEventFilter(this);
    Text7->setMouseTracking(true);
    Text7->installEventFilter(this);
    Text8->setMouseTracking(true);
    Text8->installEventFilter(this);

    PushButton1 = new PushButton(QStringLiteral("Save"), this);
    PushButton1->setGeometry(Layout::rect(120, 4440, 2880, 405));
    PushButton2 = new PushButton(QStringLiteral("Cancel"), this);
    PushButton2->setGeometry(Layout::rect(3120, 4440, 2880, 405));
    // Each button reports its moves through its own mouseMoved signal, so the form's own handler
    // never sees them.
    for (PushButton* b : {PushButton1, PushButton2}) {
        b->setFont(Layout::arial(11.25));
        b->setAttribute(Qt::WA_NoMousePropagation);
    }
    QWidget::setTabOrder(Text8, PushButton1);
    QWidget::setTabOrder(PushButton1, PushButton2);

    connect(PushButton1, &QPushButton::clicked, this, &Form2::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form2::PushButton2_Click);
    connect(PushButton1, &PushButton::mouseMoved, this, &Form2::PushButton1_MouseMove);
    connect(PushButton2, &PushButton::mouseMoved, this, &Form2::PushButton2_MouseMove);

    Text1->setFocus();
}

const std::unique_ptr<Adodb::Connection>& Form2::connection() const
{
    // A null connection pointer in the Editing handed over gives callers a reference to this empty
    // one.
    static const std::unique_ptr<Adodb::Connection> none;
    return m_connection ? *m_connection : none;
}

Form2::~Form2()
{
    // The pointer is only cleared while it still names this editor, so a newer one is not
    // forgotten.
    if (g_instance == this)
        g_instance = nullptr;
}

int Form2::MousePointer() const
{
    return Pointer::get(this);
}

void Form2::setMousePointer(int value)
{
    Pointer::set(this, value);
}

void Form2::showModal()
{
    Main::CenterForm(this);
    Text1->setFocus();
    // Blocks in a local event loop until done() is called, which Unload does.
    exec();
}

void Form2::Unload()
{
    // Save, Cancel and the close box can each reach this, and done() can lead back to it; the flag
    // makes every call after the first do nothing.
    if (m_unloading)
        return;
    m_unloading = true;
    Form_QueryUnload();
    if (g_instance == this)
        g_instance = nullptr;
    // done() ends the exec in showModal, and deleteLater frees the dialog only once control is
    // back in the event loop, so any handler still running on it finishes first.
    done(QDialog::Rejected);
    deleteLater();
}

// ---- handlers ---------------------------------------------------------------

void Form2::Form_Load()
{
    // No trap: a step that fails is left out and the editor still opens.
    try {
        const QString cursorFile = Paths::beside(QStringLiteral("\\HAND-M.CUR"));
        if (Main::FileExists(cursorFile))
            Pointer::setMouseIcon(this, Pointer::loadCursorFile(cursorFile, devicePixelRatioF()));
    } catch (...) {
    }
    // Each step has its own catch, so a failure in one does not skip the ones after it.
    try {
        Main::ApplyFormColors(this);
    } catch (...) {
    }
    try {
        setWindowIcon(programIcon());
    } catch (...) {
    }
}

QString Form2::quoted(const QString& value)
{
    return Statements::quoted(value);
}

QString Form2::insertStatement() const
{
    // The eight texts go in field order, exactly as the boxes hold them.
    return Statements::insert({Text1->text(), Text2->text(), Text3->text(), Text4->text(), Text5->text(),
                               Text6->text(), Text7->text(), Text8->text()});
}

QString Form2::updateStatement() const
{
    return Statements::update({Text1->text(), Text2->text(), Text3->text(), Text4->text(), Text5->text(),
                               Text6->text(), Text7->text(), Text8->text()},
                              mDVDID);
}

void Form2::PushButton1_Click()
{
    // A click that arrives once unloading has begun is ignored.
    if (m_unloading)
        return;
    Trap trap("in Reelkeep11/7/2013.Form2.PushButton1_Click ");
    // A failing title test goes on as if a title had been given.
    if (!trap.test(100, [&] { return !trimSpaces(Text1->text()).isEmpty(); })) {
        trap.line(114, [&] {
            MsgBox::Show(QStringLiteral("You forgot to input Title."), MsgBox::vbOKOnly, MsgBox::vbExclamation);
        });
        return;
    }
    bool written;
    // An empty mDVDID means a new record is inserted; otherwise the record with that ID is
    // updated.
    if (trap.test(102, [&] { return mDVDID.isEmpty(); }))
        written = trap.line(104, [&] { object(connection()).Execute(insertStatement()); });
    else
        written = trap.line(106, [&] { object(connection()).Execute(updateStatement()); });
    // Nothing was written: the report has been shown; the editor stays open
    // with everything as typed, so the user can try again or cancel.
    if (!written)
        return;
    // The order matters: confirm, unload, and only then refill the list, once the editor is
    // already on its way out.
    trap.line(108, [&] { MsgBox::Show(QStringLiteral("Done.")); });
    trap.line(110, [&] { Unload(); });
    // The list outlives the editor's unloading above: it was handed over.
    trap.line(112, [&, list = m_list, cn = m_connection] { listDVD(list, cn ? cn->get() : nullptr); });
}

void Form2::PushButton2_Click()
{
    if (m_unloading)
        return;
    Trap trap("in Reelkeep11/7/2013.Form2.PushButton2_Click ");
    trap.line(100, [&] { Unload(); });
}

// Accepts optional blanks, an optional sign, digits around an optional point, an optional exponent
// with at least one digit, and trailing blanks. For example " -12.5e3 ", ".5" and "5." pass, while
// "", "e3", "1e" and "1,000" fail.
bool Form2::isNumeric(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&] {
        const qsizetype start = i;
        while (i < n && isDigit(text.at(i)))
            ++i;
        return i - start;
    };
    while (i < n && isBlank(text.at(i)))
        ++i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    qsizetype mantissa = digits();
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        mantissa += digits();
    }
    // A sign or a point with no digit on either side is not a number.
    if (mantissa == 0)
        return false;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            ++i;
        if (digits() == 0)
            return false;
    }
    while (i < n && isBlank(text.at(i)))
        ++i;
    // Anything left over after the trailing blanks, such as a comma, makes the whole text fail.
    return i == n;
}

void Form2::Text2_LostFocus()
{
    // No trap; whatever fails here is dropped.
    try {
        // An empty box is allowed; only text that is there gets checked.
        if (Text2->text().isEmpty())
            return;
        if (!isNumeric(Text2->text())) {
            MsgBox::Show(QStringLiteral("Must be numeric entry."), MsgBox::vbOKOnly, MsgBox::vbExclamation);
            // Focus goes back so the entry can be corrected. The message box taking activation
            // does not start the check again, because the filter ignores ActiveWindowFocusReason.
            Text2->setFocus();
        }
    } catch (...) {
    }
}

void Form2::Form_QueryUnload()
{
    // No trap, and the unload is never refused.
    try {
        mDVDID.clear();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    } catch (...) {
    }
}

// ---- hover feedback -----------------------------------------------------------

namespace {
void point(Form2* form, int value)
{
    try {
        // While the hourglass is up, hover leaves it alone, so a mouse move cannot replace the
        // wait pointer during a long step.
        if (form->MousePointer() == Pointer::vbHourglass)
            return;
        form->setMousePointer(value);
    } catch (...) {
    }
}
} // namespace

void Form2::Form_MouseMove() { point(this, Pointer::vbDefault); }
void Form2::Label1_MouseMove(int) { point(this, Pointer::vbDefault); }
void Form2::Text7_MouseMove() { point(this, Pointer::vbDefault); }
void Form2::Text8_MouseMove() { point(this, Pointer::vbDefault); }
// Over the buttons the pointer is the custom one: the hand when Form_Load loaded it, else an
// arrow.
void Form2::PushButton1_MouseMove() { point(this, Pointer::vbCustom); }
void Form2::PushButton2_MouseMove() { point(this, Pointer::vbCustom); }

// ---- window events ----------------------------------------------------------

bool Form2::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        if (watched == Text7)
            Text7_MouseMove();
        else if (watched == Text8)
            Text8_MouseMove();
        for (size_t i = 0; i < Label1.size(); ++i) {
            if (watched == Label1[i])
                Label1_MouseMove(int(i));
        }
    } else if (event->type() == QEvent::FocusOut && watched == Text2 && !m_unloading) {
        // Focus that moves to another control, not the whole window losing
        // activation (another program, or a message box over the editor).
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Text2_LostFocus();
    }
    // No event is consumed here, so the boxes and labels still handle every event they are sent.
    return QDialog::eventFilter(watched, event);
}

void Form2::closeEvent(QCloseEvent* event)
{
    // The close box: as Cancel, without its trap.
    if (!m_unloading)
        Unload();
    // Unload has already called done(), and accepting lets the close go ahead.
    event->accept();
}

void Form2::reject()
{
    // Escape does not close the editor; only Save, Cancel and the close box do.
}

void Form2::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves over the form itself, or over controls that let them through, arrive here, since
    // the boxes, labels and buttons stop propagation.
    Form_MouseMove();
    QDialog::mouseMoveEvent(event);
}
