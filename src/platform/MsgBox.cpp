#include "platform/MsgBox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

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
} // namespace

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
    if (answerer())
        return answerer()(box);

    WideBox mb(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                      : QApplication::activeWindow());
    mb.setWindowTitle(box.title);
    mb.setTextFormat(Qt::PlainText);
    mb.setText(displayText(box.text));
    mb.setIcon(icon == vbQuestion ? QMessageBox::Question
               : icon == vbExclamation ? QMessageBox::Warning
                                       : QMessageBox::NoIcon);
    if (buttons == vbYesNo) {
        mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        mb.setDefaultButton(QMessageBox::Yes);
        mb.setEscapeButton(QMessageBox::No);
    } else {
        mb.setStandardButtons(QMessageBox::Ok);
        mb.setDefaultButton(QMessageBox::Ok);
    }
    mb.setWindowModality(Qt::ApplicationModal);
    const int r = mb.exec();
    if (buttons == vbYesNo)
        return r == QMessageBox::Yes ? vbYes : vbNo;
    return vbOK;
}

} // namespace MsgBox
