#include "controls/MsgBox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace MsgBox {

namespace {
Answerer& answerer()
{
    static Answerer a;
    return a;
}

// A box that keeps each line of its text whole up to three quarters of the
// screen's width, where a plain one wraps them at about 500 pixels; longer
// lines still wrap, inside the box.
//
// QMessageBox sizes itself again each time it is shown or its layout is
// redone, never wider than a cap of its own (about 1000 pixels on a wide
// screen). The box is widened after each of those, never by giving the label
// a minimum width, so the label always has what the box gives it and its
// text wraps there instead of running past the edge.
class WideBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override
    {
        const QPoint centre = geometry().center();
        const bool result = QMessageBox::event(event);
        switch (event->type()) {
        case QEvent::Show:
            // Placed by now, at the plain size.
            widen(geometry().center());
            break;
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            widen(centre);
            break;
        default:
            break;
        }
        return result;
    }

private:
    void widen(const QPoint& centre)
    {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!isVisible() || !label || !label->wordWrap() || !layout() || !screen())
            return;
        layout()->activate();
        // The label's height with no line broken; the narrowest width that
        // keeps it, up to what three quarters of the screen leave the label.
        const int around = width() - label->width();
        const int unbroken = label->heightForWidth(QWIDGETSIZE_MAX);
        int fits = screen()->availableGeometry().width() * 3 / 4 - around;
        int breaks = label->width();
        if (fits <= breaks || label->heightForWidth(breaks) <= unbroken)
            return;
        if (label->heightForWidth(fits) <= unbroken) {
            while (fits - breaks > 1) {
                const int middle = breaks + (fits - breaks) / 2;
                (label->heightForWidth(middle) <= unbroken ? fits : breaks) = middle;
            }
        }
        const int wanted = fits + around;
        setFixedSize(wanted, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wanted)
                                                           : layout()->totalMinimumSize().height());
        // Centred where it was, and still on the screen.
        move(pos() + centre - geometry().center());
        const QRect free = screen()->availableGeometry();
        const QRect frame = frameGeometry();
        move(pos() + QPoint(std::clamp(frame.left(), free.left(), std::max(free.left(), free.right() - frame.width() + 1))
                                - frame.left(),
                            std::clamp(frame.top(), free.top(), std::max(free.top(), free.bottom() - frame.height() + 1))
                                - frame.top()));
    }
};
// Keeps the window a box belongs to, and the windows that one belongs to,
// from being deleted while the box is open: a window that asks for its own
// deletion meanwhile (an editor that unloads) goes once the box has closed,
// so the code that showed the box still has its window when the box returns.
class KeepOpen : public QObject
{
public:
    explicit KeepOpen(QWidget* owner)
    {
        for (QWidget* w = owner; w; w = w->parentWidget()) {
            if (!w->isWindow())
                continue;
            w->installEventFilter(this);
            m_windows.push_back({w, false});
        }
    }

    ~KeepOpen() override
    {
        for (Held& held : m_windows) {
            if (!held.window)
                continue;
            held.window->removeEventFilter(this);
            // Qt posts a window's deletion once only: the one held back is
            // done by a stand-in deleted as the window would have been.
            if (held.deleteAsked) {
                auto* standIn = new QObject;
                connect(standIn, &QObject::destroyed, [window = held.window] { delete window.data(); });
                standIn->deleteLater();
            }
        }
    }

    KeepOpen(const KeepOpen&) = delete;
    KeepOpen& operator=(const KeepOpen&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::DeferredDelete)
            return false;
        for (Held& held : m_windows) {
            if (held.window == watched)
                held.deleteAsked = true;
        }
        return true;
    }

private:
    struct Held
    {
        QPointer<QWidget> window;
        bool deleteAsked;
    };
    std::vector<Held> m_windows;
};

} // namespace

QWidget* owner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // The program is not the active one (another program has the focus, or
    // the desktop has not said yet): the one window of the program on show.
    QWidget* shown = nullptr;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog))
            continue;
        if (shown)
            return nullptr;
        shown = w;
    }
    return shown;
}

QString applicationTitle()
{
    return QStringLiteral("Cinedex");
}

void setAnswerer(Answerer a)
{
    answerer() = std::move(a);
}

QString displayText(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

Result Show(const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    const Box box{text, buttons, icon, title.isEmpty() ? applicationTitle() : title};
    QWidget* parent = owner();
    const KeepOpen keep(parent);
    if (answerer())
        return answerer()(box);

    // On the heap: should its window go all the same, the box goes with it
    // and the answer is the one Escape gives.
    QPointer<WideBox> mb(new WideBox(parent));
    mb->setWindowTitle(box.title);
    mb->setTextFormat(Qt::PlainText);
    mb->setText(displayText(box.text));
    mb->setIcon(icon == vbQuestion ? QMessageBox::Question
                : icon == vbExclamation ? QMessageBox::Warning
                                        : QMessageBox::NoIcon);
    if (buttons == vbYesNo) {
        mb->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        mb->setDefaultButton(QMessageBox::Yes);
        mb->setEscapeButton(QMessageBox::No);
    } else {
        mb->setStandardButtons(QMessageBox::Ok);
        mb->setDefaultButton(QMessageBox::Ok);
    }
    mb->setWindowModality(Qt::ApplicationModal);
    const int r = mb->exec();
    const bool yes = mb && r == QMessageBox::Yes;
    delete mb.data();
    if (buttons == vbYesNo)
        return yes ? vbYes : vbNo;
    return vbOK;
}

} // namespace MsgBox
